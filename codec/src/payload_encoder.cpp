// Coding a payload: blocks coded on several threads, each with its candidates, and laid out in
// order as soon as each is done.
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "auto_policy.h"
#include "format.h"
#include "method_dispatch.h"
#include "page_hints.h"
#include "payload.h"
#include "scheduler.h"

namespace lzcodec {
namespace {

// One block in flight: its candidates, the trials still running, and the best result so far.
// While `sampling`, the trials code `sample` and only record their sizes.
struct BlockInFlight {
  bool created = false;
  bool set_up = false;
  std::size_t index = 0;
  RawBytes raw;
  std::uint32_t checksum = 0;
  CandidateList candidates;
  std::size_t trials_taken = 0;
  std::size_t trials_left = 0;
  bool sampling = false;
  std::vector<std::byte> sample;
  std::array<std::size_t, kMaxCandidates> sample_sizes{};
  std::unique_ptr<std::byte[]> best;
  std::size_t best_size = 0;  // 0: nothing shrank the block yet
  std::size_t best_trial = 0;
};

// Codes blocks on several threads. A block's trials (one per candidate) are tasks of their own,
// so that even a single block keeps every thread busy when it has several candidates. Blocks are
// placed in order as soon as all their trials are done, and no work starts on a block more than
// kWindowPerThread blocks per thread ahead of the next one to place, which bounds memory.
class BlockCoder {
 public:
  // Places the blocks from `payload_start` in `out`, which holds `capacity` bytes.
  BlockCoder(Codec codec, int level, RawBytes raw, std::size_t block_bytes, std::byte* out, std::size_t payload_start,
             std::size_t capacity, unsigned threads)
      : codec_(codec),
        level_(level),
        raw_(raw),
        block_bytes_(block_bytes),
        block_count_((raw.size() + block_bytes - 1) / block_bytes),
        out_(out),
        capacity_(capacity),
        window_(kWindowPerThread * threads),
        in_flight_(window_),
        out_position_(payload_start) {}

  // Runs tasks until every block is placed or the run failed.
  void work() {
    try {
      while (run_next_task()) {
      }
    } catch (...) {
      fail();
    }
  }

  // The payload's length, or -1 when it did not fit or memory ran out.
  std::int64_t result() const { return failed_ ? -1 : static_cast<std::int64_t>(out_position_); }

 private:
  static constexpr std::size_t kWindowPerThread = 2;

  BlockInFlight& slot(std::size_t index) { return in_flight_[index % window_]; }

  void fail() {
    const std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

  // Takes the earliest work in the window: setting a block up, or one of its trials.
  bool run_next_task() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (failed_ || next_to_place_ >= block_count_) return false;
      const std::size_t window_end = std::min(block_count_, next_to_place_ + window_);
      for (std::size_t index = next_to_place_; index < window_end; ++index) {
        BlockInFlight& block = slot(index);
        if (!block.created) {
          set_up_block(lock, index);
          return true;
        }
        if (block.trials_taken < block.candidates.count) {
          run_trial(lock, block);
          return true;
        }
      }
      changed_.wait(lock);
    }
  }

  void run_trial(std::unique_lock<std::mutex>& lock, BlockInFlight& block) {
    const std::size_t trial = block.trials_taken++;
    const Candidate candidate = block.candidates.items[trial];
    const bool sampling = block.sampling;
    const RawBytes input = sampling ? RawBytes(block.sample) : block.raw;
    const std::size_t index = block.index;
    lock.unlock();

    std::unique_ptr<std::byte[]> coded(new std::byte[input.size() - 1]);
    const std::size_t written = encode_block(candidate, input, {}, OutBytes(coded.get(), input.size() - 1));

    lock.lock();
    BlockInFlight& done = slot(index);
    if (sampling) {
      done.sample_sizes[trial] = written > 0 ? written : input.size();
      if (--done.trials_left == 0) finish_sampling(done);
      changed_.notify_all();
      return;
    }
    if (written > 0 && (done.best_size == 0 || written < done.best_size ||
                        (written == done.best_size && trial < done.best_trial))) {
      done.best = std::move(coded);
      done.best_size = written;
      done.best_trial = trial;
    }
    --done.trials_left;
    place_ready_blocks();
  }

  // The sample has spoken: the close candidates code the whole block.
  void finish_sampling(BlockInFlight& block) {
    block.candidates = close_candidates(block.candidates, block.sample_sizes);
    block.sampling = false;
    block.sample = {};
    block.trials_taken = 0;
    block.trials_left = block.candidates.count;
  }

