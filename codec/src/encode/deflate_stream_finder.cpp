#include "deflate_stream_finder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "backend.h"
#include "deflate_settings_search.h"
#include "image_file_scanner.h"
#include "little_endian.h"

namespace lzcodec {
namespace {

constexpr std::size_t kZipLocalHeaderBytes = 30;
constexpr std::size_t kGzipHeaderBytes = 10;

struct StreamStart {
  std::size_t deflated_offset = 0;
  DeflateHints hints;
};

std::uint8_t byte_at(InBytes raw, std::size_t at) { return static_cast<std::uint8_t>(raw[at]); }
std::size_t u16_at(InBytes raw, std::size_t at) { return byte_at(raw, at) | std::size_t{byte_at(raw, at + 1)} << 8; }

// zlib's header: CM 8, a window of at most 32 KiB, no preset dictionary, and a valid check. FLEVEL
// says which levels zlib's deflate may have run at.
bool zlib_stream_at(InBytes raw, std::size_t at, StreamStart& start) {
  if (raw.size() - at < 3) return false;
  const std::uint8_t method = byte_at(raw, at);
  const std::uint8_t flags = byte_at(raw, at + 1);
  if ((method & 0x0F) != 8 || (method >> 4) > 7 || (flags & 0x20) != 0 || ((method << 8) | flags) % 31 != 0) {
    return false;
  }
  constexpr DeflateHints kLevelsOfFlevel[] = {{1, 1, 15}, {2, 5, 15}, {6, 6, 15}, {7, 9, 15}};
  start.hints = kLevelsOfFlevel[flags >> 6];
  start.hints.window_bits = std::max(kMinDeflateWindowBits, (method >> 4) + 8);
  start.deflated_offset = at + 2;
  return true;
}

// A gzip member's header, its optional fields skipped. XFL says level 9, or 1, or one between.
bool gzip_member_at(InBytes raw, std::size_t at, StreamStart& start) {
  if (raw.size() - at < kGzipHeaderBytes + 1 || byte_at(raw, at) != 0x1F || byte_at(raw, at + 1) != 0x8B ||
      byte_at(raw, at + 2) != 8) {
    return false;
  }
  const std::uint8_t flags = byte_at(raw, at + 3);
  if ((flags & 0xE0) != 0) return false;
  std::size_t next = at + kGzipHeaderBytes;
  const auto skip_zero_terminated = [&] {
    while (next < raw.size() && raw[next] != std::byte{0}) ++next;
    ++next;
  };
  if ((flags & 0x04) != 0) {
    if (raw.size() - next < 2) return false;
    next += 2 + u16_at(raw, next);
  }
  if ((flags & 0x08) != 0 && next < raw.size()) skip_zero_terminated();
  if ((flags & 0x10) != 0 && next < raw.size()) skip_zero_terminated();
  if ((flags & 0x02) != 0) next += 2;
  if (next >= raw.size()) return false;
  const std::uint8_t extra = byte_at(raw, at + 8);
  start.hints = extra == 2 ? DeflateHints{9, 9, 15} : extra == 4 ? DeflateHints{1, 1, 15} : DeflateHints{2, 8, 15};
  start.deflated_offset = next;
  return true;
}

// A zip local file header of a deflated entry; bits 1 and 2 of its flags say normal, maximum, fast
// or super fast, as info-zip's levels 3 to 7, 8 and 9, 2, and 1.
bool zip_entry_at(InBytes raw, std::size_t at, StreamStart& start) {
  if (raw.size() - at < kZipLocalHeaderBytes + 1 || byte_at(raw, at) != 'P' || byte_at(raw, at + 1) != 'K' ||
      byte_at(raw, at + 2) != 3 || byte_at(raw, at + 3) != 4 || u16_at(raw, at + 8) != 8) {
    return false;
  }
  const std::size_t next = at + kZipLocalHeaderBytes + u16_at(raw, at + 26) + u16_at(raw, at + 28);
  if (next >= raw.size()) return false;
  constexpr DeflateHints kLevelsOfFlags[] = {{3, 7, 15}, {8, 9, 15}, {2, 2, 15}, {1, 1, 15}};
  start.hints = kLevelsOfFlags[(u16_at(raw, at + 6) >> 1) & 3];
  start.deflated_offset = next;
  return true;
}

bool stream_start_at(InBytes raw, std::size_t at, StreamStart& start) {
  return zlib_stream_at(raw, at, start) || gzip_member_at(raw, at, start) || zip_entry_at(raw, at, start);
}

// A PNG's image data: its IDAT chunks in a row, from the first one's data to the last one's, with
// the zlib stream their data holds put together. Only chunks all of one size but the last, as
// PNG writers cut them, can be laid out again from the stream alone.
struct IdatRun {
  std::size_t offset = 0;
  std::size_t bytes = 0;
  std::size_t piece_bytes = 0;
  std::vector<std::byte> zlib_stream;
};

bool idat_run_at(InBytes raw, std::size_t at, IdatRun& run) {
  if (!png_signature_at(raw, at)) return false;
  const auto is_idat = [&](std::size_t chunk) {
    return byte_at(raw, chunk + 4) == 'I' && byte_at(raw, chunk + 5) == 'D' && byte_at(raw, chunk + 6) == 'A' &&
           byte_at(raw, chunk + 7) == 'T';
  };
  const auto fits = [&](std::size_t chunk) {
    return raw.size() - chunk >= kPngChunkFrameBytes &&
           load_u32_big_endian(&raw[chunk]) <= raw.size() - chunk - kPngChunkFrameBytes;
  };
  std::size_t chunk = at + kPngSignatureBytes;
  while (fits(chunk) && !is_idat(chunk)) chunk += kPngChunkFrameBytes + load_u32_big_endian(&raw[chunk]);
  if (!fits(chunk)) return false;
  run = {};
  run.offset = chunk + 8;
  run.piece_bytes = load_u32_big_endian(&raw[chunk]);
  std::size_t last_bytes = run.piece_bytes;
  while (fits(chunk) && is_idat(chunk)) {
    const std::size_t bytes = load_u32_big_endian(&raw[chunk]);
    if (last_bytes != run.piece_bytes || bytes == 0 || bytes > run.piece_bytes) return false;
    const auto data = raw.begin() + static_cast<std::ptrdiff_t>(chunk + 8);
    run.zlib_stream.insert(run.zlib_stream.end(), data, data + static_cast<std::ptrdiff_t>(bytes));
    run.bytes = chunk + 8 + bytes - run.offset;
    last_bytes = bytes;
    chunk += kPngChunkFrameBytes + bytes;
  }
  return run.piece_bytes > 0;
}

// Streams found and kept, in the order they lie in the block.
class KeptStreamsBuilder {
 public:
  KeptStreamsBuilder(InBytes raw, InflatedBlock& block) : raw_(raw), block_(block) {}

