// A fixture for the records of a block of kept streams (methods 15 and 16): a payload of one block
// coded with a candidate, its records at hand to read and to damage.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "deflate_streams.h"
#include "little_endian.h"
#include "support/method_payload.h"
#include "support/payload_blocks.h"

namespace lzpack::test {

class KeptRecordsTest : public ::testing::Test {
 protected:
  // Codes `raw` as one block with `candidate`; a test's SetUp calls it, and stops at a failure.
  void code_one_block(std::vector<std::byte> raw, const lzcodec::Candidate& candidate) {
    raw_ = std::move(raw);
    payload_ = payload_coded_with(candidate, raw_, raw_.size());
    ASSERT_FALSE(payload_.empty());
    const auto blocks = blocks_of(payload_, raw_.size());
    ASSERT_EQ(blocks.size(), 1u);
    records_ = blocks[0].coded_offset;
    header_ = header_offset(blocks[0]);
  }
  // Where `field` of record `record` starts in the payload.
  std::size_t field_at(std::size_t record, std::size_t field) const {
    return records_ + lzcodec::kStreamCountBytes + record * lzcodec::kKeptStreamRecordBytes + field;
  }
  std::vector<std::byte> with_u32(std::size_t record, std::size_t field, std::uint32_t value) const {
    std::vector<std::byte> changed = payload_;
    lzcodec::store_u32(&changed[field_at(record, field)], value);
    return changed;
  }
  std::uint32_t u32_at(std::size_t record, std::size_t field) const {
    return lzcodec::load_u32(&payload_[field_at(record, field)]);
  }

  std::vector<std::byte> raw_;
  std::vector<std::byte> payload_;
  std::size_t records_ = 0;  // where the block's coded data, its count of records first, starts
  std::size_t header_ = 0;   // where the block's header starts
};

}  // namespace lzpack::test
