#include "deflate_streams.h"

#include <new>

#include "little_endian.h"

namespace lzcodec {
namespace {

// The settings' two bytes: level and memory level, then window bits and strategy, four bits each.
void store_settings(const DeflateSettings& settings, std::byte* out) {
  out[0] = static_cast<std::byte>(settings.level | settings.memory_level << 4);
  out[1] = static_cast<std::byte>(settings.window_bits | static_cast<int>(settings.strategy) << 4);
}

DeflateSettings load_settings(const std::byte* in) {
  const auto first = static_cast<std::uint8_t>(in[0]);
  const auto second = static_cast<std::uint8_t>(in[1]);
  return {first & 0x0F, first >> 4, second & 0x0F, static_cast<DeflateStrategy>(second >> 4)};
}

}  // namespace

bool codes_inflated_blocks(Method inner) {
  switch (inner) {
    case Method::kZstd:
    case Method::kBrotli:
    case Method::kLzma:
    case Method::kBzip3: return true;
    default: return false;
  }
}

std::array<std::uint8_t, kMaxParameterBytes> inflated_parameters(Method inner, std::uint8_t inner_parameter) {
  return {static_cast<std::uint8_t>(inner), inner_parameter};
}

BlockHeader inner_header_of(const BlockHeader& header) {
  BlockHeader inner = header;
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
    store_settings(stream.settings, at + 12);
    store_u32(at + 14, stream.checksum);
    at += kKeptStreamRecordBytes;
  }
}

Status read_kept_streams(InBytes coded, std::size_t raw_bytes, KeptStreams& kept) {
  if (coded.size() < kStreamCountBytes) return Status::kCorrupt;
  const std::size_t count = load_u32(coded.data());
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
    stream.settings = load_settings(at + 12);
    stream.checksum = load_u32(at + 14);
    at += kKeptStreamRecordBytes;
    if (stream.gap > raw_left || stream.deflated_bytes == 0 || stream.deflated_bytes > raw_left - stream.gap) {
      return Status::kCorrupt;
    }
    raw_left -= stream.gap + std::size_t{stream.deflated_bytes};
    if (stream.inflated_bytes > kMaxInflatedPerDeflatedByte * stream.deflated_bytes) return Status::kCorrupt;
    if (!deflate_settings_valid(stream.settings)) return Status::kCorrupt;
    // Each term is below 2^37, and their sum is checked at every step.
    transformed += stream.gap + std::size_t{stream.inflated_bytes};
    if (transformed > kMaxTransformedBytes) return Status::kCorrupt;
  }
  transformed += raw_left;
  if (transformed > kMaxTransformedBytes) return Status::kCorrupt;
  kept.recorded_bytes = kept_streams_bytes(count);
  kept.transformed_bytes = transformed;
  return Status::kOk;
}

}  // namespace lzcodec
