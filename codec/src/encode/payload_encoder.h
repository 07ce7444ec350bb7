// Coding a payload: blocks planned in order, coded on several threads with their candidates, and
// laid out in order as soon as each is done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "status.h"
#include "codec_table.h"
#include "lzcodec.h"

namespace lzcodec {

// Codes `raw` into `out` (room for `capacity` bytes). Returns the payload's size, or -1 when it
// did not fit or memory ran out.
std::int64_t compress_payload(Codec codec, int level, InBytes raw, std::byte* out, std::size_t capacity,
                              const LZCodecOptions& options);

}  // namespace lzcodec
