// Coding one block with one candidate: the dispatch from the payload's methods to the backends'
// encoders, at the settings the codec table gives each level. What to try on a block is the
// policy's (auto_policy.h), not this file's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "candidates.h"
#include "format.h"
#include "status.h"

namespace lzcodec {

// Codes `raw` with `candidate` into `coded`, the coder starting from `history` where the method
// takes it (takes_history). The LZ coders keep within `memory_limit` (0: none) by indexing fewer
// positions (the format does not change); the context models and brotli take what they take.
// kOk: `written` bytes hold the block. kDoesNotFit: no usable result (`coded` is one byte smaller
// than the raw block: a result must shrink it). kNoMemory: an allocation failed.
Status encode_block(const Candidate& candidate, InBytes raw, InBytes history, std::size_t memory_limit, OutBytes coded,
                    std::size_t& written);

// About what `candidate`'s coder takes beyond its input and output on a block of `raw_bytes` with
// `history_bytes` before it, within `memory_limit` as encode_block keeps to it.
std::size_t encoder_memory_bytes(const Candidate& candidate, std::size_t raw_bytes, std::size_t history_bytes,
                                 std::size_t memory_limit);

}  // namespace lzcodec