  // Whether a stream that takes `bytes` at `offset` and inflates to `inflated` fits the bounds: big
  // enough to pay, inflating within the bound, and within the transformed bytes' bound.
  bool worth_keeping(std::size_t offset, std::size_t bytes, std::size_t inflated) const {
    return bytes >= kMinKeptDeflatedBytes && inflated <= kMaxInflatedPerDeflatedByte * bytes &&
           block_.transformed.size() + (offset - kept_end_) + inflated + (raw_.size() - offset - bytes) <=
               kMaxTransformedBytes;
  }

  // Keeps the stream at `offset` inflated, once writing it again from `inflated` gives its very
  // bytes back. The search proved its deflate data, comparing every byte zlib deflated; IDAT
  // chunks are wrapped and laid out again around the data in `zlib_stream`, and compared here.
  void keep(std::size_t offset, KeptStream stream, InBytes inflated, OutBytes zlib_stream) {
    const InBytes original = raw_.subspan(offset, stream.deflated_bytes);
    if (stream.piece_bytes != 0) {
      rebuilt_.resize(original.size());
      wrap_in_idat_chunks(inflated, stream, zlib_stream, rebuilt_);
      if (std::memcmp(rebuilt_.data(), original.data(), original.size()) != 0) return;
    }
    stream.gap = static_cast<std::uint32_t>(offset - kept_end_);
    stream.inflated_bytes = static_cast<std::uint32_t>(inflated.size());
    stream.checksum = checksum_of(original.data(), original.size(), 0);
    block_.streams.push_back(stream);
    append(raw_.subspan(kept_end_, stream.gap));
    append(inflated);
    block_.kept_deflated_bytes += original.size();
    kept_end_ = offset + original.size();
  }

  // Keeps the JPEG file at `offset` as `jxl`, which rebuilt it exactly.
  void keep_jpeg(std::size_t offset, std::size_t bytes, InBytes jxl) {
    KeptStream stream;
    stream.kind = StreamKind::kJpeg;
    stream.deflated_bytes = static_cast<std::uint32_t>(bytes);
    keep(offset, stream, jxl, {});
  }

  void finish() {
    if (!block_.streams.empty()) append(raw_.subspan(kept_end_));
  }

 private:
  void append(InBytes bytes) { block_.transformed.insert(block_.transformed.end(), bytes.begin(), bytes.end()); }

