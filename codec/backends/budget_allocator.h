// A malloc-backed allocator that refuses to go past a fixed number of bytes in use, handed to the
// libraries' decoders so that a hostile payload cannot make them allocate more than its block
// sizes justify. The encoders get one without a bound, for their tables' sake (Reach).
#pragma once

#include <cstddef>
#include <limits>

namespace lzcodec {

// Bytes of working memory a decoder may take for a block of `raw_bytes`: a window the size of the
// block, three times over for brotli, which rounds its window up to a power of two (below twice
// the block) and, while growing it, holds the old one beside the new; and a fixed allowance for
// tables, a few MiB at most, so that a tiny block cannot take far more than that.
std::size_t decoder_memory_budget(std::size_t raw_bytes);

class BudgetAllocator {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // How the library reaches what it allocates. Match finders' and context models' tables are
  // reached at random, and large ones ask for huge pages (huge_pages.h); a decoder's window is
  // written in order and read mostly near where it writes, and on small pages it never waits
  // for the kernel to find and clear 2 MiB at once.
  enum class Reach { kInOrder, kAtRandom };

  explicit BudgetAllocator(std::size_t budget_bytes, Reach reach = Reach::kInOrder)
      : remaining_(budget_bytes), reach_(reach) {}
  BudgetAllocator(const BudgetAllocator&) = delete;
  BudgetAllocator& operator=(const BudgetAllocator&) = delete;

  void* allocate(std::size_t bytes);
  void release(void* block);

  // Whether an allocation was refused, by the budget or by the system.
  bool refused() const { return refused_; }

  // C-style entry points for libraries that take (opaque, size) / (opaque, pointer) callbacks.
  static void* allocate_for(void* self, std::size_t bytes);
  static void* allocate_array_for(void* self, std::size_t count, std::size_t size);
  static void release_for(void* self, void* block);

 private:
  std::size_t remaining_;
  Reach reach_;
  bool refused_ = false;
};

}  // namespace lzcodec
