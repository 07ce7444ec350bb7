#include "huge_pages.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace lzcodec {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// Below this the small pages' entries still fit in the TLB's few thousand, and a huge page
// cleared for the few bytes a small input touches would cost more than it saves.
constexpr std::size_t kLargeTableBytes = std::size_t{8} << 20;

}  // namespace

void advise_huge_pages(void* start, std::size_t bytes) {
  if (bytes < kLargeTableBytes) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(page - 1);
  // A hint's result: a kernel without huge pages refuses, and nothing changes but speed.
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}
#else
void advise_huge_pages(void*, std::size_t) {}
#endif

}  // namespace lzcodec
