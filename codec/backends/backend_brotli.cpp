// Brotli streams, with a window sized to the block, up to the largest the settings allow.
#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <bit>
#include <memory>

#include "backend.h"
#include "budget_allocator.h"

namespace lzcodec {
namespace {

// Blocks smaller than 64 KiB still get a 64 KiB window, so a block of 1 byte and one of 65,536
// bytes are coded alike.
constexpr int kMinWindowBits = 16;
// Brotli's standard format allows windows up to 24 bits, so anything above this needs its
// large-window extension.
constexpr int kMaxStandardWindowBits = 24;

// Each deleter lets a unique_ptr free its brotli state on every return path, including the early
// failure returns.
struct EncoderDeleter {
  void operator()(BrotliEncoderState* state) const { BrotliEncoderDestroyInstance(state); }
};
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Finds the smallest window that covers the block: for 100,000 bytes, bit_width(99,999) is 17, and
// 2^17 is 131,072. The result is then clamped to [16, max_window_bits], so max_window_bits must be
// at least 16 for std::clamp. Empty and one-byte blocks take bit_width(1), which is 1, and are
// raised to 16.
int window_bits_for(std::size_t raw_bytes, const BrotliSettings& settings) {
  const int needed = static_cast<int>(std::bit_width(raw_bytes > 1 ? raw_bytes - 1 : 1));
  return std::clamp(needed, kMinWindowBits, settings.max_window_bits);
}

}  // namespace

// For a 1 MiB block the window is 2^20 bytes, so this estimates 12 MiB at quality 10 and above and
// 5 MiB below it.
std::size_t brotli_encoder_memory(std::size_t raw_bytes, const BrotliSettings& settings) {
  // The ring buffer and the match finder's tables grow with the window: at the top qualities a
  // binary tree of two entries per position, below them hash chains.
  constexpr int kTreeQuality = 10;
  const std::size_t window = std::size_t{1} << window_bits_for(raw_bytes, settings);
  return window * (settings.quality >= kTreeQuality ? 12 : 5);
}

// Codes all of raw as a single finished stream into coded and reports in written how many bytes it
// used.
Status brotli_encode(InBytes raw, const BrotliSettings& settings, OutBytes coded, std::size_t& written) {
  // Unbounded: the allocator only tells a failed allocation from brotli's other refusals.
  BudgetAllocator memory(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  const std::unique_ptr<BrotliEncoderState, EncoderDeleter> encoder(
      BrotliEncoderCreateInstance(&BudgetAllocator::allocate_for, &BudgetAllocator::release_for, &memory));
  if (!encoder) return Status::kNoMemory;
  BrotliEncoderState* const state = encoder.get();
  const int window_bits = window_bits_for(raw.size(), settings);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(settings.quality));
  // A window above 24 bits turns on large-window mode. brotli_decode always accepts it.
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LARGE_WINDOW, window_bits > kMaxStandardWindowBits ? 1u : 0u);
  BrotliEncoderSetParameter(state, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(window_bits));
  // If input_block_bits is zero or negative, LGBLOCK is left at brotli's default.
  if (settings.input_block_bits > 0) {
    BrotliEncoderSetParameter(state, BROTLI_PARAM_LGBLOCK, static_cast<std::uint32_t>(settings.input_block_bits));
  }
  // The hint is capped at 2^30 so it stays within the 32-bit parameter.
  BrotliEncoderSetParameter(state, BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(std::min<std::size_t>(raw.size(), 1u << 30)));

  std::size_t available_in = raw.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(raw.data());
  std::size_t available_out = coded.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(coded.data());
  while (!BrotliEncoderIsFinished(state)) {
    if (!BrotliEncoderCompressStream(state, BROTLI_OPERATION_FINISH, &available_in, &next_in, &available_out,
                                     &next_out, nullptr)) {
      // The budget allocator records refused allocations, which separates lack of memory from a
      // full output.
      return memory.refused() ? Status::kNoMemory : Status::kDoesNotFit;
    }
    // Stops once the output is full and the stream is unfinished, so the loop never calls again
    // with no room to write.
    if (available_out == 0 && !BrotliEncoderIsFinished(state)) return Status::kDoesNotFit;
  }
  written = coded.size() - available_out;
  return Status::kOk;
}

Status brotli_decode(InBytes coded, OutBytes raw) {
  BudgetAllocator budget(decoder_memory_budget(raw.size()));
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(&BudgetAllocator::allocate_for, &BudgetAllocator::release_for, &budget));
  // A decoder that cannot be created is reported as corrupt, not as out of memory.
  if (!decoder) return Status::kCorrupt;
  BrotliDecoderSetParameter(decoder.get(), BROTLI_DECODER_PARAM_LARGE_WINDOW, 1u);

  std::size_t available_in = coded.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(coded.data());
  std::size_t available_out = raw.size();
  auto* next_out = reinterpret_cast<std::uint8_t*>(raw.data());
  // Input and output are both whole, so one call decides. Success means the stream ended, every
  // coded byte was read, and exactly raw.size() bytes were written.
  const BrotliDecoderResult result =
      BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
  // The stream marks its own last metablock: bytes after it are left in available_in.
  return result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 && available_out == 0 ? Status::kOk
                                                                                            : Status::kCorrupt;
}

}  // namespace lzcodec
