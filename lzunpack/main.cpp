// lzunpack input output: restores a file made by lzpack. Prints one line before and one after the
// library call; too few arguments, or a failure to open or map a file, end the run with status 1
// and no message; a payload that does not restore exactly leaves no output and status 1, and so
// does a fault on a mapped page; a request to stop removes the output too (see run_files.h).
#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "compressed_file.h"
#include "lzcodec.h"
#include "run_files.h"

int main(int argc, char** argv) {
  lzpack::platform::prepare_process();
  if (argc < 3) return lzpack::kExitFailure;
  const char* input_path = argv[1];
  const char* output_path = argv[2];

  lzpack::InputMapping input;
  if (!lzpack::open_run_input(input_path, input)) return lzpack::kExitFailure;
  // A file shorter than its header has no raw length to read.
  if (input.size < lzpack::kHeaderBytes) return lzpack::kExitFailure;
  const std::int64_t payload_length = input.size - lzpack::kHeaderBytes;
  const std::int64_t raw_length = lzpack::read_raw_length(input.view);

  lzpack::OutputMapping output;
  if (!lzpack::create_run_output(input, output_path, raw_length, output)) return lzpack::kExitFailure;

  std::printf("clen=%" PRId64 " dlen=%" PRId64 " <%s> <%s>\n", payload_length, raw_length, input_path, output_path);
  // Out now, so that a run ended by a fault or a signal still shows what it was working on.
  std::fflush(stdout);
  const std::int64_t restored = OodleLZ_Decompress(input.view + lzpack::kHeaderBytes, payload_length, output.view,
                                                   raw_length, 0, 0, nullptr, 0, 0, 0, 0, 0, 1, 0);
  std::printf("r=%" PRId64 "\n", restored);

  if (restored != raw_length) return lzpack::fail_run(output, output_path);
  return lzpack::kExitSuccess;
}
