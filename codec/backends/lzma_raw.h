// Raw LZMA2 streams through liblzma, with no .xz container (the block format records sizes and
// checksums): what the lzma and the BCJ2 adapters both code with.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "backend.h"
#include "budget_allocator.h"

namespace lzcodec {

// LZMA2's options for `preset`. False for a preset liblzma does not have.
bool lzma2_options_for(const LzmaPreset& preset, lzma_options_lzma& options);

// The dictionary for `raw_bytes` of data: the data's size, within liblzma's smallest dictionary and
// `largest`. A dictionary larger than the data buys nothing and costs memory on both sides.
std::uint32_t dictionary_for(std::size_t raw_bytes, std::uint32_t largest);

// Shrinks `lzma`, the LZMA2 options at the end of `filters`, to a dictionary with which the chain's
// encoder takes at most `memory_limit` (0: no limit), in whole MiB and never below liblzma's
// smallest dictionary. The tables grow with the dictionary, about ten times it in the strongest
// presets: halving a dictionary of 64 MiB frees some 300 MiB and loses only the matches that lie
// farther back.
void fit_dictionary(const lzma_filter* filters, lzma_options_lzma& lzma, std::size_t memory_limit);

// Codes `raw` through `filters`, a chain that ends in LZMA2, into `coded` (the conventions of
// backend.h).
Status lzma_raw_encode(const lzma_filter* filters, InBytes raw, OutBytes coded, std::size_t& written);

// True only when exactly the `coded` bytes restore exactly `raw`, with the decoder's memory taken
// from `budget`. LZMA2 ends with its own end mark: a stream that stops short, or bytes after it,
// leave one side short of its end.
bool lzma_raw_decode(const lzma_filter* filters, BudgetAllocator& budget, InBytes coded, OutBytes raw);

}  // namespace lzcodec
