// The bzip3 methods of a build made without libbzip3 (LZPACK_WITH_BZIP3=OFF), for platforms whose
// package sources offer none. Encoding never fits, so codec 5 stores its blocks and auto chooses
// among its other candidates; a payload with bzip3 blocks does not restore here.
#include "backend.h"

namespace lzcodec {

bool bzip3_available() { return false; }

Status bzip3_encode(InBytes /*raw*/, OutBytes /*coded*/, std::size_t& /*written*/) { return Status::kDoesNotFit; }

Status bzip3_decode(InBytes /*coded*/, Bzip3End /*end*/, OutBytes /*raw*/) { return Status::kCorrupt; }

}  // namespace lzcodec
