// The blocks of a payload as the library's own reader finds them, for tests that look into or
// edit a payload. Needs the payload format's part of the library (lzcodec_format).
#pragma once

#include <cstddef>
#include <vector>

#include "payload_reader.h"

namespace lzpack::test {

// Every block of `payload`, which restores `raw_bytes` bytes, in order; empty when its headers do
// not read.
inline std::vector<lzcodec::BlockPlacement> blocks_of(const std::vector<std::byte>& payload, std::size_t raw_bytes) {
  lzcodec::PayloadReader reader(payload, raw_bytes);
  std::vector<lzcodec::BlockPlacement> blocks;
  lzcodec::BlockPlacement block;
  while (reader.next(block)) blocks.push_back(block);
  return reader.status() == lzcodec::Status::kOk ? blocks : std::vector<lzcodec::BlockPlacement>{};
}

// Where the header of `block` starts in its payload.
inline std::size_t header_offset(const lzcodec::BlockPlacement& block) {
  return block.coded_offset - lzcodec::block_header_bytes(block.header);
}

}  // namespace lzpack::test
