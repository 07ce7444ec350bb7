/*
 * Reads and writes the payload header and the block headers of version 1, version 2 and compact
 * payloads. read_payload_header settles the version and where the first block header starts. The
 * caller then reads either block headers in turn with read_block_header or one compact header with
 * read_compact_header. parameter_bytes decides the parameter count for every reader, writer and
 * length function, so their layouts agree. Final and compact blocks carry no sizes, and
 * take_the_rest gives them whatever raw data and payload remain.
 */
#include "format.h"

#include <xxhash.h>

#include "little_endian.h"

namespace lzcodec {
namespace {

constexpr std::uint8_t kFinalMark = 0x80;
constexpr std::uint8_t kHistoryMark = 0x20;
// Version 1 kinds hold the method in four bits and leave bits 4 to 6 at 0; version 2 kinds hold it
// in five and leave bit 6 at 0.
constexpr std::uint8_t kFirstVersionMethodMask = 0x0F;
constexpr std::uint8_t kFirstVersionReservedBits = 0x70;
constexpr std::uint8_t kMethodMask = 0x1F;
constexpr std::uint8_t kReservedBits = 0x40;
// A compact payload's first byte: these three bits, then the method.
constexpr std::uint8_t kCompactMark = 0xC0;
// A compact first byte has bits 7 and 6 set and bit 5 clear. A version 2 kind never sets bit 6,
// and the tag 0xB7 masks to 0xA0, so neither is taken for a compact payload.
constexpr std::uint8_t kCompactMask = 0xE0;
constexpr std::size_t kSizesBytes = 8;
constexpr std::size_t kChecksumBytes = 4;
constexpr std::size_t kHistoryFieldBytes = 4;

bool known_in(FormatVersion version, std::uint8_t method) {
  if (method >= kMethodCount) return false;
  // Version 1 knows methods 0 to 7. Version 2 and compact payloads know every method below
  // kMethodCount except kBzip3Unmarked.
  if (version == FormatVersion::kVersion1) return method <= static_cast<std::uint8_t>(Method::kLzmaDelta);
  return method != static_cast<std::uint8_t>(Method::kBzip3Unmarked);
}

std::size_t read_parameters(const std::byte* in, BlockHeader& header) {
  // Clearing first leaves the unused parameter bytes at 0 for methods with fewer than two.
  header.parameters = {};
  const std::size_t count = parameter_bytes(header.method);
  for (std::size_t i = 0; i < count; ++i) header.parameters[i] = static_cast<std::uint8_t>(in[i]);
  return count;
}

std::size_t write_parameters(const BlockHeader& header, std::byte* out) {
  const std::size_t count = parameter_bytes(header.method);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::byte>(header.parameters[i]);
  return count;
}

// The final block's sizes: the rest of the raw data from the rest of the payload.
bool take_the_rest(std::size_t raw_left, std::size_t coded_left, BlockHeader& header) {
  // Both sizes are bounded before the narrowing casts to 32 bits.
  if (raw_left > kMaxBlockBytes || coded_left > kMaxBlockBytes) return false;
  header.raw_size = static_cast<std::uint32_t>(raw_left);
  header.coded_size = static_cast<std::uint32_t>(coded_left);
  return true;
}

}  // namespace

std::size_t parameter_bytes(Method method) {
  switch (method) {
    case Method::kLzmaDelta:
    case Method::kZstdDictionary:
    case Method::kZpaq: return 1;
    case Method::kPpmd:
    case Method::kInflated:
    case Method::kRecoded: return 2;
    default: return 0;
  }
}

bool takes_history(Method method) { return method == Method::kZstd || method == Method::kLzma; }

bool read_payload_header(const std::byte* payload, std::size_t payload_bytes, FormatVersion& version,
                         std::size_t& first_block) {
  if (payload_bytes == 0) return false;
  const auto first = static_cast<std::uint8_t>(payload[0]);
  // A compact payload has no tag, so its mark is tested before the tag and version.
  if ((first & kCompactMask) == kCompactMark) {
    version = FormatVersion::kCompact;
    first_block = 0;
    return true;
  }
  if (payload_bytes < kPayloadHeaderBytes || first != kFormatTag) return false;
  const auto number = static_cast<std::uint8_t>(payload[1]);
  if (number != kFirstVersion && number != kFormatVersion) return false;
  version = number == kFirstVersion ? FormatVersion::kVersion1 : FormatVersion::kVersion2;
  first_block = kPayloadHeaderBytes;
  return true;
}

void write_payload_header(std::byte* out) {
  out[0] = static_cast<std::byte>(kFormatTag);
  out[1] = static_cast<std::byte>(kFormatVersion);
}

std::size_t compact_header_bytes(const BlockHeader& header) {
  // A compact kPpmd header, for example, is 1 + 2 + 4 = 7 bytes.
  return 1 + parameter_bytes(header.method) + kChecksumBytes;
}

std::size_t write_compact_header(const BlockHeader& header, std::byte* out) {
  out[0] = static_cast<std::byte>(kCompactMark | static_cast<std::uint8_t>(header.method));
  std::size_t at = 1 + write_parameters(header, out + 1);
  store_u32(out + at, header.checksum);
  return at + kChecksumBytes;
}

std::size_t block_header_bytes(const BlockHeader& header) {
  // A non-final kZstd header with history is 1 + 0 + 4 + 8 + 4 = 17 bytes, and a final kStored
  // header is 5.
  return 1 + parameter_bytes(header.method) + (header.history_bytes > 0 ? kHistoryFieldBytes : 0) +
         (header.final ? 0 : kSizesBytes) + kChecksumBytes;
}

std::size_t write_block_header(const BlockHeader& header, std::byte* out) {
  std::size_t at = 0;
  out[at++] = static_cast<std::byte>(static_cast<std::uint8_t>(header.method) | (header.final ? kFinalMark : 0) |
                                     (header.history_bytes > 0 ? kHistoryMark : 0));
  at += write_parameters(header, out + at);
  if (header.history_bytes > 0) {
    store_u32(out + at, header.history_bytes);
    at += kHistoryFieldBytes;
  }
  if (!header.final) {
    store_u32(out + at, header.raw_size);
    store_u32(out + at + 4, header.coded_size);
    at += kSizesBytes;
  }
  store_u32(out + at, header.checksum);
  return at + kChecksumBytes;
}

std::size_t read_block_header(const std::byte* in, std::size_t available, std::size_t raw_left, FormatVersion version,
                              BlockHeader& header) {
  // Compact payloads have no separate block headers and go through read_compact_header instead.
  if (available < 1 || version == FormatVersion::kCompact) return 0;
  const auto kind = static_cast<std::uint8_t>(in[0]);
  const bool first_version = version == FormatVersion::kVersion1;
  // Which bits are reserved depends on the version. In version 1, bit 5 falls within the reserved
  // bits, so a history mark there is already rejected.
  if ((kind & (first_version ? kFirstVersionReservedBits : kReservedBits)) != 0) return 0;
  const auto method = static_cast<std::uint8_t>(kind & (first_version ? kFirstVersionMethodMask : kMethodMask));
  if (!known_in(version, method)) return 0;
  header.method = static_cast<Method>(method);
  header.final = (kind & kFinalMark) != 0;
  const bool has_history = !first_version && (kind & kHistoryMark) != 0;
  // Only kZstd and kLzma may carry history.
  if (has_history && !takes_history(header.method)) return 0;

  // The full length is derived from the kind alone and checked against `available` before any
  // later field is loaded.
  const std::size_t fixed = 1 + parameter_bytes(header.method) + (has_history ? kHistoryFieldBytes : 0);
  const std::size_t length = fixed + (header.final ? 0 : kSizesBytes) + kChecksumBytes;
  if (available < length) return 0;
  std::size_t at = 1 + read_parameters(in + 1, header);
  header.history_bytes = 0;
  if (has_history) {
    header.history_bytes = load_u32(in + at);
    at += kHistoryFieldBytes;
    // A set history mark with a zero count is rejected, as is a count above kMaxHistoryBytes.
    if (header.history_bytes == 0 || header.history_bytes > kMaxHistoryBytes) return 0;
  }
  if (header.final) {
    if (!take_the_rest(raw_left, available - length, header)) return 0;
  } else {
    header.raw_size = load_u32(in + at);
    header.coded_size = load_u32(in + at + 4);
    at += kSizesBytes;
    if (header.raw_size > raw_left || header.coded_size > available - length) return 0;
  }
  header.checksum = load_u32(in + at);
  return length;
}

std::size_t read_compact_header(const std::byte* in, std::size_t available, std::size_t raw_bytes,
                                BlockHeader& header) {
  if (available < 1) return 0;
  const auto first = static_cast<std::uint8_t>(in[0]);
  if ((first & kCompactMask) != kCompactMark) return 0;
  // The method is the low five bits below the compact mark.
  const auto method = static_cast<std::uint8_t>(first & ~kCompactMask);
  if (!known_in(FormatVersion::kCompact, method)) return 0;
  header.method = static_cast<Method>(method);
  header.final = true;
  header.history_bytes = 0;
  const std::size_t length = compact_header_bytes(header);
  if (available < length) return 0;
  const std::size_t at = 1 + read_parameters(in + 1, header);
  // The one block restores the whole raw length and takes every payload byte after its header.
  if (!take_the_rest(raw_bytes, available - length, header)) return 0;
  header.checksum = load_u32(in + at);
  return length;
}

std::uint32_t checksum_of(const std::byte* data, std::size_t bytes, std::uint64_t raw_offset) {
  return static_cast<std::uint32_t>(XXH3_64bits_withSeed(data, bytes, raw_offset));
}

}  // namespace lzcodec
