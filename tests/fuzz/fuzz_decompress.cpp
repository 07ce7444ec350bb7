// Hostile payloads: whatever the bytes, decompression either restores exactly the claimed length
// or fails with 0, without touching memory outside its buffers and without taking more memory
// than the documented bound for the blocks it claims. The output area is exactly the claimed
// length, so AddressSanitizer catches a write one byte past it.
//
// Input: the claimed raw length (4 bytes, little-endian), then the payload. A claim with its top
// bit clear is reduced to at most kSmallClaimBytes, which keeps most runs quick; one with the top
// bit set claims up to kLargeClaimBytes, so that a decoder sizing its memory from a large claim,
// rather than from the bytes it was given, shows.
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lzcodec.h"

namespace {

constexpr std::uint32_t kSmallClaimBytes = 2 * 1024 * 1024;
constexpr std::uint32_t kLargeClaimBytes = 64 * 1024 * 1024;
constexpr std::uint32_t kLargeClaimBit = 0x80000000u;
constexpr std::size_t kLengthBytes = 4;

// The documented bound on a decoder's working memory for one thread: seven times the largest block
// it may decode (bzip3 takes six, the others three with their history), or a PPMd model of up to
// 16 times the block and 256 MiB, or a zpaq model's tables of up to 64 times the block, within
// 512 MiB and 1 GiB, or libjxl's for a JPEG image of up to 1,024 pixels a byte of the block and
// 16.7 million pixels (about 40 bytes a pixel; 48 counted), and a fixed allowance for tables.
constexpr std::size_t kBoundFactor = 7;
constexpr std::size_t kModelFactor = 16;
constexpr std::size_t kLargestModelBytes = 256 * 1024 * 1024;
constexpr std::size_t kZpaqFactor = 64;
constexpr std::size_t kZpaqLeastBytes = std::size_t{512} << 20;
constexpr std::size_t kZpaqMostBytes = std::size_t{1} << 30;
constexpr std::size_t kJpegPixelsPerByte = 1024;
constexpr std::size_t kJpegMostPixels = std::size_t{1} << 24;
constexpr std::size_t kJpegBytesPerPixel = 48;
constexpr std::size_t kTableAllowanceBytes = 16 * 1024 * 1024;

// Heap bytes in use, seen through the sanitizers' allocation hooks where the build has them (the
// libFuzzer build); the replay build has none and checks everything but the memory.
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

}  // namespace

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
std::size_t __sanitizer_get_allocated_size(const volatile void* pointer) __attribute__((weak));
}

namespace {

void on_malloc(const volatile void*, std::size_t bytes) {
  const std::size_t now = g_in_use.fetch_add(bytes) + bytes;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void on_free(const volatile void* pointer) {
  if (pointer != nullptr && __sanitizer_get_allocated_size != nullptr) {
    g_in_use.fetch_sub(__sanitizer_get_allocated_size(pointer));
  }
}

bool watching_memory() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_get_allocated_size != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  return installed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kLengthBytes) return 0;
  std::uint32_t claimed = 0;
  for (std::size_t i = 0; i < kLengthBytes; ++i) claimed |= static_cast<std::uint32_t>(data[i]) << (8 * i);
  const std::int64_t raw_length = (claimed & kLargeClaimBit) != 0 ? (claimed & ~kLargeClaimBit) % (kLargeClaimBytes + 1)
                                                                  : claimed % (kSmallClaimBytes + 1);

  // Mapped rather than allocated, so that pages of the claim that nothing writes cost nothing and
  // the memory check below counts the decoders' own allocations only. The area ends right before
  // an unreadable page, so that a write one byte past it faults.
  const std::size_t page = 4096;
  const std::size_t area_bytes = (static_cast<std::size_t>(raw_length) + page - 1) / page * page + page;
  void* const area = mmap(nullptr, area_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (area == MAP_FAILED) return 0;
  auto* const guard = static_cast<std::uint8_t*>(area) + area_bytes - page;
  if (mprotect(guard, page, PROT_NONE) != 0) std::abort();
  auto* const raw = guard - raw_length;

  const bool watching = watching_memory();
  const std::size_t before = g_in_use.load();
  g_peak.store(before);
  // One thread: the same input then takes the same path every time.
  const LZCodecOptions options{1, 0, 0};
  const std::int64_t result = OodleLZ_Decompress(data + kLengthBytes, static_cast<std::int64_t>(size - kLengthBytes),
                                                 raw, raw_length, 0, 0, &options, 0, 0, 0, 0, 0, 0, 0);
  const std::size_t taken = g_peak.load() - before;
  munmap(area, area_bytes);

  if (result != 0 && result != raw_length) {
    std::fprintf(stderr, "decompress returned %lld for a raw length of %lld\n", static_cast<long long>(result),
                 static_cast<long long>(raw_length));
    std::abort();
  }
  const auto claim = static_cast<std::size_t>(raw_length);
  const std::size_t zpaq_bound = std::clamp(kZpaqFactor * claim, kZpaqLeastBytes, kZpaqMostBytes);
  const std::size_t jpeg_bound = kJpegBytesPerPixel * std::min(kJpegPixelsPerByte * claim, kJpegMostPixels);
  const std::size_t bound =
      std::max({kBoundFactor * claim, std::min(kModelFactor * claim, kLargestModelBytes), zpaq_bound, jpeg_bound}) +
      kTableAllowanceBytes;
  if (watching && taken > bound) {
    std::fprintf(stderr, "decompress took %zu bytes of heap for a raw length of %lld (bound %zu)\n", taken,
                 static_cast<long long>(raw_length), bound);
    std::abort();
  }
  return 0;
}
