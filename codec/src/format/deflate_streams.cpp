/*
 * Turns a block's kept streams back into the bytes the raw block holds, and writes and checks the
 * records that describe them. write_kept_stream rebuilds a JPEG from its JPEG XL file, deflates a
 * bare stream again at its settings, or, for IDAT chunks, deflates into the middle of a zlib
 * buffer. wrap_in_idat_chunks then adds zlib's header and Adler-32 trailer and lays the buffer out
 * into chunks with their seams. read_kept_streams checks each 22-byte record against the block's
 * raw size and the transformed-size bounds, and only then are streams rebuilt from it.
 */
#include "deflate_streams.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "little_endian.h"

namespace lzcodec {
namespace {

// The settings' two bytes: level and memory level, then window bits and strategy, four bits each;
// both 0 for a JPEG image, since no deflate stream has a level of 0.
void store_settings(const KeptStream& stream, std::byte* out) {
  const DeflateSettings& settings = stream.settings;
  if (stream.kind == StreamKind::kJpeg) {
    out[0] = out[1] = std::byte{0};
    return;
  }
  // The level goes in the low four bits and the memory level in the high four. load_settings
  // undoes this in the same order.
  out[0] = static_cast<std::byte>(settings.level | settings.memory_level << 4);
  out[1] = static_cast<std::byte>(settings.window_bits | static_cast<int>(settings.strategy) << 4);
}

// Two zero bytes can only be a JPEG's, because a deflate stream's level is never 0.
bool marks_jpeg(const std::byte* in) { return in[0] == std::byte{0} && in[1] == std::byte{0}; }

DeflateSettings load_settings(const std::byte* in) {
  const auto first = static_cast<std::uint8_t>(in[0]);
  const auto second = static_cast<std::uint8_t>(in[1]);
  return {first & 0x0F, first >> 4, second & 0x0F, static_cast<DeflateStrategy>(second >> 4)};
}

// The header zlib's deflate writes at these settings (RFC 1950): the window, and the level as
// FLEVEL, made a multiple of 31.
void write_zlib_header(const DeflateSettings& settings, std::byte* out) {
  // CMF: compression method 8 (deflate) in the low four bits, and the window size as window_bits −
  // 8 in the high four, so window_bits 15 gives 0x78.
  const int method = (settings.window_bits - 8) << 4 | 8;
  const bool lowest =
      settings.level < 2 || static_cast<int>(settings.strategy) >= static_cast<int>(DeflateStrategy::kHuffmanOnly);
  // FLEVEL is 0 for levels 0–1 or the Huffman-only and later strategies, 1 for levels 2–5, 2 for
  // level 6, and 3 for levels above 6.
  const int level_flags = lowest ? 0 : settings.level < 6 ? 1 : settings.level == 6 ? 2 : 3;
  int flags = level_flags << 6;
  // FCHECK makes CMF·256 + FLG a multiple of 31. With CMF 0x78 and level 6, flags starts at 0x80
  // and 30848 % 31 = 3, so 28 is added and FLG is 0x9C.
  flags += 31 - (method << 8 | flags) % 31;
  out[0] = static_cast<std::byte>(method);
  out[1] = static_cast<std::byte>(flags);
}

// Cuts `zlib_stream` into `out` as IDAT chunks' data of `piece_bytes`, each seam written as PNG
// has it: the CRC of the chunk before (of its type and data), the next chunk's length and type.
void lay_out_idat_chunks(InBytes zlib_stream, std::size_t piece_bytes, OutBytes out) {
  constexpr std::byte kIdat[] = {std::byte{'I'}, std::byte{'D'}, std::byte{'A'}, std::byte{'T'}};
  // PNG's chunk CRC covers the type and then the data, so each piece's CRC is continued from the
  // CRC of "IDAT".
  const std::uint32_t type_crc = crc32_of(kIdat);
  std::size_t from = 0;
  std::size_t to = 0;
  for (;;) {
    // Every piece is piece_bytes long except the last, which takes whatever remains.
    const std::size_t piece = std::min(piece_bytes, zlib_stream.size() - from);
    std::memcpy(out.data() + to, zlib_stream.data() + from, piece);
    from += piece;
    to += piece;
    // The loop stops before writing a seam, so nothing follows the last chunk's data.
    if (from == zlib_stream.size()) break;
    // `from - piece` is the start of the piece just copied, whose CRC closes its chunk.
    store_u32_big_endian(out.data() + to, crc32_of(zlib_stream.subspan(from - piece, piece), type_crc));
    store_u32_big_endian(out.data() + to + 4,
                         static_cast<std::uint32_t>(std::min(piece_bytes, zlib_stream.size() - from)));
    std::memcpy(out.data() + to + 8, kIdat, sizeof kIdat);
    to += kIdatSeamBytes;
  }
}

}  // namespace

bool zlib_bytes_in_chunks(std::size_t stream_bytes, std::size_t piece_bytes, std::size_t& zlib_bytes) {
  if (piece_bytes == 0 || stream_bytes == 0) return false;
  // Each chunk but the last takes piece_bytes plus a 12-byte seam. For example, piece_bytes 100
  // and stream_bytes 250 give 249 / 112 = 2 seams, a last chunk of 26, and a zlib stream of 226
  // bytes.
  const std::size_t seams = (stream_bytes - 1) / (piece_bytes + kIdatSeamBytes);
  const std::size_t last = stream_bytes - seams * (piece_bytes + kIdatSeamBytes);
  // A remainder above piece_bytes means the length ends inside a seam. With piece_bytes 100, a
  // stream of 110 bytes has no layout.
  if (last == 0 || last > piece_bytes) return false;
  zlib_bytes = stream_bytes - seams * kIdatSeamBytes;
  // At least one deflate byte must sit between the 2-byte header and the 4-byte trailer.
  return zlib_bytes > kZlibHeaderBytes + kZlibTrailerBytes;
}

void wrap_in_idat_chunks(InBytes inflated, const KeptStream& stream, OutBytes zlib_stream, OutBytes out) {
  write_zlib_header(stream.settings, zlib_stream.data());
  // The trailer is the Adler-32 of the inflated data, big-endian, in the buffer's last four bytes.
  store_u32_big_endian(zlib_stream.data() + zlib_stream.size() - kZlibTrailerBytes, adler32_of(inflated));
  lay_out_idat_chunks(zlib_stream, stream.piece_bytes, out);
}

std::size_t jpeg_pixel_limit(std::size_t jpeg_bytes) {
  // The division keeps the product from overflowing. Files above 2^24 / 1024 = 16384 bytes get the
  // flat cap, while a 1000-byte JPEG allows 1,024,000 pixels.
  return jpeg_bytes > kMaxJpegPixels / kMaxJpegPixelsPerByte ? kMaxJpegPixels : kMaxJpegPixelsPerByte * jpeg_bytes;
}

Status write_kept_stream(InBytes inflated, const KeptStream& stream, OutBytes out) {
  // For a JPEG, `out` is sized to the JPEG file, so its length sets the pixel limit.
  if (stream.kind == StreamKind::kJpeg) return jxl_to_jpeg(inflated, jpeg_pixel_limit(out.size()), out);
  if (stream.piece_bytes == 0) return deflate_exactly(inflated, stream.settings, out);
  std::size_t zlib_bytes = 0;
  // The zlib length comes from the chunked length the raw block holds, so the deflate output must
  // match it exactly.
  if (!zlib_bytes_in_chunks(out.size(), stream.piece_bytes, zlib_bytes)) return Status::kCorrupt;
  std::vector<std::byte> zlib_stream;
  try {
    zlib_stream.resize(zlib_bytes);
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  const std::size_t deflated_bytes = zlib_bytes - kZlibHeaderBytes - kZlibTrailerBytes;
  const Status status =
      deflate_exactly(inflated, stream.settings, OutBytes(zlib_stream).subspan(kZlibHeaderBytes, deflated_bytes));
  if (status != Status::kOk) return status;
  wrap_in_idat_chunks(inflated, stream, zlib_stream, out);
  return Status::kOk;
}

bool keeps_streams(Method method) { return method == Method::kInflated || method == Method::kRecoded; }

bool codes_inflated_blocks(Method inner) {
  switch (inner) {
    case Method::kZstd:
    case Method::kBrotli:
    case Method::kLzma:
    case Method::kBzip3:
    case Method::kZstdDictionary:
    case Method::kZpaq:
      return true;
    default:
      return false;
  }
}

std::array<std::uint8_t, kMaxParameterBytes> inflated_parameters(Method inner, std::uint8_t inner_parameter) {
  // The first byte is the inner method's number and the second is the inner method's own
  // parameter.
  return {static_cast<std::uint8_t>(inner), inner_parameter};
}

BlockHeader inner_header_of(const BlockHeader& header) {
  BlockHeader inner = header;
  // This inverts inflated_parameters. History is cleared because the inner methods are coded
  // without it.
  inner.method = static_cast<Method>(header.parameters[0]);
  inner.parameters = {header.parameters[1], 0};
  inner.history_bytes = 0;
  return inner;
}

std::size_t kept_streams_bytes(std::size_t count) { return kStreamCountBytes + count * kKeptStreamRecordBytes; }

void write_kept_streams(const std::vector<KeptStream>& streams, std::byte* out) {
  store_u32(out, static_cast<std::uint32_t>(streams.size()));
  std::byte* at = out + kStreamCountBytes;
  for (const KeptStream& stream : streams) {
    store_u32(at, stream.gap);
    store_u32(at + 4, stream.deflated_bytes);
    store_u32(at + 8, stream.inflated_bytes);
    // The settings take two bytes at offset 12, so the checksum starts at 14 and the piece size at
    // 18.
    store_settings(stream, at + 12);
    store_u32(at + 14, stream.checksum);
    store_u32(at + 18, stream.piece_bytes);
    at += kKeptStreamRecordBytes;
  }
}

Status read_kept_streams(Method method, InBytes coded, std::size_t raw_bytes, KeptStreams& kept) {
  if (!keeps_streams(method)) return Status::kCorrupt;
  if (coded.size() < kStreamCountBytes) return Status::kCorrupt;
  const std::size_t count = load_u32(coded.data());
  // The count is bounded by how many 22-byte records fit in `coded` before anything is allocated.
  // Dividing rather than multiplying avoids overflow.
  if (count == 0 || count > (coded.size() - kStreamCountBytes) / kKeptStreamRecordBytes) return Status::kCorrupt;
  try {
    kept.streams.resize(count);
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  std::size_t raw_left = raw_bytes;
  std::size_t transformed = 0;
  const std::byte* at = coded.data() + kStreamCountBytes;
  for (KeptStream& stream : kept.streams) {
    stream.gap = load_u32(at);
    stream.deflated_bytes = load_u32(at + 4);
    stream.inflated_bytes = load_u32(at + 8);
    stream.kind = marks_jpeg(at + 12) ? StreamKind::kJpeg : StreamKind::kDeflate;
    stream.settings = stream.kind == StreamKind::kJpeg ? DeflateSettings{} : load_settings(at + 12);
    stream.checksum = load_u32(at + 14);
    stream.piece_bytes = load_u32(at + 18);
    at += kKeptStreamRecordBytes;
    // The gap is checked first so that `raw_left - stream.gap` cannot wrap. A zero-length stream
    // is rejected.
    if (stream.gap > raw_left || stream.deflated_bytes == 0 || stream.deflated_bytes > raw_left - stream.gap) {
      return Status::kCorrupt;
    }
    // raw_left is what remains after each gap and stream. After the last stream it is the block's
    // tail.
    raw_left -= stream.gap + std::size_t{stream.deflated_bytes};
    if (stream.kind == StreamKind::kJpeg) {
      // Kept only where it came out smaller, and never IDAT chunks.
      if (method != Method::kRecoded || stream.inflated_bytes == 0 || stream.inflated_bytes >= stream.deflated_bytes ||
          stream.piece_bytes != 0) {
        return Status::kCorrupt;
      }
    } else if (stream.inflated_bytes > kMaxInflatedPerDeflatedByte * stream.deflated_bytes ||
               !deflate_settings_valid(stream.settings)) {
      return Status::kCorrupt;
    }
    std::size_t zlib_bytes = 0;
    // For chunked streams, the deflated length must be one that some IDAT layout of this piece
    // size produces.
    if (stream.piece_bytes != 0 && !zlib_bytes_in_chunks(stream.deflated_bytes, stream.piece_bytes, zlib_bytes)) {
      return Status::kCorrupt;
    }
    // Each term is below 2^37, and their sum is checked at every step.
    transformed += stream.gap + std::size_t{stream.inflated_bytes};
    if (transformed > kMaxTransformedBytes) return Status::kCorrupt;
  }
  // The raw tail after the last stream passes through unchanged into the transformed bytes.
  transformed += raw_left;
  if (transformed > kMaxTransformedBytes) return Status::kCorrupt;
  // recorded_bytes tells the caller where the inner method's coded bytes begin within `coded`.
  kept.recorded_bytes = kept_streams_bytes(count);
  kept.transformed_bytes = transformed;
  return Status::kOk;
}

}  // namespace lzcodec
