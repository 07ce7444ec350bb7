/*
 * Finds where a JPEG or PNG file that starts at a given offset ends, by walking its markers or
 * chunks without decoding any image data. Each scan returns the file's length, or 0 when it is not
 * a complete, well-formed file. It also returns resume_at, the furthest point its structure was
 * followed, so a caller can skip those bytes either way.
 */
#include "image_file_scanner.h"

#include <algorithm>
#include <cstdint>

#include "little_endian.h"

namespace lzcodec {
namespace {

constexpr std::uint8_t kMarkerByte = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kEndOfImage = 0xD9;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kTemporary = 0x01;

std::uint8_t byte_at(InBytes raw, std::size_t at) { return static_cast<std::uint8_t>(raw[at]); }

// Restart markers sit inside entropy-coded data and carry no length field.
bool is_restart(std::uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share their range.
bool is_frame_header(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The end of a scan's entropy-coded data from `at`: the first 0xFF that starts a marker, neither a
// stuffed zero nor a restart marker. `raw.size()` when none does.
std::size_t entropy_coded_end(InBytes raw, std::size_t at) {
  while (at < raw.size()) {
    const auto found = std::find(raw.begin() + static_cast<std::ptrdiff_t>(at), raw.end(), std::byte{kMarkerByte});
    at = static_cast<std::size_t>(found - raw.begin());
    if (at + 1 >= raw.size()) return raw.size();
    const std::uint8_t next = byte_at(raw, at + 1);
    if (next == 0 || is_restart(next)) {
      // FF 00 is a stuffed data byte and FF D0 to D7 is a restart, and both stay inside the data:
      // in 12 FF 00 34 FF D3 56 FF D9, the scan stops at the FF before D9.
      at += 2;
    } else if (next == kMarkerByte) {
      ++at;  // a fill byte: the marker follows
    } else {
      return at;
    }
  }
  return raw.size();
}

}  // namespace

ImageScan scan_jpeg_file(InBytes raw, std::size_t at) {
  // bytes stays 0 and resume_at stays just past the first byte unless the structure is followed
  // further.
  ImageScan scan{0, at + 1};
  if (raw.size() - at < 4 || byte_at(raw, at) != kMarkerByte || byte_at(raw, at + 1) != kStartOfImage ||
      byte_at(raw, at + 2) != kMarkerByte) {
    return scan;
  }
  bool framed = false;
  bool scanned = false;
  std::size_t position = at + 2;
  for (;;) {
    // resume_at only grows, so even a broken file is skipped as far as its markers were read.
    scan.resume_at = std::max(scan.resume_at, position);
    if (position >= raw.size() || byte_at(raw, position) != kMarkerByte) return scan;
    while (position < raw.size() && byte_at(raw, position) == kMarkerByte) ++position;
    if (position >= raw.size()) return scan;
    const std::uint8_t marker = byte_at(raw, position++);
    if (marker == kEndOfImage) {
      // A file counts only if a frame header came before a scan; otherwise bytes stays 0, though
      // resume_at still moves past the end-of-image marker.
      if (framed && scanned) scan.bytes = position - at;
      scan.resume_at = position;
      return scan;
    }
    // TEM and restart markers have no length field.
    if (marker == kTemporary || is_restart(marker)) continue;
    if (marker == 0 || marker == kStartOfImage || raw.size() - position < 2) return scan;
    // The big-endian length counts its own two bytes, so it is added from the length's first byte.
    const std::size_t length = std::size_t{byte_at(raw, position)} << 8 | byte_at(raw, position + 1);
    if (length < 2 || length > raw.size() - position) return scan;
    framed = framed || is_frame_header(marker);
    position += length;
    if (marker == kStartOfScan) {
      if (!framed) return scan;
      scanned = true;
      // The scan's entropy-coded data has no length: it runs up to the next real marker.
      position = entropy_coded_end(raw, position);
    }
  }
}

bool png_signature_at(InBytes raw, std::size_t at) {
  constexpr std::uint8_t kSignature[kPngSignatureBytes] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (raw.size() - at < kPngSignatureBytes) return false;
  for (std::size_t i = 0; i < kPngSignatureBytes; ++i) {
    if (byte_at(raw, at + i) != kSignature[i]) return false;
  }
  return true;
}

ImageScan scan_png_file(InBytes raw, std::size_t at) {
  ImageScan scan{0, at + 1};
  if (!png_signature_at(raw, at)) return scan;
  const auto letter = [](std::uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); };
  std::size_t chunk = at + kPngSignatureBytes;
  while (raw.size() - chunk >= kPngChunkFrameBytes) {
    const std::size_t length = load_u32_big_endian(&raw[chunk]);
    if (length > raw.size() - chunk - kPngChunkFrameBytes) return scan;
    for (std::size_t i = 4; i < 8; ++i) {
      // Chunk types must be ASCII letters, which rejects most stray bytes after a signature.
      if (!letter(byte_at(raw, chunk + i))) return scan;
    }
    const bool end = byte_at(raw, chunk + 4) == 'I' && byte_at(raw, chunk + 5) == 'E' &&
                     byte_at(raw, chunk + 6) == 'N' && byte_at(raw, chunk + 7) == 'D';
    chunk += kPngChunkFrameBytes + length;
    // A PNG cut short is still skipped up to the end of its last whole chunk.
    scan.resume_at = chunk;
    if (end) {
      scan.bytes = chunk - at;
      return scan;
    }
  }
  return scan;
}

bool may_start_image_file(std::byte first) { return first == std::byte{kMarkerByte} || first == std::byte{0x89}; }

ImageScan scan_image_file(InBytes raw, std::size_t at) {
  // Any first byte other than 0xFF goes to the PNG scan, which fails unless the signature matches.
  return raw[at] == std::byte{kMarkerByte} ? scan_jpeg_file(raw, at) : scan_png_file(raw, at);
}

}  // namespace lzcodec
