// One block's trials: each of its candidates codes it, and the result of least cost (its size, and
// what its decoding time is worth: result_cost) wins, ties going to the earlier candidate. Where the policy finds it worth it (worth_sampling), the candidates first
// code a sample of the block, and only those whose sample came near the best (candidates_near_best)
// go on to code the whole block: two rounds of trials, the second once the first is all done.
//
// The trials themselves (encode_block) are its owner's to run, on any thread: this record only
// says which trial comes next and keeps what the finished ones made. Its owner serialises the
// calls.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "candidates.h"
#include "status.h"

namespace lzcodec {

class BlockTrials {
 public:
  // What one trial codes, and with what.
  struct Trial {
    Candidate candidate;
    InBytes input;
    InBytes history;
  };

  BlockTrials() = default;
  // The trials of `candidates` on `raw`, whose coders may start from `history`. Takes the block's
  // sample and measures its far repeats where the block is sampled: the slow part of setting up a
  // block, which its owner runs without holding its lock.
  BlockTrials(const CandidateList& candidates, InBytes raw, InBytes history);

  // Whether a trial of the current round is still to start, and which one start() starts.
  bool has_next() const { return started_ < candidates_.count; }
  Trial next() const;
  // Starts the next trial; returns its number, for finish().
  std::size_t start();
  // Records trial `trial` of the current round, which made `written` bytes in `coded`, or 0 for no
  // usable result. The last trial of the sample round opens the round on the whole block.
  void finish(std::size_t trial, std::size_t written, std::unique_ptr<std::byte[]> coded);

  // Every trial of every round has finished.
  bool done() const { return !sampling_ && started_ == candidates_.count && running_ == 0; }
  // Once done: the candidate whose result won, and that result; null when no result cost less
  // than storing the block.
  const Candidate* winner() const { return best_size_ > 0 ? &candidates_.items[best_trial_] : nullptr; }
  InBytes best() const { return {best_.get(), best_size_}; }

 private:
  void finish_sample_round();

  CandidateList candidates_;
  InBytes raw_;
  InBytes history_;
  bool sampling_ = false;
  std::vector<std::byte> sample_;
  std::array<std::size_t, kMaxCandidates> sample_sizes_{};
  double far_gain_ = 1.0;
  std::size_t started_ = 0;
  std::size_t running_ = 0;
  std::unique_ptr<std::byte[]> best_;
  std::size_t best_size_ = 0;  // 0: nothing shrank the block yet
  double best_cost_ = 0;
  std::size_t best_trial_ = 0;
};

}  // namespace lzcodec
