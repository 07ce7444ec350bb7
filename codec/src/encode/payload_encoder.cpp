#include "payload_encoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "auto_policy.h"
#include "block_planner.h"
#include "format.h"
#include "method_encoder.h"
#include "page_hints.h"
#include "scheduler.h"

namespace lzcodec {
namespace {

// Where a block is on its way from the plan to the payload.
enum class BlockState {
  kFree,       // the slot holds no block
  kSettingUp,  // a thread takes its checksum, its candidates and its sample
  kSampling,   // its candidates run on its sample
  kTrials,     // its candidates run on the whole block
  kCoded,      // every trial is done; it waits for the blocks before it to be placed
  kCopying,    // its place in the payload is taken, and a thread copies it there
};

// One block in flight: its candidates, its trials, and the best result so far.
struct BlockInFlight {
  BlockState state = BlockState::kFree;
  std::size_t index = 0;
  PlannedBlock plan;
  std::uint32_t checksum = 0;
  CandidateList candidates;
  std::size_t trials_started = 0;
  std::size_t trials_running = 0;
  std::vector<std::byte> sample;
  std::array<std::size_t, kMaxCandidates> sample_sizes{};
  double far_gain = 1.0;
  std::unique_ptr<std::byte[]> best;
  std::size_t best_size = 0;  // 0: nothing shrank the block yet
  std::size_t best_trial = 0;
};

// Codes blocks on several threads. A block's trials (one per candidate) are tasks of their own,
// so that even a single block keeps every thread busy when it has several candidates. Blocks are
// placed in order as soon as all their trials are done, and no work starts on a block more than
// kWindowPerThread blocks per thread ahead of the next one to place, which bounds memory. A
// placed block is copied into the payload with the lock released, so that copies and checks run
// beside other work.
class BlockPipeline {
 public:
  // Places the blocks from `payload_start` in `out`, which holds `capacity` bytes. `first` is the
  // plan's first block, taken already to choose the payload's layout.
  BlockPipeline(Codec codec, int level, InBytes raw, BlockPlanner& planner, std::optional<PlannedBlock> first,
                std::byte* out, std::size_t payload_start, std::size_t capacity, unsigned threads)
      : codec_(codec),
        level_(level),
        raw_(raw),
        planner_(planner),
        first_(first),
        out_(out),
        capacity_(capacity),
        compact_(payload_start == 0),
        window_(kWindowPerThread * threads),
        memory_budget_(trial_memory_budget(codec)),
        in_flight_(window_),
        out_position_(payload_start) {}

  // Runs tasks until every block is placed and copied, or the run failed.
  void work() {
    try {
      while (run_next_task()) {
      }
    } catch (...) {
      fail();
    }
  }

  // The payload's length, or -1 when it did not fit, memory ran out or the input changed.
  std::int64_t result() const { return failed_ ? -1 : static_cast<std::int64_t>(out_position_); }

 private:
  static constexpr std::size_t kWindowPerThread = 2;

  BlockInFlight& slot(std::size_t index) { return in_flight_[index % window_]; }

  void fail() {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

  bool finished() const { return planned_all_ && next_to_place_ == planned_count_ && copying_ == 0; }

  // Takes the earliest work in the window: planning and setting up the next block, one of a
  // block's trials, or placing the next block.
  bool run_next_task() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (failed_ || finished()) return false;
      const std::size_t window_end = next_to_place_ + window_;
      for (std::size_t index = next_to_place_; index < window_end; ++index) {
        if (index == planned_count_) {
          if (planned_all_ || slot(index).state != BlockState::kFree) break;
          set_up_block(lock, index);
          return true;
        }
        BlockInFlight& block = slot(index);
        const bool trials = block.state == BlockState::kSampling || block.state == BlockState::kTrials;
        if (trials && block.trials_started < block.candidates.count) {
          const Trial next = trial_for(block, block.trials_started);
          const std::size_t memory = memory_of(next);
          // Too much beside the trials running now: later blocks' work may fit meanwhile.
          if (running_memory_ > 0 && running_memory_ + memory > memory_budget_) continue;
          run_trial(lock, block, next, memory);
          return true;
        }
        if (index == next_to_place_ && block.state == BlockState::kCoded) {
          place_block(lock, block);
          return true;
        }
      }
      changed_.wait(lock);
    }
  }

