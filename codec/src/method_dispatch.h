// Coding one block with one method: the dispatch from the payload's methods to the backends, in
// both directions. What to try on a block is auto's policy (auto_policy.h), not this file's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend.h"
#include "candidates.h"
#include "format.h"

namespace lzcodec {

// Codes `raw` with `candidate` into `coded`, the coder starting from `history` where the method
// takes it (takes_history). Returns the bytes written, or 0 when there is no usable result
// (`coded` is one byte smaller than the raw block: a result must shrink it). Throws
// std::bad_alloc when memory ran out.
std::size_t encode_block(const Candidate& candidate, InBytes raw, InBytes history, OutBytes coded);

// About what `candidate`'s coder takes beyond its input and output on a block of `raw_bytes` with
// `history_bytes` before it.
std::size_t encoder_memory_bytes(const Candidate& candidate, std::size_t raw_bytes, std::size_t history_bytes);

// Restores one block into `raw` (exactly header.raw_size bytes, at `raw_offset` in the whole raw
// data) from its coded bytes and the `history` its header names, and checks its checksum. kCorrupt
// for anything that does not restore exactly.
Status decode_block(const BlockHeader& header, std::uint64_t raw_offset, InBytes coded, InBytes history,
                    OutBytes raw);

}  // namespace lzcodec
