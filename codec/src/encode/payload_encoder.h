// Coding a payload: blocks planned in order, coded on several threads with their candidates, and
// laid out in order as soon as each is done.
#pragma once

#include <cstddef>

#include "codec_table.h"
#include "lzcodec.h"
#include "status.h"

namespace lzcodec {

// Codes `raw` with `codec` at `level` (0 to kStrongestLevel) into `out`. kOk: the payload is the
// first `written` bytes of `out`. kDoesNotFit: it did not fit; kNoMemory: memory ran out;
// kInputChanged: another process changed `raw` meanwhile. `options` are in range.
Status compress_payload(Codec codec, int level, InBytes raw, OutBytes out, const LZCodecOptions& options,
                        std::size_t& written);

}  // namespace lzcodec
