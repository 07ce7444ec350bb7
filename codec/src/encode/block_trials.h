// One block's trials: each of its candidates codes it, and the result of least cost (its size, and
// what its decoding time is worth: result_cost) wins, ties going to the earlier candidate. Where
// the policy finds it worth it (worth_sampling), the candidates first code a sample of the block,
// and only those whose sample came near the best (candidates_near_best) go on to code the whole
// block: two rounds of trials, the second once the first is all done. A block that is a whole
// input may then be coded as two halves instead (worth_halving), each a block of its own that its
// candidates code apart, so that two cores restore it at once.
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
  // A block is coded whole, or as this many halves at most.
  static constexpr std::size_t kMaxPieces = 2;

  // What one trial codes, and with what.
  struct Trial {
    Candidate candidate;
    InBytes input;
    InBytes history;
  };

  BlockTrials() = default;
  // The trials of `candidates` on `raw`, whose coders may start from `history`; `whole_input` says
  // that the block is all its payload holds, and so may be halved. Takes the block's sample and
  // measures its far repeats, and what halving it would lose, where the block is sampled: the slow
  // part of setting up a block, which its owner runs without holding its lock.
  BlockTrials(const CandidateList& candidates, InBytes raw, InBytes history, bool whole_input = false);

  // Whether the block may yet be halved, once its sample has spoken: its owner then takes each
  // half's checksum before any trial runs.
  bool may_halve() const { return may_halve_; }
  // Where the block is cut, once halved: the first half's size.
  std::size_t half_bytes() const { return raw_.size() / 2; }

  // Whether a trial of the current round is still to start, and which one start() starts.
  bool has_next() const { return started_ < trial_count(); }
  Trial next() const;
  // Starts the next trial; returns its number, for finish().
  std::size_t start();
  // Records trial `trial` of the current round, which made `written` bytes in `coded`, or 0 for no
  // usable result. The last trial of the sample round opens the round on the whole block.
  void finish(std::size_t trial, std::size_t written, std::unique_ptr<std::byte[]> coded);

  // Every trial of every round has finished.
  bool done() const { return !sampling_ && started_ == trial_count() && running_ == 0; }
  // Once done: how many blocks the block became (1, or 2 where halved), each piece's raw bytes,
  // the candidate whose result won it, and that result; null when no result cost less than
  // storing the piece.
  std::size_t pieces() const { return pieces_; }
  InBytes piece(std::size_t index) const;
  const Candidate* winner(std::size_t index) const {
    return best_[index].size > 0 ? &candidates_.items[best_[index].trial] : nullptr;
  }
  InBytes best(std::size_t index) const { return {best_[index].coded.get(), best_[index].size}; }

 private:
  struct Best {
    std::unique_ptr<std::byte[]> coded;
    std::size_t size = 0;  // 0: nothing shrank the piece yet
    double cost = 0;
    std::size_t trial = 0;  // the winning candidate's index
  };

  std::size_t trial_count() const { return sampling_ ? candidates_.count : candidates_.count * pieces_; }
  void finish_sample_round();

  CandidateList candidates_;
  InBytes raw_;
  InBytes history_;
  bool sampling_ = false;
  bool may_halve_ = false;
  std::vector<std::byte> sample_;
  std::array<std::size_t, kMaxCandidates> sample_sizes_{};
  double far_gain_ = 1.0;
  double halving_loss_ = 0;
  std::size_t pieces_ = 1;
  std::size_t started_ = 0;
  std::size_t running_ = 0;
  std::array<Best, kMaxPieces> best_{};
};

}  // namespace lzcodec
