// What each coding method costs to decode on real files, as auto's policy assumes it and as this
// machine measures it: auto weighs a candidate's decoding time against its size, so the figures
// it assumes must stay near what decoding takes. The first slice of each file is coded as one
// block by each method at the strongest level, and restored on one thread, the fastest of three
// runs counting. Prints one line a method, tab-separated: the method, the nanoseconds per raw
// byte that the policy assumes, those measured, and the raw bytes measured on (files a method
// does not shrink count for nothing).
//
// Usage: decoding_calibration MEBIBYTES_PER_FILE FILE...
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "auto_policy.h"
#include "codec_table.h"
#include "deflate_streams.h"
#include "lzcodec.h"
#include "method_parameters.h"
#include "support/method_payload.h"

namespace {

using Bytes = std::vector<std::byte>;
using lzcodec::Candidate;
using lzcodec::Method;

struct Case {
  const char* name;
  Candidate candidate;
};

Bytes read_start(const char* path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// The calling thread's CPU time: decoding runs on it alone, and it varies far less than the wall
// clock on a shared machine.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: decoding_calibration MEBIBYTES_PER_FILE FILE...\n");
    return 2;
  }
  const std::size_t limit = std::strtoull(argv[1], nullptr, 10) << 20;
  std::vector<Bytes> files;
  for (int i = 2; i < argc; ++i) files.push_back(read_start(argv[i], limit));

  const int strongest = lzcodec::kStrongestLevel;
  const Case cases[] = {
      {"lz4", {Method::kLz4, strongest, {}}},
      {"zstd", {Method::kZstd, strongest, {}}},
      {"brotli", {Method::kBrotli, strongest, {}}},
      {"lzma", {Method::kLzma, strongest, {}}},
      {"lzma-bcj2", {Method::kBcj2, strongest, {}}},
      {"lzma-delta", {Method::kLzmaDelta, strongest, lzcodec::delta_parameters(4)}},
      {"ppmd", {Method::kPpmd, strongest, {}}},
      {"bzip3", {Method::kBzip3, strongest, {}}},
      {"zstd-x86", {Method::kZstdX86, strongest, {}}},
      {"brotli-x86", {Method::kBrotliX86, strongest, {}}},
      {"inflated-lzma", {Method::kInflated, strongest, lzcodec::inflated_parameters(Method::kLzma, 0)}},
      {"zpaq", {Method::kZpaq, 0, lzcodec::zpaq_parameters({lzcodec::ZpaqModel::kBinary, false})}},
  };
  const LZCodecOptions one_thread{1, 0, 0};
  std::printf("method\ttable_ns_per_byte\tmeasured_ns_per_byte\tbytes\n");
  for (const Case& test : cases) {
    double seconds = 0;
    std::size_t bytes = 0;
    for (const Bytes& raw : files) {
      Candidate candidate = test.candidate;
      if (candidate.method == Method::kPpmd) {
        candidate.parameters = lzcodec::ppmd_parameters(lzcodec::ppmd_parameters_for(strongest, raw.size()));
      }
      const Bytes payload = lzpack::test::payload_coded_with(candidate, raw, raw.size());
      if (payload.empty()) continue;
      Bytes restored(raw.size());
      double fastest = 0;
      for (int run = 0; run < 3; ++run) {
        const double start = thread_seconds();
        const std::int64_t result =
            OodleLZ_Decompress(payload.data(), static_cast<std::int64_t>(payload.size()), restored.data(),
                               static_cast<std::int64_t>(restored.size()), 0, 0, &one_thread, 0, 0, 0, 0, 0, 0, 0);
        const double took = thread_seconds() - start;
        if (result != static_cast<std::int64_t>(raw.size()) || restored != raw) {
          std::fprintf(stderr, "decoding_calibration: %s did not restore a file\n", test.name);
          return 1;
        }
        fastest = run == 0 ? took : std::min(fastest, took);
      }
      seconds += fastest;
      bytes += raw.size();
    }
    const double measured = bytes > 0 ? seconds * 1e9 / static_cast<double>(bytes) : 0;
    std::printf("%s\t%.2f\t%.2f\t%zu\n", test.name, lzcodec::decoding_ns_per_byte(test.candidate.method), measured,
                bytes);
    std::fflush(stdout);
  }
  return 0;
}
