// What a stretch of raw data looks like, found from measures that cost a small fraction of coding
// it: its byte entropy, how much of it is text, how dense it is in x86 calls, and whether it
// repeats with a fixed stride, as tables of fixed-size records do. Auto codes each kind of data
// with the coders its policy names for that kind (auto_policy.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "status.h"

namespace lzcodec {

enum class ContentClass : std::uint8_t {
  kIncompressible,  // bytes spread evenly over every value: compressed or encrypted data
  kText,            // printable characters and white space, in any ASCII-based encoding
  kCode,            // x86 machine code: near calls everywhere
  kStrided,         // records of a fixed size: a byte resembles the one a stride before it
  kBinary,          // anything else
};

struct ContentLook {
  ContentClass content = ContentClass::kBinary;
  std::uint8_t stride = 0;  // for kStrided: the record size in bytes, 2 to kMaxStride
};

inline constexpr std::size_t kMaxStride = 32;
inline constexpr std::size_t kStrideCount = 9;

// Where the classes part. Auto's policy holds the one set it uses (auto_policy.cpp).
struct ClassifierThresholds {
  double incompressible_entropy;     // bits per byte, at or above which nothing but long matches helps
  double text_share;                 // share of text bytes (printable, white space, UTF-8) for text
  std::size_t bytes_per_call;        // at most this many bytes per near call for x86 code
  double stride_match_share;         // share of bytes equal to the one a stride before, for records
  double stride_gain_over_neighbor;  // how far that share must beat the previous byte's
  std::array<std::uint8_t, kStrideCount> strides;  // record sizes tried, smallest first, to kMaxStride
  double stride_near_best;           // the smallest stride whose share is this close to the best wins
  std::size_t stride_sample_bytes;   // the leading bytes looked at for a stride
};

// How `data` looks. Deterministic: the same bytes always look the same.
ContentLook classify(InBytes data, const ClassifierThresholds& thresholds);

// Order-0 entropy of `data` in bits per byte.
double byte_entropy(InBytes data);

}  // namespace lzcodec
