// 7-Zip's x86 branch converter, which xz's x86 filter matches byte for byte: in front of an LZ coder
// that knows nothing of code, it turns the relative targets of near calls and jumps into absolute
// ones, so that every call to one function carries the same four bytes.
#include <7zip/Bra.h>

#include <new>
#include <vector>

#include "backend.h"

namespace lzcodec {
namespace {

// Every block is converted as if it were loaded at address 0, with the converter's state fresh: a
// block's conversion then depends on nothing outside it, and its decoder needs no more than it.
constexpr UInt32 kBlockStartAddress = 0;

}  // namespace

Status x86_branches_to_absolute(InBytes raw, std::vector<std::byte>& converted) {
  try {
    converted.assign(raw.begin(), raw.end());
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  z7_BranchConvSt_X86_Enc(reinterpret_cast<Byte*>(converted.data()), converted.size(), kBlockStartAddress, &state);
  return Status::kOk;
}

void x86_branches_to_relative(OutBytes block) {
  UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  z7_BranchConvSt_X86_Dec(reinterpret_cast<Byte*>(block.data()), block.size(), kBlockStartAddress, &state);
}

}  // namespace lzcodec
