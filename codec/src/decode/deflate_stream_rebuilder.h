// The last step of restoring a kInflated or kRecoded block: its deflate streams deflated again and
// its JPEG images rebuilt, from the transformed bytes the inner method restored, back to the very
// bytes they were.
#pragma once

#include <vector>

#include "deflate_streams.h"
#include "status.h"

namespace lzcodec {

// Writes `raw` from `transformed` as `streams` (read and checked by read_kept_streams for a block
// of raw.size(), with transformed.size() its transformed bytes) describe it: the gaps copied, each
// stream deflated again or rebuilt from JPEG XL, and checked against its checksum. kCorrupt when a
// stream does not come out exactly as recorded, which is also what another zlib, deflating
// differently, would cause.
Status rebuild_deflate_streams(const std::vector<KeptStream>& streams, InBytes transformed, OutBytes raw);

}  // namespace lzcodec