  // Finds the block's checksum and candidates (which may look at its bytes) with the lock
  // released, so that other threads go on with other blocks.
  void set_up_block(std::unique_lock<std::mutex>& lock, std::size_t index) {
    BlockInFlight& block = slot(index);
    block.created = true;
    block.index = index;
    const std::size_t start = index * block_bytes_;
    const RawBytes raw = raw_.subspan(start, std::min(block_bytes_, raw_.size() - start));
    lock.unlock();
    prepare_for_reading(raw);
    const std::uint32_t checksum = checksum_of(raw.data(), raw.size(), start);
    // A block of one byte cannot shrink; storing it is the only choice.
    const CandidateList candidates = raw.size() < 2 ? CandidateList{} : candidates_for(codec_, level_, raw);
    const bool sampling = worth_sampling(candidates, raw);
    std::vector<std::byte> sample = sampling ? take_sample(raw) : std::vector<std::byte>{};
    lock.lock();
    block.raw = raw;
    block.checksum = checksum;
    block.candidates = candidates;
    block.trials_left = candidates.count;
    block.sampling = sampling;
    block.sample = std::move(sample);
    block.set_up = true;
    if (candidates.count == 0) place_ready_blocks();
    changed_.notify_all();
  }

  // Writes out, in order, every finished block from the next one to place on. Called locked.
  void place_ready_blocks() {
    while (!failed_ && next_to_place_ < block_count_) {
      BlockInFlight& block = slot(next_to_place_);
      if (!block.set_up || block.sampling || block.trials_left > 0 ||
          block.trials_taken < block.candidates.count) {
        break;
      }
      BlockHeader header;
      header.raw_size = static_cast<std::uint32_t>(block.raw.size());
      header.checksum = block.checksum;
      header.final = next_to_place_ + 1 == block_count_;
      const bool coded = block.best_size > 0;
      const std::byte* data = coded ? block.best.get() : block.raw.data();
      const std::size_t data_size = coded ? block.best_size : block.raw.size();
      header.coded_size = static_cast<std::uint32_t>(data_size);
      if (coded) {
        header.method = block.candidates.items[block.best_trial].method;
        header.parameters = block.candidates.items[block.best_trial].parameters;
      }
      // One block alone is written compact: its header is the payload's header too.
      const bool compact = block_count_ == 1;
      const std::size_t header_bytes = compact ? compact_header_bytes(header) : block_header_bytes(header);
      if (header_bytes + data_size > capacity_ - out_position_) {
        failed_ = true;
        break;
      }
      prepare_for_writing(OutBytes(out_ + out_position_, header_bytes + data_size));
      out_position_ += compact ? write_compact_header(header, out_ + out_position_)
                               : write_block_header(header, out_ + out_position_);
      std::memcpy(out_ + out_position_, data, data_size);
      // The checksum was taken before the block was coded. Another process may rewrite the input
      // meanwhile: then the checksum and the coded bytes could tell of different data, and the
      // payload would never restore. Taken again of what the block now holds (the copy itself, for
      // a stored block), a change shows, and the run fails rather than write such a payload.
      const RawBytes now = coded ? block.raw : RawBytes(out_ + out_position_, data_size);
      if (checksum_of(now.data(), now.size(), next_to_place_ * block_bytes_) != block.checksum) {
        failed_ = true;
        break;
      }
      out_position_ += data_size;
      block = BlockInFlight{};
      ++next_to_place_;
    }
    changed_.notify_all();
  }

  const Codec codec_;
  const int level_;
  const RawBytes raw_;
  const std::size_t block_bytes_;
  const std::size_t block_count_;
  std::byte* const out_;
  const std::size_t capacity_;
  const std::size_t window_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BlockInFlight> in_flight_;
  std::size_t out_position_;
  std::size_t next_to_place_ = 0;
  bool failed_ = false;
};

}  // namespace

std::int64_t compress_payload(Codec codec, int level, RawBytes raw, std::byte* out, std::size_t capacity,
                              const LZCodecOptions& options) {
  const std::size_t block_bytes =
      options.block_size > 0 ? static_cast<std::size_t>(options.block_size) : block_bytes_for(codec, level, raw.size());
  const std::size_t block_count = (raw.size() + block_bytes - 1) / block_bytes;
  // A payload of one block is compact and has no header of its own.
  const std::size_t payload_start = block_count == 1 ? 0 : kPayloadHeaderBytes;
  if (capacity < payload_start) return -1;
  if (payload_start > 0) write_payload_header(out);
  // Auto tries several candidates per block, each a task of its own.
  const std::size_t tasks = block_count * (codec == Codec::kAuto ? kMaxCandidates : 1);
  const unsigned threads = thread_count_for(options.thread_count, tasks);
  BlockCoder coder(codec, level, raw, block_bytes, out, payload_start, capacity, threads);
  run_on_threads(threads, [&coder] { coder.work(); });
  return coder.result();
}

}  // namespace lzcodec
