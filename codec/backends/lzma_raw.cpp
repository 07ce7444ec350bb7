/*
 * Builds LZMA2 options from a liblzma preset, sizes the dictionary to the data, shrinks it until
 * the encoder fits a memory limit, and runs liblzma's one-shot raw buffer encoder and decoder.
 * Both coders allocate through a BudgetAllocator: the encoder through its own unbounded one that
 * asks for huge pages, the decoder through the caller's budget, which can refuse. fit_dictionary
 * starts from whatever dict_size the options already hold.
 */
#include "lzma_raw.h"

#include <algorithm>

namespace lzcodec {

bool lzma2_options_for(const LzmaPreset& preset, lzma_options_lzma& options) {
  // lzma_lzma_preset returns true when it does not know the preset.
  if (lzma_lzma_preset(&options, preset.preset | (preset.extreme ? LZMA_PRESET_EXTREME : 0u))) return false;
  if (preset.nice_length > 0) options.nice_len = preset.nice_length;
  return true;
}

// For example, 1,000 raw bytes are raised to LZMA_DICT_SIZE_MIN, and 100 MiB with `largest` at 64
// MiB gives 64 MiB.
std::uint32_t dictionary_for(std::size_t raw_bytes, std::uint32_t largest) {
  const std::size_t needed = std::max<std::size_t>(raw_bytes, LZMA_DICT_SIZE_MIN);
  return static_cast<std::uint32_t>(std::min<std::size_t>(needed, largest));
}

void fit_dictionary(const lzma_filter* filters, lzma_options_lzma& lzma, std::size_t memory_limit) {
  constexpr std::uint32_t kStep = 1u << 20;
  // Each probe writes dict_size, so the options always hold the last size tried; UINT64_MAX is
  // liblzma's answer when it cannot compute the usage.
  const auto fits = [&](std::uint32_t dictionary) {
    lzma.dict_size = dictionary;
    const std::uint64_t usage = lzma_raw_encoder_memusage(filters);
    return usage != UINT64_MAX && usage <= memory_limit;
  };
  const std::uint32_t asked = lzma.dict_size;
  if (memory_limit == 0 || fits(asked)) {
    lzma.dict_size = asked;
    return;
  }
  // The largest whole number of MiB that fits, found by halving the range.
  std::uint32_t low = 0;  // steps known to fit (0 stands for the smallest dictionary)
  std::uint32_t high = asked / kStep;  // steps known not to
  // Invariant: low fits and high does not. Asked 64 MiB, with 16 MiB fitting and 17 not, it ends
  // at low = 16; asked under 1 MiB, high is 0 and the loop never runs.
  while (high - low > 1) {
    const std::uint32_t middle = low + (high - low) / 2;
    if (fits(middle * kStep)) {
      low = middle;
    } else {
      high = middle;
    }
  }
  // Needed even when low was probed last, because a later failing probe may have left its size in
  // the options.
  lzma.dict_size = std::max<std::uint32_t>(low * kStep, LZMA_DICT_SIZE_MIN);
}

Status lzma_raw_encode(const lzma_filter* filters, InBytes raw, OutBytes coded, std::size_t& written) {
  BudgetAllocator tables(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  // liblzma allocates with (opaque, count, size), which allocate_array_for takes, refusing a
  // product that overflows.
  const lzma_allocator allocator = {&BudgetAllocator::allocate_array_for, &BudgetAllocator::release_for, &tables};
  std::size_t out_position = 0;
  const lzma_ret result =
      lzma_raw_buffer_encode(filters, &allocator, reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(),
                             reinterpret_cast<std::uint8_t*>(coded.data()), &out_position, coded.size());
  if (result == LZMA_MEM_ERROR) return Status::kNoMemory;
  // Any other failure, such as the output running out, counts as not fitting.
  if (result != LZMA_OK) return Status::kDoesNotFit;
  written = out_position;
  return Status::kOk;
}

bool lzma_raw_decode(const lzma_filter* filters, BudgetAllocator& budget, InBytes coded, OutBytes raw) {
  const lzma_allocator allocator = {&BudgetAllocator::allocate_array_for, &BudgetAllocator::release_for, &budget};
  std::size_t in_position = 0;
  std::size_t out_position = 0;
  const lzma_ret result = lzma_raw_buffer_decode(filters, &allocator, reinterpret_cast<const std::uint8_t*>(coded.data()),
                                                 &in_position, coded.size(), reinterpret_cast<std::uint8_t*>(raw.data()),
                                                 &out_position, raw.size());
  // LZMA_OK alone is not enough: both positions must reach exactly their ends.
  return result == LZMA_OK && in_position == coded.size() && out_position == raw.size();
}

}  // namespace lzcodec
