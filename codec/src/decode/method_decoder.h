// Restoring one block with the method its header names: the dispatch from the payload's methods to
// the backends' decoders.
#pragma once

#include <cstdint>

#include "format.h"
#include "status.h"

namespace lzcodec {

// Restores one block into `raw` (exactly header.raw_size bytes, at `raw_offset` in the whole raw
// data) from its coded bytes and the `history` its header names, and checks its checksum. kCorrupt
// for anything that does not restore exactly.
Status decode_block(const BlockHeader& header, std::uint64_t raw_offset, InBytes coded, InBytes history,
                    OutBytes raw);

}  // namespace lzcodec
