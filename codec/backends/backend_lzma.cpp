// LZMA2 streams, optionally behind liblzma's x86 branch filter or its delta filter.
#include <array>
#include <limits>

#include "backend.h"
#include "budget_allocator.h"
#include "lzma_raw.h"

namespace lzcodec {
namespace {

struct FilterChain {
  lzma_options_lzma lzma{};
  lzma_options_delta delta{};
  std::array<lzma_filter, 3> filters{};
};

void use_history(lzma_options_lzma& lzma, InBytes history) {
  if (history.empty()) return;
  lzma.preset_dict = reinterpret_cast<const std::uint8_t*>(history.data());
  lzma.preset_dict_size = static_cast<std::uint32_t>(history.size());
}

void build_chain(FilterChain& chain, LzmaFilterSettings filter) {
  std::size_t next = 0;
  if (filter.filter == LzmaFilter::kX86) {
    chain.filters[next++] = {LZMA_FILTER_X86, nullptr};
  } else if (filter.filter == LzmaFilter::kDelta) {
    chain.delta.type = LZMA_DELTA_TYPE_BYTE;
    chain.delta.dist = static_cast<std::uint32_t>(filter.delta_distance);
    chain.filters[next++] = {LZMA_FILTER_DELTA, &chain.delta};
  }
  chain.filters[next++] = {LZMA_FILTER_LZMA2, &chain.lzma};
  chain.filters[next] = {LZMA_VLI_UNKNOWN, nullptr};
}

// The encoder's chain; false for a preset liblzma does not have.
bool encoder_chain(FilterChain& chain, std::size_t raw_bytes, InBytes history, const LzmaPreset& preset,
                   LzmaFilterSettings filter) {
  if (!lzma2_options_for(preset, chain.lzma)) return false;
  // Matches may reach back over the whole history, so the dictionary holds it and the block.
  chain.lzma.dict_size = dictionary_for(raw_bytes + history.size(), chain.lzma.dict_size);
  use_history(chain.lzma, history);
  build_chain(chain, filter);
  fit_dictionary(chain.filters.data(), chain.lzma, preset.memory_limit);
  return true;
}

}  // namespace

Status lzma_encode(InBytes raw, InBytes history, const LzmaPreset& preset, LzmaFilterSettings filter, OutBytes coded,
                   std::size_t& written) {
  FilterChain chain;
  if (!encoder_chain(chain, raw.size(), history, preset, filter)) return Status::kDoesNotFit;
  return lzma_raw_encode(chain.filters.data(), raw, coded, written);
}

std::size_t lzma_encoder_memory(std::size_t raw_bytes, std::size_t history_bytes, const LzmaPreset& preset,
                                LzmaFilterSettings filter) {
  FilterChain chain;
  // The dictionary's size is all that the history changes here; its bytes are never read.
  if (!encoder_chain(chain, raw_bytes + history_bytes, {}, preset, filter)) return 0;
  const std::uint64_t bytes = lzma_raw_encoder_memusage(chain.filters.data());
  return bytes == UINT64_MAX ? 0 : static_cast<std::size_t>(bytes);
}

Status lzma_decode(InBytes coded, InBytes history, LzmaFilterSettings filter, OutBytes raw) {
  FilterChain chain;
  chain.lzma.dict_size = dictionary_for(raw.size() + history.size(), std::numeric_limits<std::uint32_t>::max());
  use_history(chain.lzma, history);
  build_chain(chain, filter);
  BudgetAllocator budget(decoder_memory_budget(raw.size() + history.size()));
  return lzma_raw_decode(chain.filters.data(), budget, coded, raw) ? Status::kOk : Status::kCorrupt;
}

}  // namespace lzcodec
