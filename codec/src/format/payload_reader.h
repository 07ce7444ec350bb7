// Reading a payload's block headers in order, each checked against the space it claims, with
// memory that does not grow with the number of blocks.
#pragma once

#include <cstddef>

#include "format.h"
#include "status.h"

namespace lzcodec {

// A block's header and where its coded bytes and its raw bytes are.
struct BlockPlacement {
  BlockHeader header;
  std::size_t coded_offset = 0;  // in the payload
  std::size_t raw_offset = 0;
};

class PayloadReader {
 public:
  // Reads `payload`, which must restore exactly `raw_bytes` bytes.
  PayloadReader(InBytes payload, std::size_t raw_bytes);

  // Reads the next block into `block`. False at the end of the payload, or on anything that keeps
  // it from being whole: then status() says so.
  bool next(BlockPlacement& block);

  // kCorrupt once a header was wrong, or once the payload ended with blocks that do not add up to
  // the raw length; else kOk. Read to the end with kOk, the blocks restore exactly the raw length.
  Status status() const { return failed_ ? Status::kCorrupt : Status::kOk; }

 private:
  bool fail();

  const InBytes payload_;
  const std::size_t raw_bytes_;
  FormatVersion version_ = FormatVersion::kVersion2;
  std::size_t position_ = 0;
  std::size_t raw_offset_ = 0;
  bool final_seen_ = false;
  bool failed_ = false;
};

// Reads every block header of `payload` without decoding anything: kOk when the blocks can restore
// exactly `raw_bytes` bytes, and then `block_count` holds how many there are; else kCorrupt.
Status count_blocks(InBytes payload, std::size_t raw_bytes, std::size_t& block_count);

}  // namespace lzcodec
