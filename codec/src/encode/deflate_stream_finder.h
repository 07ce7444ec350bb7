// The first step of coding a kInflated or kRecoded block: finding the deflate streams in it that
// zlib rebuilds exactly, and for kRecoded the JPEG images that libjxl recodes and rebuilds exactly,
// and the transformed bytes that hold them inflated and recoded (deflate_streams.h).
#pragma once

#include <cstddef>
#include <vector>

#include "deflate_streams.h"
#include "status.h"

namespace lzcodec {

// Streams shorter than this are left as they are: their record would cost about what they save.
inline constexpr std::size_t kMinKeptDeflatedBytes = 64;

struct InflatedBlock {
  std::vector<KeptStream> streams;
  std::vector<std::byte> transformed;
  std::size_t kept_deflated_bytes = 0;  // the raw bytes the streams take
};

enum class StreamsSought { kDeflate, kDeflateAndJpeg };

// Finds the streams that zlib, gzip and zip wrappers and PNG's image data announce in `raw`,
// inflates each, and keeps inflated those that zlib deflates back into exactly their bytes, each
// proven by rebuilding it. Streams that are damaged, cut short, too small, inflate beyond
// kMaxInflatedPerDeflatedByte, or that no settings rebuild stay as they are. With JPEG images
// sought, keeps each JPEG file recoded as JPEG XL where that is smaller and rebuilds the very file
// within its pixel limit, proven the same way. kOk with no streams when none qualify; kNoMemory
// when memory ran out.
Status find_inflatable_streams(InBytes raw, StreamsSought sought, InflatedBlock& block);

}  // namespace lzcodec
