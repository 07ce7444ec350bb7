// The files of one run of lzpack or lzunpack, and how the run ends: the steps both programs take
// around the library call, and the only place that turns a run's outcome into an exit status.
//
// The input is mapped first, then the fault guard installed, then the output created and its
// removal armed at once, so that from the moment the output exists a fault or a request to stop
// cannot leave it behind looking whole (fault_guard.h). Every failure ends the run with
// kExitFailure and no message; a failed output is emptied and removed (discard_output).
#pragma once

#include <cstdint>

#include "mapped_file.h"

namespace lzpack {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Opens and maps the input at `path` (open_mapped_input), then installs the fault guard. False
// when the file cannot be opened or mapped; an empty file cannot be mapped.
bool open_run_input(const char* path, InputMapping& input);

// Creates the output at `path`, `size` bytes long and mapped read/write (create_mapped_output),
// and arms its removal. Refuses a path that names the input itself, or the file that standard
// output goes to. False on that refusal, and when the file cannot be created or mapped.
bool create_run_output(const InputMapping& input, const char* path, std::int64_t size, OutputMapping& output);

// Ends a run whose library call failed: gives the output up and returns kExitFailure.
int fail_run(OutputMapping& output, const char* path);

}  // namespace lzpack
