#include "block_trials.h"

#include <algorithm>

#include "auto_policy.h"

namespace lzcodec {

BlockTrials::BlockTrials(const CandidateList& candidates, InBytes raw, InBytes history, bool whole_input)
    : candidates_(candidates), raw_(raw), history_(history), sampling_(worth_sampling(candidates, raw)) {
  if (!sampling_) return;
  sample_ = take_sample(raw);
  // A whole input has no history; the halves start from nothing either.
  may_halve_ = whole_input && history.empty() && candidates.bytes_per_decoding_ns > 0;
  const QuickMeasures measures = quick_measures(raw, may_halve_);
  far_gain_ = measures.far_gain;
  halving_loss_ = measures.halving_loss;
}

InBytes BlockTrials::piece(std::size_t index) const {
  if (pieces_ == 1) return raw_;
  return index == 0 ? raw_.first(half_bytes()) : raw_.subspan(half_bytes());
}

BlockTrials::Trial BlockTrials::next() const {
  const Candidate& candidate = candidates_.items[started_ % candidates_.count];
  // A sample is slices from all over the block: there is no history before it.
  if (sampling_) return {candidate, InBytes(sample_), {}};
  // Piece by piece, each piece's candidates in order: with one candidate, the halves are coded
  // side by side.
  return {candidate, piece(started_ / candidates_.count), pieces_ == 1 ? history_ : InBytes{}};
}

std::size_t BlockTrials::start() {
  ++running_;
  return started_++;
}

void BlockTrials::finish(std::size_t trial, std::size_t written, std::unique_ptr<std::byte[]> coded) {
  --running_;
  if (sampling_) {
    sample_sizes_[trial] = written > 0 ? written : sample_.size();
    if (started_ == candidates_.count && running_ == 0) finish_sample_round();
    return;
  }
  if (written == 0) return;
  const std::size_t candidate = trial % candidates_.count;
  const InBytes raw = piece(trial / candidates_.count);
  Best& best = best_[trial / candidates_.count];
  const double cost = result_cost(candidates_, candidates_.items[candidate], raw.size(), InBytes(coded.get(), written));
  // Storing the piece is always a choice: a result that costs more, its decoding time counted,
  // gains nothing however much it shrank the piece.
  if (cost >= result_cost(candidates_, Candidate{}, raw.size(), raw)) return;
  if (best.size == 0 || cost < best.cost || (cost == best.cost && candidate < best.trial)) {
    best = {std::move(coded), written, cost, candidate};
  }
}

// The sample has spoken: the candidates near the best code the whole block, or its halves.
void BlockTrials::finish_sample_round() {
  const auto sizes_end = sample_sizes_.begin() + static_cast<std::ptrdiff_t>(candidates_.count);
  const std::size_t fewest = *std::min_element(sample_sizes_.begin(), sizes_end);
  const double expected_bytes = static_cast<double>(fewest) * static_cast<double>(raw_.size()) /
                                static_cast<double>(sample_.size());
  candidates_ = candidates_near_best(candidates_, sample_.size(), sample_sizes_, far_gain_);
  if (may_halve_ && worth_halving(candidates_, raw_.size(), expected_bytes, halving_loss_)) pieces_ = 2;
  sample_ = {};
  started_ = 0;
  sampling_ = false;
}

}  // namespace lzcodec
