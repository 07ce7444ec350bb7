// bzip3 blocks: the whole block is one BWT block, so the block size is bzip3's block size.
extern "C" {  // libbz3.h declares no C linkage of its own
#include <libbz3.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "backend.h"
#include "little_endian.h"

namespace lzcodec {
namespace {

// bzip3 states hold blocks of 65 KiB to 511 MiB.
constexpr std::size_t kMinStateBlock = 65 * 1024;
constexpr std::size_t kMaxStateBlock = 511 * 1024 * 1024;

struct StateDeleter {
  void operator()(bz3_state* state) const { bz3_free(state); }
};

std::unique_ptr<bz3_state, StateDeleter> make_state(std::size_t raw_bytes) {
  return std::unique_ptr<bz3_state, StateDeleter>(
      bz3_new(static_cast<std::int32_t>(std::max(raw_bytes, kMinStateBlock))));
}

// The encoder can place the BWT's primary index one past the last position of the data it
// transformed (the input after LZP and run-length coding, when those shrank it), and the decoder
// refuses such a block as malformed: some blocks with long runs of one byte come out that way. A
// block's layout: CRC-32, primary index (-1: a tiny block kept as it is), the model byte (bit 1:
// LZP, bit 2: run-length coding), then the size after LZP and the size after run-length coding,
// each present only when its bit is set.
bool decoder_accepts(RawBytes block, std::size_t raw_bytes) {
  constexpr std::size_t kModelOffset = 8;
  if (block.size() < kModelOffset) return false;
  const auto primary_index = static_cast<std::int32_t>(load_u32(block.data() + 4));
  if (primary_index == -1) return true;
  if (block.size() <= kModelOffset) return false;
  const auto model = std::to_integer<std::uint8_t>(block[kModelOffset]);
  const bool lzp = (model & 2) != 0;
  const bool run_length = (model & 4) != 0;
  if (block.size() < kModelOffset + 1 + 4 * (std::size_t{lzp} + std::size_t{run_length})) return false;
  // The BWT ran on the output of the last stage used (LZP runs after run-length coding), and the
  // first size stored is that stage's.
  const std::int64_t transformed_bytes = lzp || run_length
                                             ? static_cast<std::int32_t>(load_u32(block.data() + kModelOffset + 1))
                                             : static_cast<std::int64_t>(raw_bytes);
  return primary_index >= 0 && primary_index < transformed_bytes;
}

}  // namespace

Status bzip3_encode(RawBytes raw, int /*level: the block size carries it*/, OutBytes coded, std::size_t& written) {
  if (raw.size() > kMaxStateBlock) return Status::kDoesNotFit;
  const auto state = make_state(raw.size());
  if (!state) return Status::kNoMemory;
  // bzip3 codes in place, in a buffer of its bound rather than of the caller's capacity.
  std::vector<std::byte> buffer(bz3_bound(raw.size()));
  std::memcpy(buffer.data(), raw.data(), raw.size());
  const std::int32_t result = bz3_encode_block(state.get(), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                               static_cast<std::int32_t>(raw.size()));
  if (result < 0) return Status::kNoMemory;
  if (static_cast<std::size_t>(result) > coded.size()) return Status::kDoesNotFit;
  // A block its decoder would refuse is no result: the caller stores the block or takes another
  // coder's, as for one that does not shrink.
  if (!decoder_accepts(RawBytes(buffer.data(), static_cast<std::size_t>(result)), raw.size())) {
    return Status::kDoesNotFit;
  }
  std::memcpy(coded.data(), buffer.data(), static_cast<std::size_t>(result));
  written = static_cast<std::size_t>(result);
  return Status::kOk;
}

Status bzip3_decode(RawBytes coded, OutBytes raw) {
  if (raw.size() > kMaxStateBlock || coded.size() > bz3_bound(raw.size())) return Status::kCorrupt;
  const auto state = make_state(raw.size());
  if (!state) return Status::kNoMemory;
  std::vector<std::byte> buffer(bz3_bound(std::max(raw.size(), kMinStateBlock)));
  std::memcpy(buffer.data(), coded.data(), coded.size());
  const std::int32_t result = bz3_decode_block(state.get(), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                               static_cast<std::int32_t>(coded.size()),
                                               static_cast<std::int32_t>(raw.size()));
  if (result != static_cast<std::int32_t>(raw.size())) return Status::kCorrupt;
  std::memcpy(raw.data(), buffer.data(), raw.size());
  return Status::kOk;
}

}  // namespace lzcodec
