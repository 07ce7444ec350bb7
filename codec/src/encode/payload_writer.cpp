/*
 * Builds block headers from plans and lays blocks into the output. start picks a compact or full
 * payload header, and so the size of every block header. It must therefore run before take_room.
 * take_room reserves each block's span in order, and write fills that span later; separate spans
 * let writes run side by side.
 */
#include "payload_writer.h"

#include <cstring>

#include "page_hints.h"

namespace lzcodec {

BlockHeader block_header_for(const PlannedBlock& plan, std::uint32_t checksum, bool final, const Candidate* winner,
                             std::size_t coded_bytes) {
  BlockHeader header;
  header.raw_size = static_cast<std::uint32_t>(plan.size);
  header.coded_size = static_cast<std::uint32_t>(coded_bytes);
  header.checksum = checksum;
  header.final = final;
  if (winner != nullptr) {
    header.method = winner->method;
    header.parameters = winner->parameters;
    // The history length is recorded only for methods that start from history; other headers keep
    // the default.
    if (takes_history(winner->method)) header.history_bytes = static_cast<std::uint32_t>(plan.history);
  }
  return header;
}

Status PayloadWriter::start(bool compact) {
  compact_ = compact;
  if (compact_) return Status::kOk;
  if (out_.size() < kPayloadHeaderBytes) return Status::kDoesNotFit;
  write_payload_header(out_.data());
  position_ = kPayloadHeaderBytes;
  return Status::kOk;
}

std::size_t PayloadWriter::header_bytes(const BlockHeader& header) const {
  return compact_ ? compact_header_bytes(header) : block_header_bytes(header);
}

std::byte* PayloadWriter::take_room(const BlockHeader& header) {
  const std::size_t bytes = header_bytes(header) + header.coded_size;
  // position_ never passes out_.size(), so this subtraction cannot wrap, and it avoids overflowing
  // position_ + bytes.
  if (bytes > out_.size() - position_) return nullptr;
  std::byte* const at = out_.data() + position_;
  position_ += bytes;
  return at;
}

InBytes PayloadWriter::write(const BlockHeader& header, InBytes coded, std::byte* at) const {
  const std::size_t header_length = header_bytes(header);
  prepare_for_writing({at, header_length + coded.size()});
  if (compact_) {
    write_compact_header(header, at);
  } else {
    write_block_header(header, at);
  }
  std::memcpy(at + header_length, coded.data(), coded.size());
  // Returns the copied bytes so that a stored block's checksum can be taken again from the payload
  // itself.
  return {at + header_length, coded.size()};
}

}  // namespace lzcodec
