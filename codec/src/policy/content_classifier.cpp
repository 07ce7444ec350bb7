/*
 * Sorts a stretch of bytes into a content class by cheap measures tried in a fixed order: order-0
 * entropy, then the share of text bytes, then the density of near x86 calls, then a repeating
 * record stride, with binary as the fallback. The first test that passes decides the class. Every
 * threshold comes from the caller's ClassifierThresholds, so the same bytes and thresholds always
 * give the same look.
 */
#include "content_classifier.h"

#include <array>
#include <cmath>

namespace lzcodec {
namespace {

using ByteCounts = std::array<std::size_t, 256>;

ByteCounts count_bytes(InBytes data) {
  ByteCounts counts{};
  for (const std::byte value : data) ++counts[std::to_integer<std::uint8_t>(value)];
  return counts;
}

double entropy_of(const ByteCounts& counts, std::size_t total) {
  double bits = 0;
  for (const std::size_t count : counts) {
    // Absent values are skipped because log2(0) is minus infinity, and 0 times that would make the
    // sum NaN; two values at half each give 1 bit.
    if (count == 0) continue;
    const double share = static_cast<double>(count) / static_cast<double>(total);
    bits -= share * std::log2(share);
  }
  return bits;
}

// Bytes that text is made of: printable ASCII, white space, and whole UTF-8 sequences.
std::size_t text_bytes(InBytes data) {
  std::size_t text = 0;
  for (std::size_t i = 0; i < data.size();) {
    const auto lead = std::to_integer<std::uint8_t>(data[i]);
    if ((lead >= 0x20 && lead < 0x7F) || lead == '\n' || lead == '\r' || lead == '\t' || lead == '\f') {
      ++text;
      ++i;
      continue;
    }
    // C2–DF lead a 2-byte sequence, E0–EF a 3-byte one and F0–F4 a 4-byte one; any other non-ASCII
    // byte, a stray continuation byte included, has length 0 and counts as non-text.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4                                ? 4
                                                                                             : 0;
    std::size_t continued = 1;
    while (length > 0 && continued < length && i + continued < data.size() &&
           (std::to_integer<std::uint8_t>(data[i + continued]) & 0xC0) == 0x80) {
      ++continued;
    }
    if (length > 0 && continued == length) text += length;
    // A broken sequence counts nothing and moves on by one byte, so C3 41 adds 0 for C3 and then 1
    // for the ASCII 41.
    i += length > 0 && continued == length ? length : 1;
  }
  return text;
}

// x86 code is dense in calls (E8, then a 32-bit displacement); most calls reach code near them,
// so the displacement's high byte is 00 or FF. Text has few E8 bytes, and compressed data has
// them at random, followed by any byte: the second test tells it from code.
std::size_t near_calls(InBytes data) {
  constexpr std::size_t kDisplacementHigh = 4;
  std::size_t calls = 0;
  // The bound keeps the displacement's high byte inside the data, so an E8 in the last four bytes
  // is not counted.
  for (std::size_t i = 0; i + kDisplacementHigh < data.size(); ++i) {
    if (data[i] != std::byte{0xE8}) continue;
    const std::byte high = data[i + kDisplacementHigh];
    if (high == std::byte{0x00} || high == std::byte{0xFF}) ++calls;
  }
  return calls;
}

std::uint8_t record_stride(InBytes data, const ClassifierThresholds& thresholds) {
  const std::size_t sample = std::min(data.size(), thresholds.stride_sample_bytes);
  // With 64 or fewer sampled bytes there is no stride to find.
  if (sample <= 2 * kMaxStride) return 0;
  const auto matches = [&](std::size_t distance) {
    std::size_t equal = 0;
    // Comparison starts at kMaxStride so that every stride tried has an earlier byte to compare
    // with.
    for (std::size_t i = kMaxStride; i < sample; ++i) equal += data[i] == data[i - distance] ? 1 : 0;
    return static_cast<double>(equal) / static_cast<double>(sample - kMaxStride);
  };
  const auto& strides = thresholds.strides;
  std::array<double, kStrideCount> shares{};
  double best = 0;
  for (std::size_t k = 0; k < strides.size(); ++k) {
    shares[k] = matches(strides[k]);
    best = std::max(best, shares[k]);
  }
  const double neighbor = matches(1);
  // The best share must reach the floor and also beat the previous-byte share by the gain, so that
  // runs of one repeated byte do not pass as records.
  if (best < thresholds.stride_match_share || best < neighbor * thresholds.stride_gain_over_neighbor) return 0;
  for (std::size_t k = 0; k < strides.size(); ++k) {
    // Multiples of a record size match about as well as the size itself, so records of 4 bytes
    // score alike at 4 and 8, and 4 is returned.
    if (shares[k] >= best * thresholds.stride_near_best) return strides[k];
  }
  return 0;
}

}  // namespace

double byte_entropy(InBytes data) { return data.empty() ? 0 : entropy_of(count_bytes(data), data.size()); }

ContentLook classify(InBytes data, const ClassifierThresholds& thresholds) {
  if (data.empty()) return {};
  // Entropy is tested first, so random data does not reach the call test.
  if (byte_entropy(data) >= thresholds.incompressible_entropy) return {ContentClass::kIncompressible, 0};
  if (static_cast<double>(text_bytes(data)) >= thresholds.text_share * static_cast<double>(data.size())) {
    return {ContentClass::kText, 0};
  }
  // With bytes_per_call at 200, a 1000-byte block needs 5 near calls to count as code.
  if (near_calls(data) * thresholds.bytes_per_call >= data.size()) return {ContentClass::kCode, 0};
  if (const std::uint8_t stride = record_stride(data, thresholds); stride != 0) {
    return {ContentClass::kStrided, stride};
  }
  return {ContentClass::kBinary, 0};
}

}  // namespace lzcodec
