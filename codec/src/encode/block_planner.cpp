#include "block_planner.h"

#include <algorithm>
#include <array>

#include "format.h"
#include "image_file_scanner.h"

namespace lzcodec {

BlockPlanner::BlockPlanner(InBytes raw, const BlockLayout& layout, const AutoLook& look)
    : raw_(raw), layout_(layout), look_(look) {}

BlockPlanner::Family BlockPlanner::family_of(ContentLook look) const {
  if (look.content == ContentClass::kIncompressible) return Family::kIncompressible;
  if (look.content == ContentClass::kText && layout_.min_text_stretch_bytes > 0) return Family::kText;
  return Family::kOther;
}

bool BlockPlanner::classify_next_chunk() {
  if (classified_ >= raw_.size()) return false;
  std::size_t size = std::min(layout_.chunk_bytes, raw_.size() - classified_);
  std::size_t image_start = 0;
  std::size_t image_bytes = 0;
  if (layout_.whole_image_files && next_image_file(classified_, classified_ + size, image_start, image_bytes)) {
    if (image_start == classified_) {
      ahead_.push_back({classified_, image_bytes, {ContentClass::kIncompressible, 0}, Family::kIncompressible});
      classified_ += image_bytes;
      return true;
    }
    size = image_start - classified_;
  }
  const ContentLook look = classify(raw_.subspan(classified_, size), look_.thresholds);
  ahead_.push_back({classified_, size, look, family_of(look)});
  classified_ += size;
  return true;
}

bool BlockPlanner::next_image_file(std::size_t from, std::size_t before, std::size_t& start, std::size_t& bytes) {
  std::size_t at = std::max(from, images_scanned_);
  while (at < before) {
    const auto first = std::find_if(raw_.begin() + static_cast<std::ptrdiff_t>(at),
                                    raw_.begin() + static_cast<std::ptrdiff_t>(before), may_start_image_file);
    at = static_cast<std::size_t>(first - raw_.begin());
    if (at == before) break;
    const ImageScan scan = scan_image_file(raw_, at);
    if (scan.bytes > 0 && scan.bytes <= layout_.block_bytes) {
      start = at;
      bytes = scan.bytes;
      images_scanned_ = at;
      return true;
    }
    at = scan.resume_at;
  }
  images_scanned_ = at;
  return false;
}

// The family of the stretch that the chunk at `index` of ahead_ belongs to: its own, when a run of
// its family long enough to be a stretch starts there; else the family before it. Runs a chunk
// ahead far enough to tell; what it decides stays decided, as `family` of the chunk.
BlockPlanner::Family BlockPlanner::family_at(std::size_t index) {
  const Family before = index > 0 ? ahead_[index - 1].family : stretch_family_;
  Chunk& chunk = ahead_[index];
  if (chunk.family == before || (index == 0 && planned_ == 0)) return chunk.family;
  const bool between_kinds_of_text = chunk.family != Family::kIncompressible && before != Family::kIncompressible;
  const std::size_t needed = between_kinds_of_text ? layout_.min_text_stretch_bytes : layout_.min_stretch_bytes;
  std::size_t run_bytes = 0;
  for (std::size_t i = index; run_bytes < needed; ++i) {
    if (i == ahead_.size() && !classify_next_chunk()) break;
    if (ahead_[i].family != chunk.family) break;
    run_bytes += ahead_[i].size;
  }
  if (run_bytes < needed) chunk.family = before;
  return chunk.family;
}

ContentLook BlockPlanner::look_of(std::size_t first_chunk, std::size_t chunks) const {
  const Family family = ahead_[first_chunk].family;
  if (family == Family::kIncompressible) return {ContentClass::kIncompressible, 0};
  if (family == Family::kText) return {ContentClass::kText, 0};
  std::size_t code = 0;
  std::size_t text = 0;
  std::array<std::size_t, kMaxStride + 1> strided{};
  for (std::size_t i = first_chunk; i < first_chunk + chunks; ++i) {
    const ContentLook look = ahead_[i].look;
    if (look.content == ContentClass::kCode) ++code;
    if (look.content == ContentClass::kText) ++text;
    if (look.content == ContentClass::kStrided) ++strided[look.stride];
  }
  const StretchShares& shares = look_.shares;
  if (code * shares.code_one_in >= chunks) return {ContentClass::kCode, 0};
  if (text * shares.text_one_in >= chunks) return {ContentClass::kText, 0};
  const auto common = std::max_element(strided.begin(), strided.end());
  if (*common * shares.records_one_in >= chunks) return {ContentClass::kStrided, static_cast<std::uint8_t>(common - strided.begin())};
  return {ContentClass::kBinary, 0};
}

bool BlockPlanner::next(PlannedBlock& block) {
  if (planned_ >= raw_.size()) return false;
  block.offset = planned_;

  if (layout_.chunk_bytes == 0) {
    block.size = std::min(layout_.block_bytes, raw_.size() - planned_);
    block.look = layout_.look_at_blocks ? classify(raw_.subspan(planned_, block.size), look_.thresholds) : ContentLook{};
    // The whole input is one stretch: it goes on beyond this block and the next one.
    close_block(block, raw_.size() - planned_ > 2 * layout_.block_bytes);
    return true;
  }

  if (ahead_.empty()) classify_next_chunk();
  const Family family = family_at(0);
  if (planned_ == 0 || family != stretch_family_) {
    stretch_family_ = family;
    chain_open_ = false;
  }
  bool ends = false;
  std::size_t take = chunks_to_take(family, ends);
  block.look = look_of(0, take);
  if (block.look.content == ContentClass::kCode) {
    take = code_chunks_to_take(take);
    block.look = look_of(0, take);
  }
  block.size = 0;
  for (std::size_t i = 0; i < take; ++i) block.size += ahead_[i].size;
  ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<std::ptrdiff_t>(take));
  close_block(block, !ends);
  return true;
}