  InBytes raw_;
  InflatedBlock& block_;
  std::size_t kept_end_ = 0;
  std::vector<std::byte> rebuilt_;
};

// Recodes the JPEG file `jpeg` as JPEG XL into `jxl`, and proves that it comes back exactly,
// within the limit its decoder will hold it to. kDoesNotFit when it does not, or does not pay.
Status recode_jpeg(InBytes jpeg, std::vector<std::byte>& jxl, std::vector<std::byte>& rebuilt) {
  Status status = jpeg_to_jxl(jpeg, kJpegRecodingEffort, jxl);
  if (status != Status::kOk) return status;
  if (jxl.size() + kKeptStreamRecordBytes >= jpeg.size()) return Status::kDoesNotFit;
  rebuilt.resize(jpeg.size());
  KeptStream stream;
  stream.kind = StreamKind::kJpeg;
  status = write_kept_stream(jxl, stream, rebuilt);
  if (status == Status::kNoMemory) return status;
  if (status != Status::kOk || std::memcmp(rebuilt.data(), jpeg.data(), jpeg.size()) != 0) return Status::kDoesNotFit;
  return Status::kOk;
}

}  // namespace

Status find_inflatable_streams(InBytes raw, StreamsSought sought, InflatedBlock& block) {
  block = {};
  KeptStreamsBuilder kept(raw, block);
  std::vector<std::byte> inflated;
  std::vector<std::byte> rebuilt;
  std::size_t at = 0;
  try {
    while (at < raw.size()) {
      if (sought == StreamsSought::kDeflateAndJpeg && raw[at] == std::byte{0xFF}) {
        const ImageScan scan = scan_jpeg_file(raw, at);
        if (scan.bytes > 0 && kept.worth_keeping(at, scan.bytes, scan.bytes)) {
          const Status status = recode_jpeg(raw.subspan(at, scan.bytes), inflated, rebuilt);
          if (status == Status::kNoMemory) return status;
          if (status == Status::kOk) kept.keep_jpeg(at, scan.bytes, inflated);
        }
        // A JPEG file, whole or not, is its markers and entropy-coded data: no stream starts inside.
        if (scan.resume_at > at + 1) {
          at = scan.resume_at;
          continue;
        }
      }
      IdatRun run;
      StreamStart start;
      std::size_t stream_offset = 0;
      std::size_t stream_bytes = 0;
      std::uint32_t piece_bytes = 0;
      InBytes deflated;
      if (idat_run_at(raw, at, run) && zlib_stream_at(run.zlib_stream, 0, start)) {
        std::size_t consumed = 0;
        const InBytes body = InBytes(run.zlib_stream).subspan(kZlibHeaderBytes);
        const std::size_t max_inflated = std::min(kMaxTransformedBytes, kMaxInflatedPerDeflatedByte * run.bytes);
        Status status = inflate_stream(body, max_inflated, inflated, consumed);
        if (status == Status::kNoMemory) return status;
        if (status != Status::kOk || consumed + kZlibTrailerBytes != body.size()) {
          ++at;
          continue;
        }
        stream_offset = run.offset;
        stream_bytes = run.bytes;
        piece_bytes = static_cast<std::uint32_t>(run.piece_bytes);
        deflated = body.first(consumed);
      } else if (stream_start_at(raw, at, start)) {
        const InBytes rest = raw.subspan(start.deflated_offset);
        const std::size_t max_inflated = std::min(kMaxTransformedBytes, kMaxInflatedPerDeflatedByte * rest.size());
        std::size_t consumed = 0;
        Status status = inflate_stream(rest, max_inflated, inflated, consumed);
        if (status == Status::kNoMemory) return status;
        if (status != Status::kOk) {
          ++at;
          continue;
        }
        stream_offset = start.deflated_offset;
        stream_bytes = consumed;
        deflated = rest.first(consumed);
      } else {
        ++at;
        continue;
      }
      // A stream is deflated data through and through: a header that seems to start inside it is
      // only its bytes.
      at = stream_offset + stream_bytes;
      if (!kept.worth_keeping(stream_offset, stream_bytes, inflated.size())) continue;
      DeflateSettings settings;
      bool found = false;
      Status status = find_deflate_settings(inflated, deflated, start.hints, settings, found);
      if (status != Status::kOk) return status;
      if (!found) continue;
      kept.keep(stream_offset,
                {StreamKind::kDeflate, 0, static_cast<std::uint32_t>(stream_bytes), 0, settings, 0, piece_bytes},
                inflated, run.zlib_stream);
    }
    kept.finish();
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  return Status::kOk;
}

}  // namespace lzcodec
