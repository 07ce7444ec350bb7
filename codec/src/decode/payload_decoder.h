// Restoring a payload: its headers checked first, then its blocks decoded on several threads, each
// block once the history it names is restored.
#pragma once

#include "lzcodec.h"
#include "status.h"

namespace lzcodec {

// Restores exactly raw.size() bytes from `payload`: kOk, or kCorrupt for anything but a whole,
// intact payload (kNoMemory when a block's decoder could not have its memory).
Status decompress_payload(InBytes payload, OutBytes raw, const LZCodecOptions& options);

}  // namespace lzcodec
