#include "run_files.h"

#include "fault_guard.h"

namespace lzpack {

bool open_run_input(const char* path, InputMapping& input) {
  if (!open_mapped_input(path, input)) return false;
  fault_guard::install();
  return true;
}

bool create_run_output(const InputMapping& input, const char* path, std::int64_t size, OutputMapping& output) {
  // Replacing the output would empty the very file that is mapped as the input, and writing into
  // the file that standard output goes to would mix the lines into the data.
  if (platform::names_open_file(input.file, path) || platform::names_open_file(platform::standard_output(), path)) {
    return false;
  }
  if (!create_mapped_output(path, size, output)) return false;
  fault_guard::arm_output_removal(output.file, path);
  return true;
}

int fail_run(OutputMapping& output, const char* path) {
  discard_output(output, path);
  return kExitFailure;
}

}  // namespace lzpack
