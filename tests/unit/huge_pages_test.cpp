// The coders' large tables ask the kernel for huge pages: on Linux the request shows in the
// mapping's flags ("hg"), whatever the system's own setting does with it.
#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "budget_allocator.h"

namespace {

#if defined(__linux__)
// The VmFlags line of the mapping in /proc/self/smaps that holds `address`; empty if none does.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = start <= at && at < end;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

// Whether this kernel marks a mapping that asks for huge pages: not one built without them, nor a
// process that has them turned off.
bool kernel_marks_requests() {
  constexpr std::size_t kBytes = std::size_t{4} << 20;
  void* const area = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  const bool marked = ::madvise(area, kBytes, MADV_HUGEPAGE) == 0 && mapping_flags(area).find(" hg") != std::string::npos;
  ::munmap(area, kBytes);
  return marked;
}
#endif

TEST(HugePages, LargeTablesAskForThemButSmallOnesAndWindowsDoNot) {
#if !defined(__linux__)
  GTEST_SKIP() << "huge pages are asked for on Linux only";
#else
  if (!kernel_marks_requests()) GTEST_SKIP() << "this kernel takes no huge page requests";
  lzcodec::BudgetAllocator tables(lzcodec::BudgetAllocator::kUnbounded, lzcodec::BudgetAllocator::Reach::kAtRandom);
  lzcodec::BudgetAllocator windows(lzcodec::BudgetAllocator::kUnbounded);
  constexpr std::size_t kLarge = std::size_t{64} << 20;
  auto* const large = static_cast<std::byte*>(tables.allocate(kLarge));
  auto* const small = static_cast<std::byte*>(tables.allocate(std::size_t{1} << 20));
  auto* const window = static_cast<std::byte*>(windows.allocate(kLarge));
  ASSERT_NE(large, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(mapping_flags(large + kLarge / 2).find(" hg"), std::string::npos) << mapping_flags(large + kLarge / 2);
  EXPECT_EQ(mapping_flags(small).find(" hg"), std::string::npos) << mapping_flags(small);
  EXPECT_EQ(mapping_flags(window + kLarge / 2).find(" hg"), std::string::npos) << mapping_flags(window + kLarge / 2);
  windows.release(window);
  tables.release(small);
  tables.release(large);
#endif
}

}  // namespace