  // Plans the next block (in order, so under the lock), then finds its checksum and candidates,
  // which may look at its bytes, with the lock released.
  void set_up_block(std::unique_lock<std::mutex>& lock, std::size_t index) {
    PlannedBlock plan;
    if (first_.has_value()) {
      plan = *first_;
      first_.reset();
    } else if (!planner_.next(plan)) {
      planned_all_ = true;
      changed_.notify_all();
      return;
    }
    ++planned_count_;
    if (plan.offset + plan.size == raw_.size()) planned_all_ = true;
    BlockInFlight& block = slot(index);
    block = BlockInFlight{};
    block.state = BlockState::kSettingUp;
    block.index = index;
    block.plan = plan;
    lock.unlock();

    const InBytes raw = raw_.subspan(plan.offset, plan.size);
    prepare_for_reading(raw);
    const std::uint32_t checksum = checksum_of(raw.data(), raw.size(), plan.offset);
    // A block of one byte cannot shrink; storing it is the only choice.
    const CandidateList candidates = raw.size() < 2 ? CandidateList{} : candidates_for(codec_, level_, plan.look, raw.size());
    const bool sampling = worth_sampling(candidates, raw);
    std::vector<std::byte> sample = sampling ? take_sample(raw) : std::vector<std::byte>{};
    const double far_gain = sampling ? quick_far_gain(raw) : 1.0;

    lock.lock();
    block.checksum = checksum;
    block.candidates = candidates;
    block.sample = std::move(sample);
    block.far_gain = far_gain;
    block.state = candidates.count == 0 ? BlockState::kCoded : sampling ? BlockState::kSampling : BlockState::kTrials;
    changed_.notify_all();
  }

  // What one of a block's trials codes, and with what.
  struct Trial {
    Candidate candidate;
    InBytes input;
    InBytes history;
  };

  Trial trial_for(const BlockInFlight& block, std::size_t trial) const {
    if (block.state == BlockState::kSampling) {
      // A sample is slices from all over the block: there is no history before it.
      const InBytes sample(block.sample);
      return {for_sample(block.candidates.items[trial], sample.size()), sample, {}};
    }
    return {block.candidates.items[trial], raw_.subspan(block.plan.offset, block.plan.size),
            raw_.subspan(block.plan.offset - block.plan.history, block.plan.history)};
  }

  static std::size_t memory_of(const Trial& trial) {
    return encoder_memory_bytes(trial.candidate, trial.input.size(), trial.history.size());
  }

  void run_trial(std::unique_lock<std::mutex>& lock, BlockInFlight& block, const Trial& next, std::size_t memory) {
    const std::size_t trial = block.trials_started++;
    ++block.trials_running;
    running_memory_ += memory;
    const bool sampling = block.state == BlockState::kSampling;
    const auto [candidate, input, history] = next;
    const std::size_t index = block.index;
    lock.unlock();

    std::unique_ptr<std::byte[]> coded(new std::byte[input.size() - 1]);
    const std::size_t written = encode_block(candidate, input, history, OutBytes(coded.get(), input.size() - 1));

    lock.lock();
    running_memory_ -= memory;
    BlockInFlight& done = slot(index);
    --done.trials_running;
    if (sampling) {
      done.sample_sizes[trial] = written > 0 ? written : input.size();
      if (done.trials_started == done.candidates.count && done.trials_running == 0) finish_sampling(done);
    } else {
      if (written > 0 && (done.best_size == 0 || written < done.best_size ||
                          (written == done.best_size && trial < done.best_trial))) {
        done.best = std::move(coded);
        done.best_size = written;
        done.best_trial = trial;
      }
      if (done.trials_started == done.candidates.count && done.trials_running == 0) done.state = BlockState::kCoded;
    }
    changed_.notify_all();
  }

  // The sample has spoken: the close candidates code the whole block.
  static void finish_sampling(BlockInFlight& block) {
    block.candidates = candidates_near_best(block.candidates, block.sample_sizes, block.far_gain);
    block.sample = {};
    block.trials_started = 0;
    block.state = BlockState::kTrials;
  }

