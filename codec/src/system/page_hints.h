// Hints to the kernel about memory the library is about to read or write in full. Hints only:
// where the kernel cannot follow one (an older kernel, a full disk), nothing changes but speed.
#pragma once

#include <cstddef>
#include <span>

namespace lzcodec {

// Faults in the pages of `area` ahead of reading it all: one call in place of a page fault every
// few pages, which on a mapped file costs as much as the fastest coders' work.
void prepare_for_reading(std::span<const std::byte> area);

// Likewise ahead of writing all of `area`: one call in place of a fault every 4 KiB, which from
// two threads at once also contends in the kernel.
void prepare_for_writing(std::span<std::byte> area);

}  // namespace lzcodec
