// Cutting the input into blocks. Fixed-size blocks for the plain codecs and auto's fastest levels;
// from level 4, auto looks at the input in chunks, cuts it into stretches where its kind changes,
// and cuts each stretch into blocks that share it evenly, none larger than the level's block size.
// A block cut from inside a long stretch may start from the block before it (history).
//
// The plan depends on the input and the layout only, never on the thread count, so that the
// payload is the same on every machine. It is made as the blocks are asked for, looking no
// further ahead than two blocks: its memory does not grow with the input.
#pragma once

#include <cstddef>
#include <deque>

#include "auto_policy.h"
#include "content_classifier.h"
#include "status.h"

namespace lzcodec {

struct PlannedBlock {
  std::size_t offset = 0;
  std::size_t size = 0;
  std::size_t history = 0;  // raw bytes right before the block that its coder may use
  ContentLook look;
};

class BlockPlanner {
 public:
  // Plans `raw` by `layout`, looking at the data as `look` says.
  BlockPlanner(InBytes raw, const BlockLayout& layout, const AutoLook& look);

  // The next block in order; false once the input is all planned.
  bool next(PlannedBlock& block);

 private:
  // Stretches are of one family: data that does not compress, text, or anything else.
  enum class Family { kIncompressible, kText, kOther };
  struct Chunk {
    std::size_t offset;
    std::size_t size;
    ContentLook look;
    Family family;
  };

  bool classify_next_chunk();
  // The next JPEG or PNG file, up to a block's size, that starts at or after `from` and before
  // `before`; false when none does.
  bool next_image_file(std::size_t from, std::size_t before, std::size_t& start, std::size_t& bytes);
  Family family_of(ContentLook look) const;
  Family family_at(std::size_t index);
  ContentLook look_of(std::size_t first_chunk, std::size_t chunks) const;
  // How many chunks of ahead_ the next block of a stretch of `family` takes; `ends` tells whether
  // the stretch ends within two blocks.
  std::size_t chunks_to_take(Family family, bool& ends);
  // Fewer of those `chunks`, where they are code and more than a code block holds.
  std::size_t code_chunks_to_take(std::size_t chunks) const;
  std::size_t first_chunks_within(std::size_t chunks, std::size_t wanted) const;
  // Sets the block's history and moves the plan past it; `stretch_goes_on` says whether the
  // block's stretch reaches at least two blocks beyond its start.
  void close_block(PlannedBlock& block, bool stretch_goes_on);

  const InBytes raw_;
  const BlockLayout layout_;
  const AutoLook look_;
  std::size_t planned_ = 0;       // raw bytes planned so far
  std::size_t classified_ = 0;    // raw bytes classified so far
  std::size_t images_scanned_ = 0;  // raw bytes before which next_image_file has found all it will
  std::deque<Chunk> ahead_;       // classified and not yet planned, in order
  Family stretch_family_ = Family::kOther;
  // Where the block that may be the next block's history starts, if the next block may have any.
  std::size_t chain_start_ = 0;
  bool chain_open_ = false;
};

}  // namespace lzcodec
