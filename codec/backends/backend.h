// One adapter per coding library, each turning its library's conventions into Status, the one
// result convention from here up to the library's exported functions:
// - Encoders write at most `coded.size()` bytes. kOk: `written` bytes hold the block. kDoesNotFit:
//   no usable result, because it would not fit or because the library refused the input for any
//   reason but memory; the caller stores the block or takes another candidate's result.
//   kNoMemory: an allocation failed; the whole run fails.
// - Decoders fill `raw` exactly from exactly the `coded` bytes, or return kCorrupt: for damaged or
//   hostile bytes, for bytes left over or missing, and for a claim that would need more memory
//   than the block's budget (budget_allocator.h). They never allocate beyond that budget, never
//   read outside `coded` or `history`, and never write outside `raw`.
// `history`, where an adapter takes it, is raw data that came just before the block: the encoder
// may refer to it and the decoder must be given the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lzcodec {

enum class Status { kOk, kDoesNotFit, kCorrupt, kNoMemory };

using RawBytes = std::span<const std::byte>;
using OutBytes = std::span<std::byte>;

Status lz4_encode(RawBytes raw, int level, OutBytes coded, std::size_t& written);
Status lz4_decode(RawBytes coded, OutBytes raw);

Status zstd_encode(RawBytes raw, RawBytes history, int level, OutBytes coded, std::size_t& written);
Status zstd_decode(RawBytes coded, RawBytes history, OutBytes raw);

Status brotli_encode(RawBytes raw, int level, OutBytes coded, std::size_t& written);
Status brotli_decode(RawBytes coded, OutBytes raw);

enum class LzmaFilter : std::uint8_t { kNone, kX86, kDelta };
struct LzmaSettings {
  LzmaFilter filter = LzmaFilter::kNone;
  int delta_distance = 1;  // 1 to 256, for LzmaFilter::kDelta only
};
// History is taken with LzmaFilter::kNone only.
Status lzma_encode(RawBytes raw, RawBytes history, int level, LzmaSettings settings, OutBytes coded,
                   std::size_t& written);
Status lzma_decode(RawBytes coded, RawBytes history, LzmaSettings settings, OutBytes raw);

// How a bzip3 block shows where it ends. The library's decoder cannot tell: it takes bytes past
// the end of its stream as zeros, and leaves any after it unread. So the block is followed by a
// 32-bit mark, an XXH32 of the bzip3 bytes, which bytes added, removed or changed then break.
// Blocks of the format's first version have no mark and are read as they are.
enum class Bzip3End { kMarked, kUnmarked };
Status bzip3_encode(RawBytes raw, OutBytes coded, std::size_t& written);
Status bzip3_decode(RawBytes coded, Bzip3End end, OutBytes raw);
// Whether this build has bzip3 at all: a build without it stores codec 5's blocks and restores none.
bool bzip3_available();

}  // namespace lzcodec
