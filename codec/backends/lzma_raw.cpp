#include "lzma_raw.h"

#include <algorithm>

namespace lzcodec {

bool lzma2_options_for(const LzmaPreset& preset, lzma_options_lzma& options) {
  if (lzma_lzma_preset(&options, preset.preset | (preset.extreme ? LZMA_PRESET_EXTREME : 0u))) return false;
  if (preset.nice_length > 0) options.nice_len = preset.nice_length;
  return true;
}

std::uint32_t dictionary_for(std::size_t raw_bytes, std::uint32_t largest) {
  const std::size_t needed = std::max<std::size_t>(raw_bytes, LZMA_DICT_SIZE_MIN);
  return static_cast<std::uint32_t>(std::min<std::size_t>(needed, largest));
}

Status lzma_raw_encode(const lzma_filter* filters, InBytes raw, OutBytes coded, std::size_t& written) {
  BudgetAllocator tables(BudgetAllocator::kUnbounded, BudgetAllocator::Reach::kAtRandom);
  const lzma_allocator allocator = {&BudgetAllocator::allocate_array_for, &BudgetAllocator::release_for, &tables};
  std::size_t out_position = 0;
  const lzma_ret result =
      lzma_raw_buffer_encode(filters, &allocator, reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(),
                             reinterpret_cast<std::uint8_t*>(coded.data()), &out_position, coded.size());
  if (result == LZMA_MEM_ERROR) return Status::kNoMemory;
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
  return result == LZMA_OK && in_position == coded.size() && out_position == raw.size();
}

}  // namespace lzcodec
