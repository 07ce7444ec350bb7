// Laying coded blocks out in a payload, in order: a payload of one block compact, any other after a
// payload header (format.h). Room for a block is taken in order, and the block may then be written
// there beside other blocks' writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "block_planner.h"
#include "candidates.h"
#include "format.h"
#include "status.h"

namespace lzcodec {

// The header of a planned block with `checksum`, coded by `winner` into `coded_bytes`; stored
// where `winner` is null.
BlockHeader block_header_for(const PlannedBlock& plan, std::uint32_t checksum, bool final, const Candidate* winner,
                             std::size_t coded_bytes);

class PayloadWriter {
 public:
  // Lays the payload out in `out`.
  explicit PayloadWriter(OutBytes out) : out_(out) {}

  // Starts the payload, before its first block: compact where that block is all it holds, else
  // with its header (kDoesNotFit when `out` has no room for it).
  Status start(bool compact);

  // Takes the room for the next block, of `header` and its coded bytes: where to write it, or null
  // when the payload has no room left.
  std::byte* take_room(const BlockHeader& header);

  // Writes the block at `at`, the room take_room gave it; returns where its coded bytes landed.
  InBytes write(const BlockHeader& header, InBytes coded, std::byte* at) const;

  // The payload's length so far.
  std::size_t size() const { return position_; }

 private:
  std::size_t header_bytes(const BlockHeader& header) const;

  const OutBytes out_;
  bool compact_ = false;
  std::size_t position_ = 0;
};

}  // namespace lzcodec
