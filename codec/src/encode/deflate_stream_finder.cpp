#include "deflate_stream_finder.h"

#include <algorithm>
#include <new>

#include "deflate_settings_search.h"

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

// A gzip member's header, its optional fields skipped. XFL says level 9 or 1, or neither.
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
  start.hints = extra == 2 ? DeflateHints{9, 9, 15} : extra == 4 ? DeflateHints{1, 1, 15} : DeflateHints{6, 6, 15};
  start.deflated_offset = next;
  return true;
}

// A zip local file header of a deflated entry; bits 1 and 2 of its flags say normal, maximum, fast
// or super fast.
bool zip_entry_at(InBytes raw, std::size_t at, StreamStart& start) {
  if (raw.size() - at < kZipLocalHeaderBytes + 1 || byte_at(raw, at) != 'P' || byte_at(raw, at + 1) != 'K' ||
      byte_at(raw, at + 2) != 3 || byte_at(raw, at + 3) != 4 || u16_at(raw, at + 8) != 8) {
    return false;
  }
  const std::size_t next = at + kZipLocalHeaderBytes + u16_at(raw, at + 26) + u16_at(raw, at + 28);
  if (next >= raw.size()) return false;
  constexpr DeflateHints kLevelsOfFlags[] = {{6, 6, 15}, {9, 9, 15}, {2, 2, 15}, {1, 1, 15}};
  start.hints = kLevelsOfFlags[(u16_at(raw, at + 6) >> 1) & 3];
  start.deflated_offset = next;
  return true;
}

bool stream_start_at(InBytes raw, std::size_t at, StreamStart& start) {
  return zlib_stream_at(raw, at, start) || gzip_member_at(raw, at, start) || zip_entry_at(raw, at, start);
}

}  // namespace

Status find_inflatable_streams(InBytes raw, InflatedBlock& block) {
  block = {};
  std::vector<std::byte> inflated;
  std::size_t kept_end = 0;  // where the last stream kept ends, or 0
  std::size_t at = 0;
  try {
    while (at < raw.size()) {
      StreamStart start;
      if (!stream_start_at(raw, at, start)) {
        ++at;
        continue;
      }
      const InBytes rest = raw.subspan(start.deflated_offset);
      const std::size_t max_inflated = std::min(kMaxTransformedBytes, kMaxInflatedPerDeflatedByte * rest.size());
      std::size_t consumed = 0;
      Status status = inflate_stream(rest, max_inflated, inflated, consumed);
      if (status == Status::kNoMemory) return status;
      if (status != Status::kOk) {
        ++at;
        continue;
      }
      // A stream is deflated data through and through: a header that seems to start inside it
      // is only its bytes.
      at = start.deflated_offset + consumed;
      const std::size_t gap = start.deflated_offset - kept_end;
      if (consumed < kMinKeptDeflatedBytes || inflated.size() > kMaxInflatedPerDeflatedByte * consumed ||
          block.transformed.size() + gap + inflated.size() + (raw.size() - at) > kMaxTransformedBytes) {
        continue;
      }
      const InBytes deflated = rest.first(consumed);
      DeflateSettings settings;
      bool found = false;
      status = find_deflate_settings(inflated, deflated, start.hints, settings, found);
      if (status != Status::kOk) return status;
      if (!found) continue;
      block.streams.push_back({static_cast<std::uint32_t>(gap), static_cast<std::uint32_t>(consumed),
                               static_cast<std::uint32_t>(inflated.size()), settings,
                               checksum_of(deflated.data(), deflated.size(), 0)});
      block.transformed.insert(block.transformed.end(), raw.begin() + static_cast<std::ptrdiff_t>(kept_end),
                               raw.begin() + static_cast<std::ptrdiff_t>(start.deflated_offset));
      block.transformed.insert(block.transformed.end(), inflated.begin(), inflated.end());
      block.kept_deflated_bytes += consumed;
      kept_end = at;
    }
    if (!block.streams.empty()) block.transformed.insert(block.transformed.end(), raw.begin() + static_cast<std::ptrdiff_t>(kept_end), raw.end());
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  return Status::kOk;
}

}  // namespace lzcodec
