/*
 * Rebuilds a block's raw bytes by walking its kept streams in order, with `from` advancing through
 * the transformed bytes and `to` through raw. Each gap is copied as is, each stream is written
 * back at its deflated size and checked, and the tail after the last stream is copied last.
 */
#include "deflate_stream_rebuilder.h"

#include <cstring>

namespace lzcodec {

Status rebuild_deflate_streams(const std::vector<KeptStream>& streams, InBytes transformed, OutBytes raw) {
  std::size_t from = 0;
  std::size_t to = 0;
  for (const KeptStream& stream : streams) {
    // read_kept_streams checked these against the block; a caller that passes other sizes gets
    // kCorrupt here rather than a write out of bounds.
    if (stream.gap > raw.size() - to || stream.gap + std::size_t{stream.inflated_bytes} > transformed.size() - from ||
        stream.deflated_bytes > raw.size() - to - stream.gap) {
      return Status::kCorrupt;
    }
    std::memcpy(raw.data() + to, transformed.data() + from, stream.gap);
    from += stream.gap;
    to += stream.gap;
    const OutBytes deflated = raw.subspan(to, stream.deflated_bytes);
    const Status status = write_kept_stream(transformed.subspan(from, stream.inflated_bytes), stream, deflated);
    if (status != Status::kOk) return status;
    // Each stream has its own checksum, seeded with 0 rather than an offset.
    if (checksum_of(deflated.data(), deflated.size(), 0) != stream.checksum) return Status::kCorrupt;
    from += stream.inflated_bytes;
    to += stream.deflated_bytes;
  }
  // Both tails must be equal in length, or the records do not describe this block.
  if (raw.size() - to != transformed.size() - from) return Status::kCorrupt;
  std::memcpy(raw.data() + to, transformed.data() + from, raw.size() - to);
  return Status::kOk;
}

}  // namespace lzcodec
