// A buffer between two unreadable, unwritable pages, so that an access past either end faults. One
// end touches its page, so that the first byte beyond it faults at once: the last byte by default,
// the first with Flush::kStart; the other end may lie up to a page from its guard.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace lzpack::test {

enum class Flush { kEnd, kStart };

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes, Flush flush = Flush::kEnd) : bytes_(bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t data_pages = (bytes + page - 1) / page;
    mapped_bytes_ = (data_pages + 2) * page;
    void* area = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::byte*>(area);
    if (mprotect(base_, page, PROT_NONE) != 0 || mprotect(base_ + (data_pages + 1) * page, page, PROT_NONE) != 0) {
      munmap(base_, mapped_bytes_);
      throw std::runtime_error("mprotect failed");
    }
    data_ = flush == Flush::kStart ? base_ + page : base_ + (data_pages + 1) * page - bytes;
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() { munmap(base_, mapped_bytes_); }

  std::byte* data() { return data_; }
  std::size_t size() const { return bytes_; }
  void fill(const void* source, std::size_t count) { std::memcpy(data_, source, count); }

 private:
  std::size_t bytes_;
  std::size_t mapped_bytes_ = 0;
  std::byte* base_ = nullptr;
  std::byte* data_ = nullptr;
};

}  // namespace lzpack::test
