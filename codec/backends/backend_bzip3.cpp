// bzip3 blocks: the whole block is one BWT block, so the block size is bzip3's block size.
//
// Memory: a bzip3 state for a block of N bytes holds about 5 N (a buffer of the block's bound and
// the inverse transform's 4-byte index per byte), which libbzip3 allocates itself, outside any
// budget of ours, and it works in a second buffer of that bound: about 6 N in all. So the decoder
// refuses, before it allocates anything, a block whose header claims more than its coded bytes
// can hold.
extern "C" {  // libbz3.h declares no C linkage of its own
#include <libbz3.h>
}
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "backend.h"
#include "little_endian.h"

namespace lzcodec {
namespace {

// bzip3 states hold blocks of 65 KiB up.
constexpr std::size_t kMinStateBlock = 65 * 1024;
constexpr std::size_t kEndMarkBytes = 4;

// bzip3's context model spends a minimum on every byte it restores, however well it predicts. Its
// decoder, fed a stream of zero bytes, takes the likely branch at every decision once the model
// has learnt it, and restores its best rate: under 11,000 bytes per coded byte, for blocks up to
// the largest. (A stream no encoder can write, such as all ones, restores without end; the
// decoder never says how much of its stream it read, so only the claim can be judged.) A block
// whose modelled bytes would need more than one and a half times that best rate was not written
// by the encoder, and its decoder would work for seconds on a few bytes.
constexpr std::size_t kMaxModelledBytesPerCodedByte = 16384;

struct StateDeleter {
  void operator()(bz3_state* state) const { bz3_free(state); }
};

std::unique_ptr<bz3_state, StateDeleter> make_state(std::size_t raw_bytes) {
  return std::unique_ptr<bz3_state, StateDeleter>(
      bz3_new(static_cast<std::int32_t>(std::max(raw_bytes, kMinStateBlock))));
}

// A block's layout: CRC-32, primary index (-1: a block of a few bytes kept as it is), the model
// byte (bit 1: LZP, bit 2: run-length coding), then the size after LZP and the size after
// run-length coding, each present only when its bit is set, then the context model's output.
// Run-length coding runs first and LZP after it, so the Burrows-Wheeler transform and the context
// model ran on the output of the last stage used, and the first size stored is that stage's.
struct BlockLayout {
  std::int32_t primary_index = 0;
  std::size_t modelled_bytes = 0;  // what the context model codes and the transform sorts
  std::size_t model_offset = 0;    // where the context model's output starts
};

bool read_layout(InBytes block, std::size_t raw_bytes, BlockLayout& layout) {
  constexpr std::size_t kModelByte = 8;
  if (block.size() <= kModelByte) return false;
  layout.primary_index = static_cast<std::int32_t>(load_u32(block.data() + 4));
  // A kept block is longer than its raw bytes, so no block of ours is one.
  if (layout.primary_index < 0) return false;
  const auto model = std::to_integer<std::uint8_t>(block[kModelByte]);
  const bool lzp = (model & 2) != 0;
  const bool run_length = (model & 4) != 0;
  const std::size_t stages = std::size_t{lzp} + std::size_t{run_length};
  layout.model_offset = kModelByte + 1 + 4 * stages;
  if (block.size() <= layout.model_offset) return false;
  // A stage's output can come out a little larger than its input: within the block's bound.
  for (std::size_t stage = 0; stage < stages; ++stage) {
    const std::size_t size = load_u32(block.data() + kModelByte + 1 + 4 * stage);
    if (size == 0 || size > bz3_bound(raw_bytes)) return false;
  }
  layout.modelled_bytes = stages > 0 ? load_u32(block.data() + kModelByte + 1) : raw_bytes;
  return static_cast<std::size_t>(layout.primary_index) < layout.modelled_bytes;
}

// The encoder can place the BWT's primary index one past the last position of the data it
// transformed, and the decoder refuses such a block as malformed: some blocks with long runs of
// one byte come out that way.
bool decoder_accepts(InBytes block, std::size_t raw_bytes) {
  BlockLayout layout;
  return read_layout(block, raw_bytes, layout);
}

bool plausible(InBytes block, std::size_t raw_bytes) {
  BlockLayout layout;
  if (!read_layout(block, raw_bytes, layout)) return false;
  const std::size_t model_bytes = block.size() - layout.model_offset;
  return layout.modelled_bytes / kMaxModelledBytesPerCodedByte <= model_bytes;
}

std::uint32_t end_mark_of(InBytes block) { return XXH32(block.data(), block.size(), 0); }

}  // namespace

bool bzip3_available() { return true; }

Status bzip3_encode(InBytes raw, OutBytes coded, std::size_t& written) {
  if (raw.size() > kMaxBzip3BlockBytes || coded.size() < kEndMarkBytes) return Status::kDoesNotFit;
  const auto state = make_state(raw.size());
  if (!state) return Status::kNoMemory;
  // bzip3 codes in place, in a buffer of its bound rather than of the caller's capacity.
  std::vector<std::byte> buffer(bz3_bound(raw.size()));
  std::memcpy(buffer.data(), raw.data(), raw.size());
  const std::int32_t result = bz3_encode_block(state.get(), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                               static_cast<std::int32_t>(raw.size()));
  if (result < 0) return Status::kDoesNotFit;
  const InBytes block(buffer.data(), static_cast<std::size_t>(result));
  if (block.size() > coded.size() - kEndMarkBytes) return Status::kDoesNotFit;
  // A block its decoder would refuse is no result: the caller stores the block or takes another
  // coder's, as for one that does not shrink.
  if (!decoder_accepts(block, raw.size())) return Status::kDoesNotFit;
  std::memcpy(coded.data(), block.data(), block.size());
  store_u32(coded.data() + block.size(), end_mark_of(block));
  written = block.size() + kEndMarkBytes;
  return Status::kOk;
}

Status bzip3_decode(InBytes coded, Bzip3End end, OutBytes raw) {
  InBytes block = coded;
  if (end == Bzip3End::kMarked) {
    if (coded.size() < kEndMarkBytes) return Status::kCorrupt;
    block = coded.first(coded.size() - kEndMarkBytes);
    if (load_u32(coded.data() + block.size()) != end_mark_of(block)) return Status::kCorrupt;
  }
  if (raw.size() > kMaxBzip3BlockBytes || block.size() >= raw.size() || !plausible(block, raw.size())) {
    return Status::kCorrupt;
  }
  const auto state = make_state(raw.size());
  if (!state) return Status::kCorrupt;
  // The decoder works in place, and its stages may run past the raw size within the bound.
  std::vector<std::byte> buffer(bz3_bound(std::max(raw.size(), kMinStateBlock)));
  std::memcpy(buffer.data(), block.data(), block.size());
  const std::int32_t result = bz3_decode_block(state.get(), reinterpret_cast<std::uint8_t*>(buffer.data()),
                                               static_cast<std::int32_t>(block.size()),
                                               static_cast<std::int32_t>(raw.size()));
  if (result != static_cast<std::int32_t>(raw.size())) return Status::kCorrupt;
  std::memcpy(raw.data(), buffer.data(), raw.size());
  return Status::kOk;
}

}  // namespace lzcodec
