// Payloads of blocks coded with a method the caller names, through the encoder's own dispatch: for
// methods that no codec picks by itself. Needs the encoding part of the library (lzcodec_encode).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "format.h"
#include "method_encoder.h"

namespace lzpack::test {

// `raw` cut into blocks of `block_bytes`, each coded with `candidate`, without history, its coder
// kept within `memory_limit` (0: none): a compact payload when that makes one block, else one of
// the format's current version. Empty when a block does not shrink, since it would have to be
// stored.
inline std::vector<std::byte> payload_coded_with(const lzcodec::Candidate& candidate, const std::vector<std::byte>& raw,
                                                 std::size_t block_bytes, std::size_t memory_limit = 0) {
  const bool compact = raw.size() <= block_bytes;
  std::vector<std::byte> payload;
  if (!compact) {
    payload.resize(lzcodec::kPayloadHeaderBytes);
    lzcodec::write_payload_header(payload.data());
  }
  for (std::size_t offset = 0; offset < raw.size(); offset += block_bytes) {
    const std::size_t size = std::min(block_bytes, raw.size() - offset);
    const lzcodec::InBytes block(&raw[offset], size);
    std::vector<std::byte> coded(size - 1);
    std::size_t written = 0;
    if (size < 2 || lzcodec::encode_block(candidate, block, {}, memory_limit, coded, written) != lzcodec::Status::kOk) return {};
    lzcodec::BlockHeader header;
    header.method = candidate.method;
    header.parameters = candidate.parameters;
    header.final = offset + size == raw.size();
    header.raw_size = static_cast<std::uint32_t>(size);
    header.coded_size = static_cast<std::uint32_t>(written);
    header.checksum = lzcodec::checksum_of(block.data(), size, offset);
    std::byte encoded[32];
    const std::size_t length = compact ? lzcodec::write_compact_header(header, encoded)
                                       : lzcodec::write_block_header(header, encoded);
    payload.insert(payload.end(), encoded, encoded + length);
    payload.insert(payload.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(written));
  }
  return payload;
}

}  // namespace lzpack::test
