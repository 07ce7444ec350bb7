#include "block_trials.h"

#include "auto_policy.h"

namespace lzcodec {

BlockTrials::BlockTrials(const CandidateList& candidates, InBytes raw, InBytes history)
    : candidates_(candidates), raw_(raw), history_(history), sampling_(worth_sampling(candidates, raw)) {
  if (!sampling_) return;
  sample_ = take_sample(raw);
  far_gain_ = quick_far_gain(raw);
}

BlockTrials::Trial BlockTrials::next() const {
  const Candidate& candidate = candidates_.items[started_];
  if (!sampling_) return {candidate, raw_, history_};
  // A sample is slices from all over the block: there is no history before it.
  return {candidate, InBytes(sample_), {}};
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
  const double cost = result_cost(candidates_, candidates_.items[trial], raw_.size(), InBytes(coded.get(), written));
  // Storing the block is always a choice: a result that costs more, its decoding time counted,
  // gains nothing however much it shrank the block.
  if (cost >= result_cost(candidates_, Candidate{}, raw_.size(), raw_)) return;
  if (best_size_ == 0 || cost < best_cost_ || (cost == best_cost_ && trial < best_trial_)) {
    best_ = std::move(coded);
    best_size_ = written;
    best_cost_ = cost;
    best_trial_ = trial;
  }
}

// The sample has spoken: the candidates near the best code the whole block.
void BlockTrials::finish_sample_round() {
  candidates_ = candidates_near_best(candidates_, sample_.size(), sample_sizes_, far_gain_);
  sample_ = {};
  started_ = 0;
  sampling_ = false;
}

}  // namespace lzcodec