// How much of the stretch is here, looking as far as two blocks ahead. A stretch that goes on
// takes a whole block; one that ends soon is shared evenly by one or two.
std::size_t BlockPlanner::chunks_to_take(Family family, bool& ends) {
  const std::size_t horizon = 2 * layout_.block_bytes;
  std::size_t chunks = 0;
  std::size_t bytes = 0;
  while (bytes < horizon) {
    if (chunks == ahead_.size() && !classify_next_chunk()) {
      ends = true;
      break;
    }
    if (family_at(chunks) != family) {
      ends = true;
      break;
    }
    bytes += ahead_[chunks++].size;
  }
  if (ends && bytes <= layout_.block_bytes) return chunks;
  return first_chunks_within(chunks, !ends ? layout_.block_bytes : bytes / 2);
}

// How many of the first `chunks` of ahead_ fit in `wanted` bytes; at least one.
std::size_t BlockPlanner::first_chunks_within(std::size_t chunks, std::size_t wanted) const {
  std::size_t take = 0;
  for (std::size_t taken = 0; take < chunks && taken + ahead_[take].size <= wanted; ++take) taken += ahead_[take].size;
  return std::max<std::size_t>(take, 1);
}

// Of `chunks` of code, as many as the first of the fewest blocks no larger than the level's code
// blocks that share them evenly; the rest is planned anew, and may be of another kind. Code whose
// cuts would lose the repeats across them (a tree of programs) stays whole.
std::size_t BlockPlanner::code_chunks_to_take(std::size_t chunks) const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < chunks; ++i) bytes += ahead_[i].size;
  const std::size_t limit = layout_.code_block_bytes;
  if (limit == 0 || bytes <= limit) return chunks;
  const std::size_t piece = bytes / ((bytes + limit - 1) / limit);
  if (cut_loss(raw_.subspan(ahead_[0].offset, bytes), piece) > kCodeCutMostLoss) return chunks;
  return first_chunks_within(chunks, piece);
}

void BlockPlanner::close_block(PlannedBlock& block, bool stretch_goes_on) {
  // Chains of two blocks: the second starts from the first, when the stretch goes on for at least
  // a block beyond them, so that it holds more than one chain.
  const std::size_t history_limit = std::min(layout_.history_bytes, kMaxHistoryPerRawByte * block.size);
  block.history = chain_open_ ? std::min(history_limit, planned_ - chain_start_) : 0;
  chain_open_ = !chain_open_ && stretch_goes_on && layout_.history_bytes > 0;
  chain_start_ = planned_;
  planned_ += block.size;
}

}  // namespace lzcodec
