#include "payload_encoder.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "auto_policy.h"
#include "block_planner.h"
#include "block_trials.h"
#include "format.h"
#include "method_encoder.h"
#include "page_hints.h"
#include "payload_writer.h"
#include "scheduler.h"

namespace lzcodec {
namespace {

// Where a block is on its way from the plan to the payload.
enum class BlockState {
  kFree,       // the slot holds no block
  kSettingUp,  // a thread takes its checksum, its candidates and its sample
  kCoding,     // its trials run
  kCoded,      // every trial is done; it waits for the blocks before it to be placed
  kCopying,    // its place in the payload is taken, and a thread copies it there
};

struct BlockInFlight {
  BlockState state = BlockState::kFree;
  std::size_t index = 0;
  PlannedBlock plan;
  std::uint32_t checksum = 0;
  // Each half's, where the block may be halved (BlockTrials::may_halve).
  std::array<std::uint32_t, BlockTrials::kMaxPieces> half_checksums{};
  BlockTrials trials;
};

// Codes blocks on several threads. A block's trials (one per candidate) are tasks of their own,
// so that even a single block keeps every thread busy when it has several candidates; the trials
// that run at once stay within the codec's memory budget. Blocks are placed in order as soon as
// all their trials are done, and no work starts on a block more than kWindowPerThread blocks per
// thread ahead of the next one to place, which bounds memory. A placed block is copied into the
// payload with the lock released, so that copies and checks run beside other work.
class BlockPipeline {
 public:
  // Places the blocks through `writer`. `first` is the plan's first block, taken already to tell
  // an empty input from others.
  BlockPipeline(Codec codec, int level, InBytes raw, BlockPlanner& planner, const PlannedBlock& first,
                PayloadWriter& writer, unsigned threads)
      : codec_(codec),
        level_(level),
        raw_(raw),
        planner_(planner),
        first_(first),
        writer_(writer),
        window_(kWindowPerThread * threads),
        memory_budget_(trial_memory_budget(codec)),
        coder_memory_limit_(trial_coder_memory_limit(codec)),
        in_flight_(window_) {}

  // Runs tasks until every block is placed and copied, or the run failed.
  void work() {
    try {
      while (run_next_task()) {
      }
    } catch (...) {
      // Only the standard library's allocations and locks can throw here, for want of resources.
      fail(Status::kNoMemory);
    }
  }

  // kOk once every block is placed: the payload then holds writer.size() bytes. Else why the run
  // failed: the payload did not fit, memory ran out, or the input changed.
  Status status() const { return status_; }

 private:
  static constexpr std::size_t kWindowPerThread = 2;

  BlockInFlight& slot(std::size_t index) { return in_flight_[index % window_]; }

  void fail(Status status) {
    const std::lock_guard lock(mutex_);
    fail_locked(status);
  }

  void fail_locked(Status status) {
    if (status_ == Status::kOk) status_ = status;
    changed_.notify_all();
  }

  bool finished() const { return planned_all_ && next_to_place_ == planned_count_ && copying_ == 0; }

