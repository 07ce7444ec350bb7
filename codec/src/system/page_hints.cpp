#include "page_hints.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdint>

namespace lzcodec {

#if defined(__linux__) && defined(MADV_POPULATE_READ) && defined(MADV_POPULATE_WRITE)
namespace {

void populate(const std::byte* data, std::size_t size, int advice) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  // The result is a hint's: a refusal leaves the pages to fault in as they are used.
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, advice);
}

}  // namespace

void prepare_for_reading(std::span<const std::byte> area) { populate(area.data(), area.size(), MADV_POPULATE_READ); }
void prepare_for_writing(std::span<std::byte> area) { populate(area.data(), area.size(), MADV_POPULATE_WRITE); }
#else
void prepare_for_reading(std::span<const std::byte>) {}
void prepare_for_writing(std::span<std::byte>) {}
#endif

}  // namespace lzcodec
