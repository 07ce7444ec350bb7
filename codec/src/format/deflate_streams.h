// A block of kInflated: the deflate streams it keeps inflated, recorded ahead of the inner
// method's coded bytes, and the bounds a reader holds them to. docs/format.md has the bytes.
//
//   coded   := count:u32 record{count} inner
//   record  := gap:u32 deflated:u32 inflated:u32 settings:u16 checksum:u32
//
// The raw block is read as gap bytes, a stream, gap bytes, a stream... and the rest. The inner
// method restores the transformed bytes: the same, with each stream replaced by what it inflates
// to. `checksum` is checksum_of (format.h) of the stream's deflated bytes, seeded 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend.h"
#include "format.h"
#include "status.h"

namespace lzcodec {

struct KeptStream {
  std::uint32_t gap = 0;  // raw bytes before the stream, after the previous one or the block's start
  std::uint32_t deflated_bytes = 0;
  std::uint32_t inflated_bytes = 0;
  DeflateSettings settings;
  std::uint32_t checksum = 0;
};

inline constexpr std::size_t kStreamCountBytes = 4;
inline constexpr std::size_t kKeptStreamRecordBytes = 18;
// A stream kept inflated is at most this many times its deflated size, so that the transformed
// bytes a reader takes in are bounded by the block's raw size...
inline constexpr std::size_t kMaxInflatedPerDeflatedByte = 32;
// ... and by this, whatever the block.
inline constexpr std::size_t kMaxTransformedBytes = kMaxBlockBytes;

// The inner methods that may code a kInflated block's transformed bytes: methods of at most one
// parameter byte, coded without history.
bool codes_inflated_blocks(Method inner);
// A kInflated block's parameter bytes for `inner` with its own parameter byte, and back.
std::array<std::uint8_t, kMaxParameterBytes> inflated_parameters(Method inner, std::uint8_t inner_parameter);
// The inner method's header: method and parameters, the other fields left as they are.
BlockHeader inner_header_of(const BlockHeader& header);

std::size_t kept_streams_bytes(std::size_t count);
// Writes the count and the records at `out`, which holds kept_streams_bytes(streams.size()).
void write_kept_streams(const std::vector<KeptStream>& streams, std::byte* out);

struct KeptStreams {
  std::vector<KeptStream> streams;
  std::size_t recorded_bytes = 0;     // the count and the records, before the inner method's bytes
  std::size_t transformed_bytes = 0;  // what the inner method restores
};
// Reads the records at the start of `coded` for a block of `raw_bytes`, and checks them before it
// allocates anything: the records within `coded`, the streams and gaps within the raw block, each
// stream within kMaxInflatedPerDeflatedByte, the transformed bytes within kMaxTransformedBytes,
// valid settings. kCorrupt when any check fails; kNoMemory when the records cannot be held.
Status read_kept_streams(InBytes coded, std::size_t raw_bytes, KeptStreams& kept);

}  // namespace lzcodec
