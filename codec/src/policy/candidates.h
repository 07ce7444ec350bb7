// A candidate: one way to code a block, a method at one of our levels with its parameter bytes.
// Auto's table names candidates before a block is known; candidates_for (auto_policy.h) fits the
// parameters that depend on the block (PPMd's model memory, the delta filter's distance) to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format.h"

namespace lzcodec {

struct Candidate {
  Method method = Method::kStored;
  int level = 0;  // 0 to kStrongestLevel: what it means to the method's library is codec_table.h's
  std::array<std::uint8_t, kMaxParameterBytes> parameters{};
};

inline constexpr std::size_t kMaxCandidates = 6;

// Candidates in the order they are preferred: of results of the same cost, the earlier wins.
struct CandidateList {
  std::array<Candidate, kMaxCandidates> items{};
  std::size_t count = 0;
  // What a nanosecond of decoding on one thread is worth, in coded bytes: a result costs its size
  // plus its decoding time at this rate (result_cost, auto_policy.h). 0: only the size counts.
  double bytes_per_decoding_ns = 0;
  void add(Candidate candidate) { items[count++] = candidate; }
};

}  // namespace lzcodec