  // Takes the block's place in the payload under the lock, then writes it there with the lock
  // released. The block's checksum was taken before it was coded. Another process may rewrite the
  // input meanwhile: then the checksum and the coded bytes could tell of different data, and the
  // payload would never restore. Taken again of what the block now holds (the copy itself, for a
  // stored block), a change shows, and the run fails rather than write such a payload.
  void place_block(std::unique_lock<std::mutex>& lock, BlockInFlight& block) {
    const PlannedBlock& plan = block.plan;
    const InBytes raw = raw_.subspan(plan.offset, plan.size);
    BlockHeader header;
    header.raw_size = static_cast<std::uint32_t>(plan.size);
    header.checksum = block.checksum;
    header.final = plan.offset + plan.size == raw_.size();
    const bool coded = block.best_size > 0;
    const InBytes data = coded ? InBytes(block.best.get(), block.best_size) : raw;
    header.coded_size = static_cast<std::uint32_t>(data.size());
    if (coded) {
      const Candidate& winner = block.candidates.items[block.best_trial];
      header.method = winner.method;
      header.parameters = winner.parameters;
      if (takes_history(winner.method)) header.history_bytes = static_cast<std::uint32_t>(plan.history);
    }
    const std::size_t header_bytes = compact_ ? compact_header_bytes(header) : block_header_bytes(header);
    if (header_bytes + data.size() > capacity_ - out_position_) {
      failed_ = true;
      changed_.notify_all();
      return;
    }
    std::byte* const at = out_ + out_position_;
    out_position_ += header_bytes + data.size();
    ++next_to_place_;
    ++copying_;
    block.state = BlockState::kCopying;
    lock.unlock();

    prepare_for_writing(OutBytes(at, header_bytes + data.size()));
    if (compact_) {
      write_compact_header(header, at);
    } else {
      write_block_header(header, at);
    }
    std::memcpy(at + header_bytes, data.data(), data.size());
    const InBytes now = coded ? raw : InBytes(at + header_bytes, data.size());
    const bool unchanged = checksum_of(now.data(), now.size(), plan.offset) == header.checksum;

    lock.lock();
    --copying_;
    if (!unchanged) failed_ = true;
    block = BlockInFlight{};
    changed_.notify_all();
  }

  const Codec codec_;
  const int level_;
  const InBytes raw_;
  BlockPlanner& planner_;
  std::optional<PlannedBlock> first_;
  std::byte* const out_;
  const std::size_t capacity_;
  const bool compact_;
  const std::size_t window_;
  const std::size_t memory_budget_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BlockInFlight> in_flight_;
  std::size_t out_position_;
  std::size_t planned_count_ = 0;
  bool planned_all_ = false;
  std::size_t next_to_place_ = 0;
  std::size_t copying_ = 0;
  std::size_t running_memory_ = 0;  // what the running trials' coders take, about
  bool failed_ = false;
};

}  // namespace

std::int64_t compress_payload(Codec codec, int level, InBytes raw, std::byte* out, std::size_t capacity,
                              const LZCodecOptions& options) {
  const BlockLayout layout = block_layout_for(codec, level, static_cast<std::size_t>(options.block_size));
  BlockPlanner planner(raw, layout, auto_look());
  PlannedBlock first;
  const bool any = planner.next(first);
  // A payload of one block is compact and has no header of its own.
  const bool compact = any && first.size == raw.size();
  const std::size_t payload_start = compact ? 0 : kPayloadHeaderBytes;
  if (capacity < payload_start) return -1;
  if (!compact) write_payload_header(out);
  if (!any) return static_cast<std::int64_t>(payload_start);

  // Auto tries several candidates per block, each a task of its own.
  const std::size_t blocks = raw.size() / std::max<std::size_t>(layout.block_bytes, 1) + 1;
  const std::size_t tasks = blocks * (codec == Codec::kAuto ? kMaxCandidates : 1);
  const unsigned threads = thread_count_for(options.thread_count, tasks);
  BlockPipeline pipeline(codec, level, raw, planner, first, out, payload_start, capacity, threads);
  run_on_threads(threads, [&pipeline] { pipeline.work(); });
  return pipeline.result();
}

}  // namespace lzcodec
