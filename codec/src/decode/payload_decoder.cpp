#include <condition_variable>
#include <deque>
#include <mutex>

#include "payload_decoder.h"

#include "method_decoder.h"
#include "page_hints.h"
#include "payload_reader.h"
#include "scheduler.h"

namespace lzcodec {
namespace {

// Faulting a block's output pages in ahead costs their memory before its decoder has looked at a
// byte. A block shrunk further than this is not worth it, and is most often a hostile claim that
// its decoder refuses at once: a few bytes claiming 256 MiB would otherwise take 256 MiB of the
// output's pages and a second before they are refused.
constexpr std::size_t kMostShrunkToFaultIn = 256;

// Hands out the payload's blocks in order, one header read at a time, so that memory stays the
// same however many blocks there are. A block is handed out once every block before it that
// restores part of its history is done; blocks in flight are at most one per thread.
class BlockQueue {
 public:
  BlockQueue(InBytes payload, std::size_t raw_bytes) : reader_(payload, raw_bytes) {}

  // Takes the next block and waits for its history. False once every block is taken, or after
  // any block failed.
  bool take(BlockPlacement& block, std::size_t& ticket) {
    std::unique_lock lock(mutex_);
    if (failed() || !reader_.next(block)) return false;
    ticket = next_ticket_++;
    in_flight_.push_back({ticket, block.raw_offset + block.header.raw_size});
    const std::size_t history_start = block.raw_offset - block.header.history_bytes;
    changed_.wait(lock, [&] { return failed() || history_restored(ticket, history_start); });
    return !failed();
  }

  void finish(std::size_t ticket, Status restored) {
    const std::lock_guard lock(mutex_);
    for (auto at = in_flight_.begin(); at != in_flight_.end(); ++at) {
      if (at->ticket == ticket) {
        in_flight_.erase(at);
        break;
      }
    }
    if (status_ == Status::kOk) status_ = restored;
    changed_.notify_all();
  }

  // The first block's failure, or the reader's, or kOk.
  Status status() {
    const std::lock_guard lock(mutex_);
    return status_ != Status::kOk ? status_ : reader_.status();
  }

 private:
  struct InFlight {
    std::size_t ticket;
    std::size_t raw_end;
  };

  bool failed() const { return status_ != Status::kOk; }

  // Blocks before this one that are not in flight are done; one in flight that ends after the
  // history starts is still restoring part of it.
  bool history_restored(std::size_t ticket, std::size_t history_start) const {
    for (const InFlight& other : in_flight_) {
      if (other.ticket < ticket && other.raw_end > history_start) return false;
    }
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  PayloadReader reader_;
  std::deque<InFlight> in_flight_;
  std::size_t next_ticket_ = 0;
  Status status_ = Status::kOk;
};

}  // namespace

Status decompress_payload(InBytes payload, OutBytes raw, const LZCodecOptions& options) {
  std::size_t block_count = 0;
  if (const Status counted = count_blocks(payload, raw.size(), block_count); counted != Status::kOk) return counted;

  BlockQueue queue(payload, raw.size());
  const auto work = [&] {
    BlockPlacement block;
    std::size_t ticket = 0;
    while (queue.take(block, ticket)) {
      Status restored = Status::kCorrupt;
      try {
        const InBytes coded = payload.subspan(block.coded_offset, block.header.coded_size);
        const OutBytes destination = raw.subspan(block.raw_offset, block.header.raw_size);
        const InBytes history = raw.subspan(block.raw_offset - block.header.history_bytes, block.header.history_bytes);
        prepare_for_reading(coded);
        if (coded.size() >= destination.size() / kMostShrunkToFaultIn) prepare_for_writing(destination);
        restored = decode_block(block.header, block.raw_offset, coded, history, destination);
      } catch (...) {
        // Only the standard library's allocations can throw here.
        restored = Status::kNoMemory;
      }
      queue.finish(ticket, restored);
    }
  };
  run_on_threads(thread_count_for(options.thread_count, block_count), work);
  return queue.status();
}

}  // namespace lzcodec
