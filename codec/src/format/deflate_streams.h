// A block of kInflated or kRecoded: the streams it keeps transformed, recorded ahead of the inner
// method's coded bytes, and the bounds a reader holds them to. docs/format.md has the bytes.
//
//   coded   := count:u32 record{count} inner
//   record  := gap:u32 deflated:u32 inflated:u32 settings:u16 checksum:u32 piece:u32
//
// The raw block is read as gap bytes, a stream, gap bytes, a stream... and the rest. The inner
// method restores the transformed bytes: the same, with each stream replaced by what it inflates
// to. A stream is a bare deflate stream (piece 0), or a zlib stream cut into PNG's IDAT chunks of
// `piece` data bytes each but the last, the chunks' seams (CRC, length, type) between them. In a
// kRecoded block a stream may also be a JPEG file, kept as the JPEG XL file that rebuilds it (its
// settings both 0, which no deflate stream has, and piece 0); `deflated` and `inflated` then count
// the JPEG's bytes and the JPEG XL file's. `checksum` is checksum_of (format.h) of the stream's
// bytes in the raw block, seeded 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "backend.h"
#include "format.h"
#include "status.h"

namespace lzcodec {

enum class StreamKind : std::uint8_t { kDeflate, kJpeg };

struct KeptStream {
  StreamKind kind = StreamKind::kDeflate;
  std::uint32_t gap = 0;  // raw bytes before the stream, after the previous one or the block's start
  std::uint32_t deflated_bytes = 0;
  std::uint32_t inflated_bytes = 0;
  DeflateSettings settings;  // a deflate stream's only
  std::uint32_t checksum = 0;
  std::uint32_t piece_bytes = 0;  // 0: a bare deflate stream; else the data bytes of its IDAT chunks
};

inline constexpr std::size_t kStreamCountBytes = 4;
inline constexpr std::size_t kKeptStreamRecordBytes = 22;
// zlib's wrapper around a deflate stream, and what lies between two IDAT chunks' data: the first
// one's CRC, the second one's length and type.
inline constexpr std::size_t kZlibHeaderBytes = 2;
inline constexpr std::size_t kZlibTrailerBytes = 4;
inline constexpr std::size_t kIdatSeamBytes = 12;
// A stream kept inflated is at most this many times its deflated size, so that the transformed
// bytes a reader takes in are bounded by the block's raw size (PNG's images of few colours
// inflate up to about a hundred times)...
inline constexpr std::size_t kMaxInflatedPerDeflatedByte = 128;
// ... and by this, whatever the block.
inline constexpr std::size_t kMaxTransformedBytes = kMaxBlockBytes;
// A JPEG image kept as JPEG XL is rebuilt from pixels' worth of coefficients, and libjxl takes
// about 40 bytes a pixel doing so. So an image has at most this many pixels a byte of its JPEG
// file (a real JPEG spends a bit or more on each 8 by 8 block, a hundredth of a byte a pixel)...
inline constexpr std::size_t kMaxJpegPixelsPerByte = 1024;
// ... and no more than this, 16.7 million, whatever its file: a photograph larger stays as it is.
inline constexpr std::size_t kMaxJpegPixels = std::size_t{1} << 24;
std::size_t jpeg_pixel_limit(std::size_t jpeg_bytes);
// libjxl's effort when it recodes a JPEG: its own default. Its strongest, 9, takes fifteen times
// as long for a tenth of a percent.
inline constexpr int kJpegRecodingEffort = 7;

// Whether blocks of `method` keep streams transformed: kInflated and kRecoded.
bool keeps_streams(Method method);
// The inner methods that may code a kInflated or kRecoded block's transformed bytes: methods of at
// most one parameter byte, coded without history.
bool codes_inflated_blocks(Method inner);
// A kInflated or kRecoded block's parameter bytes for `inner` with its own parameter byte, and back.
std::array<std::uint8_t, kMaxParameterBytes> inflated_parameters(Method inner, std::uint8_t inner_parameter);
// The inner method's header: method and parameters, the other fields left as they are.
BlockHeader inner_header_of(const BlockHeader& header);

// The zlib stream's length in a stream of IDAT chunks of `piece_bytes` that takes `stream_bytes`
// in the raw block: false when no such layout has that length, or when it is too short to hold
// zlib's header, one byte of deflate data and its trailer.
bool zlib_bytes_in_chunks(std::size_t stream_bytes, std::size_t piece_bytes, std::size_t& zlib_bytes);

// Writes `stream` as the raw block holds it, into `out` (stream.deflated_bytes long), from its
// inflated bytes: deflated again at its settings, and for IDAT chunks wrapped as zlib wraps it
// and cut into chunks; a JPEG rebuilt from its JPEG XL file. kCorrupt when it does not come out
// exactly that long or for a layout no stream has; it does not check the checksum. kNoMemory when
// memory ran out.
Status write_kept_stream(InBytes inflated, const KeptStream& stream, OutBytes out);
// The part of write_kept_stream after deflating, for IDAT chunks: `zlib_stream` holds the deflate
// stream between room for zlib's header and trailer, which are written, and is then laid out into
// `out` in chunks. `out` takes stream.deflated_bytes, which zlib_bytes_in_chunks matched to
// zlib_stream.size().
void wrap_in_idat_chunks(InBytes inflated, const KeptStream& stream, OutBytes zlib_stream, OutBytes out);

std::size_t kept_streams_bytes(std::size_t count);
// Writes the count and the records at `out`, which holds kept_streams_bytes(streams.size()).
void write_kept_streams(const std::vector<KeptStream>& streams, std::byte* out);

struct KeptStreams {
  std::vector<KeptStream> streams;
  std::size_t recorded_bytes = 0;     // the count and the records, before the inner method's bytes
  std::size_t transformed_bytes = 0;  // what the inner method restores
};
// Reads the records at the start of `coded` for a block of `method` (kInflated or kRecoded) and
// `raw_bytes`, and checks them before it allocates anything: the records within `coded`, the
// streams and gaps within the raw block, each stream within kMaxInflatedPerDeflatedByte (a JPEG
// XL file smaller than its JPEG), the transformed bytes within kMaxTransformedBytes, valid
// settings, JPEG images in kRecoded blocks only. kCorrupt when any check fails; kNoMemory when
// the records cannot be held.
Status read_kept_streams(Method method, InBytes coded, std::size_t raw_bytes, KeptStreams& kept);

}  // namespace lzcodec
