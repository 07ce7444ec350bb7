#include "payload_reader.h"

#include "deflate_streams.h"
#include "dictionaries.h"
#include "method_parameters.h"

namespace lzcodec {

PayloadReader::PayloadReader(InBytes payload, std::size_t raw_bytes) : payload_(payload), raw_bytes_(raw_bytes) {
  if (!read_payload_header(payload.data(), payload.size(), version_, position_)) fail();
}

bool PayloadReader::fail() {
  failed_ = true;
  return false;
}

bool PayloadReader::next(BlockPlacement& block) {
  if (failed_) return false;
  if (position_ >= payload_.size() && version_ != FormatVersion::kCompact) {
    // An empty raw length has no blocks; any other ends with its final block.
    if (raw_offset_ != raw_bytes_ || final_seen_ != (raw_bytes_ > 0)) fail();
    return false;
  }
  if (final_seen_) return fail();

  BlockHeader header;
  const std::byte* const at = payload_.data() + position_;
  const std::size_t available = payload_.size() - position_;
  const std::size_t raw_left = raw_bytes_ - raw_offset_;
  const std::size_t header_bytes = version_ == FormatVersion::kCompact
                                       ? read_compact_header(at, available, raw_left, header)
                                       : read_block_header(at, available, raw_left, version_, header);
  if (header_bytes == 0) return fail();
  const std::size_t raw_size = header.raw_size;
  const std::size_t coded_size = header.coded_size;
  if (raw_size == 0 || raw_size > kMaxBlockBytes) return fail();
  const bool stored = header.method == Method::kStored;
  if (stored ? coded_size != raw_size : (coded_size == 0 || coded_size >= raw_size)) return fail();
  // The coder that restores the block, or what its deflate streams inflate to.
  const BlockHeader coder = keeps_streams(header.method) ? inner_header_of(header) : header;
  // A dictionary this build lacks cannot restore the block, and a bare zstd block holds no more.
  if (coder.method == Method::kZstdDictionary && builtin_dictionary(coder.parameters[0]).empty()) return fail();
  if (header.method == Method::kZstdDictionary && raw_size > kMaxDictionaryBlockBytes) return fail();
  // A zpaq model takes milliseconds to set up, whatever its block's size: only a payload's last
  // block may be smaller than any block our encoder cuts, so that a payload of tiny blocks cannot
  // make its decoder set a model up for every few bytes. That holds as well where the model codes
  // what a block's deflate streams inflate to.
  ZpaqChoice zpaq_choice;
  if (coder.method == Method::kZpaq &&
      (!zpaq_choice_of(coder.parameters, zpaq_choice) || (!header.final && raw_size < kMinBlockBytes))) {
    return fail();
  }
  // History is raw data this payload restored before the block, and no more than its bounds.
  if (header.history_bytes > raw_offset_ || header.history_bytes > kMaxHistoryPerRawByte * raw_size) return fail();

  block = {header, position_ + header_bytes, raw_offset_};
  position_ += header_bytes + coded_size;
  raw_offset_ += raw_size;
  final_seen_ = header.final;
  if (version_ == FormatVersion::kCompact) version_ = FormatVersion::kVersion2;  // nothing may follow its one block
  return true;
}

Status count_blocks(InBytes payload, std::size_t raw_bytes, std::size_t& block_count) {
  PayloadReader reader(payload, raw_bytes);
  BlockPlacement block;
  block_count = 0;
  while (reader.next(block)) ++block_count;
  return reader.status();
}

}  // namespace lzcodec