  // Takes the earliest work in the window: planning and setting up the next block, one of a
  // block's trials, or placing the next block.
  bool run_next_task() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (status_ != Status::kOk || finished()) return false;
      const std::size_t window_end = next_to_place_ + window_;
      for (std::size_t index = next_to_place_; index < window_end; ++index) {
        if (index == planned_count_) {
          if (planned_all_ || slot(index).state != BlockState::kFree) break;
          set_up_block(lock, index);
          return true;
        }
        BlockInFlight& block = slot(index);
        if (block.state == BlockState::kCoding && block.trials.has_next()) {
          const BlockTrials::Trial next = block.trials.next();
          const std::size_t memory =
              encoder_memory_bytes(next.candidate, next.input.size(), next.history.size(), coder_memory_limit_);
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

  // The next planned block, in order (so under the lock); false once the input is all planned.
  bool plan_next(PlannedBlock& plan) {
    if (first_.has_value()) {
      plan = *first_;
      first_.reset();
    } else if (!planner_.next(plan)) {
      planned_all_ = true;
      changed_.notify_all();
      return false;
    }
    ++planned_count_;
    if (plan.offset + plan.size == raw_.size()) planned_all_ = true;
    return true;
  }

  // Plans the next block, then finds its checksum and readies its trials, which look at its bytes,
  // with the lock released.
  void set_up_block(std::unique_lock<std::mutex>& lock, std::size_t index) {
    PlannedBlock plan;
    if (!plan_next(plan)) return;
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
    BlockTrials trials(candidates, raw, raw_.subspan(plan.offset - plan.history, plan.history), plan.size == raw_.size());
    std::array<std::uint32_t, BlockTrials::kMaxPieces> half_checksums{};
    if (trials.may_halve()) {
      const std::size_t half = trials.half_bytes();
      half_checksums = {checksum_of(raw.data(), half, plan.offset),
                        checksum_of(raw.data() + half, raw.size() - half, plan.offset + half)};
    }

    lock.lock();
    block.checksum = checksum;
    block.half_checksums = half_checksums;
    block.trials = std::move(trials);
    block.state = block.trials.done() ? BlockState::kCoded : BlockState::kCoding;
    changed_.notify_all();
  }

  void run_trial(std::unique_lock<std::mutex>& lock, BlockInFlight& block, const BlockTrials::Trial& trial,
                 std::size_t memory) {
    const std::size_t number = block.trials.start();
    running_memory_ += memory;
    const std::size_t index = block.index;
    lock.unlock();

    // A result must shrink the block, so its buffer is one byte smaller.
    const std::size_t room = trial.input.size() - 1;
    std::unique_ptr<std::byte[]> coded(new std::byte[room]);
    std::size_t written = 0;
    const Status status = encode_block(trial.candidate, trial.input, trial.history, coder_memory_limit_,
                                       OutBytes(coded.get(), room), written);

    lock.lock();
    running_memory_ -= memory;
    if (status == Status::kNoMemory) return fail_locked(status);
    BlockInFlight& done = slot(index);
    done.trials.finish(number, status == Status::kOk ? written : 0, std::move(coded));
    if (done.trials.done()) done.state = BlockState::kCoded;
    changed_.notify_all();
  }

  // Takes the block's place in the payload under the lock, then writes it there with the lock
  // released: one block, or the two that its halves became. The payload's own header is laid down
  // with the first block, once it is known whether that block is all the payload holds. The
  // block's checksum was taken before it was coded. Another process may rewrite the input
  // meanwhile: then the checksum and the coded bytes could tell of different data, and the payload
  // would never restore. Taken again of what the block now holds (the copy itself, for a stored
  // block), a change shows, and the run fails rather than write such a payload.
  void place_block(std::unique_lock<std::mutex>& lock, BlockInFlight& block) {
    const std::size_t pieces = block.trials.pieces();
    const bool last = block.plan.offset + block.plan.size == raw_.size();
    if (next_to_place_ == 0 && writer_.start(last && pieces == 1) != Status::kOk) return fail_locked(Status::kDoesNotFit);
    std::array<PlannedBlock, BlockTrials::kMaxPieces> plans{};
    std::array<BlockHeader, BlockTrials::kMaxPieces> headers{};
    std::array<InBytes, BlockTrials::kMaxPieces> data{};
    std::array<std::byte*, BlockTrials::kMaxPieces> at{};
    for (std::size_t index = 0; index < pieces; ++index) {
      const InBytes raw = block.trials.piece(index);
      plans[index] = block.plan;
      plans[index].offset = block.plan.offset + index * block.trials.half_bytes();
      plans[index].size = raw.size();
      if (pieces > 1) plans[index].history = 0;
      const Candidate* const winner = block.trials.winner(index);
      data[index] = winner != nullptr ? block.trials.best(index) : raw;
      const std::uint32_t checksum = pieces == 1 ? block.checksum : block.half_checksums[index];
      headers[index] = block_header_for(plans[index], checksum, last && index + 1 == pieces, winner, data[index].size());
      at[index] = writer_.take_room(headers[index]);
      if (at[index] == nullptr) return fail_locked(Status::kDoesNotFit);
    }
    ++next_to_place_;
    ++copying_;
    block.state = BlockState::kCopying;
    lock.unlock();

    bool unchanged = true;
    for (std::size_t index = 0; index < pieces; ++index) {
      const InBytes copied = writer_.write(headers[index], data[index], at[index]);
      const InBytes now = block.trials.winner(index) != nullptr ? raw_.subspan(plans[index].offset, plans[index].size) : copied;
      unchanged = unchanged && checksum_of(now.data(), now.size(), plans[index].offset) == headers[index].checksum;
    }

    lock.lock();
    --copying_;
    if (!unchanged) fail_locked(Status::kInputChanged);
    block = BlockInFlight{};
    changed_.notify_all();
  }

  const Codec codec_;
  const int level_;
  const InBytes raw_;
  BlockPlanner& planner_;
  std::optional<PlannedBlock> first_;
  PayloadWriter& writer_;
  const std::size_t window_;
  const std::size_t memory_budget_;
  const std::size_t coder_memory_limit_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BlockInFlight> in_flight_;
  std::size_t planned_count_ = 0;
  bool planned_all_ = false;
  std::size_t next_to_place_ = 0;
  std::size_t copying_ = 0;
  std::size_t running_memory_ = 0;  // what the running trials' coders take, about
  Status status_ = Status::kOk;
};

}  // namespace

Status compress_payload(Codec codec, int level, InBytes raw, OutBytes out, const LZCodecOptions& options,
                        std::size_t& written) {
  const BlockLayout layout = block_layout_for(codec, level, static_cast<std::size_t>(options.block_size));
  BlockPlanner planner(raw, layout, auto_look());
  PlannedBlock first;
  PayloadWriter writer(out);
  if (!planner.next(first)) {
    const Status started = writer.start(false);
    written = writer.size();
    return started;
  }

  // Auto and max try several candidates per block, each a task of its own.
  const std::size_t blocks = raw.size() / std::max<std::size_t>(layout.block_bytes, 1) + 1;
  const std::size_t tasks = blocks * (picks_per_block(codec) ? kMaxCandidates : 1);
  const unsigned threads = thread_count_for(options.thread_count, tasks);
  BlockPipeline pipeline(codec, level, raw, planner, first, writer, threads);
  run_on_threads(threads, [&pipeline] { pipeline.work(); });
  written = writer.size();
  return pipeline.status();
}

}  // namespace lzcodec
