// x86 BCJ2 blocks: 7-Zip's BCJ2 filter moves the targets of near calls and jumps, made absolute,
// out of the code into a call and a jump stream, and range-codes which branches it moved in a
// fourth stream. Absolute targets repeat where relative ones do not, so the streams code smaller
// apart than the code does whole. Layout, all lengths 32-bit little-endian:
//   call stream's length, jump stream's length (both before coding, multiples of 4),
//   coded lengths of the code, call and jump streams, length of the range-coded stream,
//   then those four streams in that order.
// The code stream's length before coding is what the block's raw size leaves. The first three
// streams are raw LZMA2 (none when empty); the range-coded stream is kept as the filter wrote it,
// since coding it again gains nothing.
#include <7zip/Bcj2.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "backend.h"
#include "budget_allocator.h"
#include "little_endian.h"
#include "lzma_raw.h"

namespace lzcodec {
namespace {

enum HeaderField : std::size_t { kCallLength, kJumpLength, kMainCoded, kCallCoded, kJumpCoded, kRangeCoded, kFields };
constexpr std::size_t kHeaderBytes = 4 * kFields;
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

// Call and jump targets are 32-bit little-endian addresses one after another: the byte before
// predicts nothing, the byte's place in its address does (7-Zip codes these streams so too).
constexpr std::uint32_t kAddressLiteralContextBits = 0;
constexpr std::uint32_t kAddressLiteralPositionBits = 2;

using Stream = std::vector<Byte>;

struct SplitStreams {
  std::array<Stream, BCJ2_NUM_STREAMS> streams;
};

std::size_t round_up_to_4(std::size_t bytes) { return (bytes + 3) & ~std::size_t{3}; }

// Runs the filter over the whole block at once; an output stream that fills up grows, which its
// buffer may do only by multiples of 4 for the call and jump streams. The code stream never holds
// more than the block, the others usually far less.
bool split(InBytes raw, SplitStreams& split_streams) {
  auto& streams = split_streams.streams;
  streams[BCJ2_STREAM_MAIN].resize(round_up_to_4(raw.size()) + 4);
  for (const unsigned index : {BCJ2_STREAM_CALL, BCJ2_STREAM_JUMP, BCJ2_STREAM_RC}) {
    streams[index].resize(round_up_to_4(raw.size() / 16) + 16);
  }
  CBcj2Enc encoder;
  Bcj2Enc_Init(&encoder);
  encoder.src = reinterpret_cast<const Byte*>(raw.data());
  encoder.srcLim = encoder.src + raw.size();
  encoder.finishMode = BCJ2_ENC_FINISH_MODE_END_STREAM;
  // Only branches whose targets land inside the block are taken for calls and jumps: elsewhere
  // e8 and e9 bytes are mostly data, whose "targets" repeat no better than the bytes.
  encoder.fileIp64 = 0;
  encoder.fileSize64_minus1 = BCJ2_ENC_GET_FileSizeField_VAL_FROM_FileSize(raw.size());
  for (std::size_t index = 0; index < BCJ2_NUM_STREAMS; ++index) {
    encoder.bufs[index] = streams[index].data();
    encoder.lims[index] = streams[index].data() + streams[index].size();
  }
  for (;;) {
    Bcj2Enc_Encode(&encoder);
    if (Bcj2Enc_IsFinished(&encoder)) break;
    if (encoder.state >= BCJ2_NUM_STREAMS) return false;
    Stream& full = streams[encoder.state];
    const auto used = static_cast<std::size_t>(encoder.bufs[encoder.state] - full.data());
    full.resize(round_up_to_4(2 * full.size()));
    encoder.bufs[encoder.state] = full.data() + used;
    encoder.lims[encoder.state] = full.data() + full.size();
  }
  for (std::size_t index = 0; index < BCJ2_NUM_STREAMS; ++index) {
    streams[index].resize(static_cast<std::size_t>(encoder.bufs[index] - streams[index].data()));
  }
  return true;
}

Status encode_lzma2(const Stream& stream, const LzmaPreset& preset, bool addresses, OutBytes coded,
                    std::size_t& written) {
  written = 0;
  if (stream.empty()) return Status::kOk;
  lzma_options_lzma options{};
  if (!lzma2_options_for(preset, options)) return Status::kDoesNotFit;
  options.dict_size = dictionary_for(stream.size(), options.dict_size);
  if (addresses) {
    options.lc = kAddressLiteralContextBits;
    options.lp = kAddressLiteralPositionBits;
  }
  const std::array<lzma_filter, 2> filters = {{{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  fit_dictionary(filters.data(), options, preset.memory_limit);
  return lzma_raw_encode(filters.data(), InBytes(reinterpret_cast<const std::byte*>(stream.data()), stream.size()),
                         coded, written);
}

// True only when the stream restores exactly `out` from exactly `coded`.
bool decode_lzma2(InBytes coded, std::span<Byte> out, BudgetAllocator& budget) {
  if (out.empty() || coded.empty()) return out.empty() && coded.empty();
  lzma_options_lzma options{};
  options.dict_size = dictionary_for(out.size(), std::numeric_limits<std::uint32_t>::max());
  const std::array<lzma_filter, 2> filters = {{{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}}};
  return lzma_raw_decode(filters.data(), budget, coded, OutBytes(reinterpret_cast<std::byte*>(out.data()), out.size()));
}

// The call and jump streams' buffer, taken from the decoder's budget and given back on every way out.
struct BudgetRelease {
  BudgetAllocator* budget;
  void operator()(void* block) const { budget->release(block); }
};

// Runs the filter backwards over the four streams into the block's `size` bytes at `block`: true
// only when it fills the block exactly and uses every stream up.
bool restore_block(const std::array<std::pair<const Byte*, std::size_t>, BCJ2_NUM_STREAMS>& streams, Byte* block,
                   std::size_t size) {
  CBcj2Dec decoder;
  Bcj2Dec_Init(&decoder);
  for (std::size_t index = 0; index < BCJ2_NUM_STREAMS; ++index) {
    decoder.bufs[index] = streams[index].first;
    decoder.lims[index] = streams[index].first + streams[index].second;
  }
  decoder.dest = block;
  decoder.destLim = block + size;
  if (Bcj2Dec_Decode(&decoder) != SZ_OK) return false;
  bool used_up = decoder.dest == decoder.destLim && decoder.state == BCJ2_STREAM_MAIN &&
                 Bcj2Dec_IsMaybeFinished_code(&decoder);
  for (std::size_t index = 0; index < BCJ2_NUM_STREAMS; ++index) {
    used_up = used_up && decoder.bufs[index] == decoder.lims[index];
  }
  return used_up;
}

// The split streams (the code stream about the block's size, the others a sixteenth each), held
// while LZMA2 codes them.
std::size_t split_streams_memory(std::size_t raw_bytes) { return raw_bytes + 3 * (raw_bytes / 16); }

// The preset for the streams' coder: what the split streams leave of the memory limit.
LzmaPreset preset_beside_streams(LzmaPreset preset, std::size_t raw_bytes) {
  if (preset.memory_limit > 0) {
    const std::size_t streams = split_streams_memory(raw_bytes);
    preset.memory_limit = preset.memory_limit > streams ? preset.memory_limit - streams : 1;
  }
  return preset;
}

}  // namespace

Status bcj2_encode(InBytes raw, const LzmaPreset& asked_preset, OutBytes coded, std::size_t& written) {
  if (raw.size() > kMaxLength || coded.size() < kHeaderBytes) return Status::kDoesNotFit;
  const LzmaPreset preset = preset_beside_streams(asked_preset, raw.size());
  SplitStreams split_streams;
  try {
    if (!split(raw, split_streams)) return Status::kDoesNotFit;
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  const auto& streams = split_streams.streams;

  std::array<std::uint64_t, kFields> header{};
  header[kCallLength] = streams[BCJ2_STREAM_CALL].size();
  header[kJumpLength] = streams[BCJ2_STREAM_JUMP].size();
  std::size_t at = kHeaderBytes;
  constexpr std::array<std::pair<unsigned, HeaderField>, 3> kCodedStreams = {
      {{BCJ2_STREAM_MAIN, kMainCoded}, {BCJ2_STREAM_CALL, kCallCoded}, {BCJ2_STREAM_JUMP, kJumpCoded}}};
  for (const auto& [index, field] : kCodedStreams) {
    std::size_t stream_written = 0;
    const Status status =
        encode_lzma2(streams[index], preset, index != BCJ2_STREAM_MAIN, coded.subspan(at), stream_written);
    if (status != Status::kOk) return status;
    header[field] = stream_written;
    at += stream_written;
  }
  const Stream& range_coded = streams[BCJ2_STREAM_RC];
  if (range_coded.size() > coded.size() - at) return Status::kDoesNotFit;
  std::memcpy(coded.data() + at, range_coded.data(), range_coded.size());
  header[kRangeCoded] = range_coded.size();
  at += range_coded.size();

  for (std::size_t field = 0; field < kFields; ++field) {
    if (header[field] > kMaxLength) return Status::kDoesNotFit;
    store_u32(coded.data() + 4 * field, static_cast<std::uint32_t>(header[field]));
  }
  written = at;
  return Status::kOk;
}

std::size_t bcj2_encoder_memory(std::size_t raw_bytes, const LzmaPreset& preset) {
  // The split streams, and LZMA2 over the code stream.
  return split_streams_memory(raw_bytes) +
         lzma_encoder_memory(raw_bytes, 0, preset_beside_streams(preset, raw_bytes), {});
}

Status bcj2_decode(InBytes coded, OutBytes raw) {
  if (coded.size() < kHeaderBytes) return Status::kCorrupt;
  std::array<std::uint64_t, kFields> header{};
  for (std::size_t field = 0; field < kFields; ++field) header[field] = load_u32(coded.data() + 4 * field);
  const std::uint64_t address_bytes = header[kCallLength] + header[kJumpLength];
  if (header[kCallLength] % 4 != 0 || header[kJumpLength] % 4 != 0 || address_bytes > raw.size()) {
    return Status::kCorrupt;
  }
  if (kHeaderBytes + header[kMainCoded] + header[kCallCoded] + header[kJumpCoded] + header[kRangeCoded] !=
      coded.size()) {
    return Status::kCorrupt;
  }
  const std::size_t call_bytes = header[kCallLength];
  const std::size_t jump_bytes = header[kJumpLength];
  InBytes rest = coded.subspan(kHeaderBytes);
  const InBytes main_coded = rest.first(header[kMainCoded]);
  rest = rest.subspan(main_coded.size());
  const InBytes call_coded = rest.first(header[kCallCoded]);
  rest = rest.subspan(call_coded.size());
  const InBytes jump_coded = rest.first(header[kJumpCoded]);
  const InBytes range_coded = rest.subspan(jump_coded.size());

  BudgetAllocator budget(decoder_memory_budget(raw.size()));
  // The code stream goes to the end of the block's own buffer: the filter then writes the block
  // from its start, never overtaking what it has still to read, and no copy of the code is needed.
  auto* const block = reinterpret_cast<Byte*>(raw.data());
  const std::span<Byte> code(block + address_bytes, raw.size() - address_bytes);
  if (!decode_lzma2(main_coded, code, budget)) return Status::kCorrupt;
  std::unique_ptr<void, BudgetRelease> addresses(address_bytes > 0 ? budget.allocate(address_bytes) : nullptr,
                                                 BudgetRelease{&budget});
  if (address_bytes > 0 && !addresses) return Status::kCorrupt;
  auto* const calls = static_cast<Byte*>(addresses.get());
  auto* const jumps = calls + call_bytes;
  if (!decode_lzma2(call_coded, std::span<Byte>(calls, call_bytes), budget) ||
      !decode_lzma2(jump_coded, std::span<Byte>(jumps, jump_bytes), budget)) {
    return Status::kCorrupt;
  }

  const std::array<std::pair<const Byte*, std::size_t>, BCJ2_NUM_STREAMS> streams = {
      {{code.data(), code.size()},
       {calls, call_bytes},
       {jumps, jump_bytes},
       {reinterpret_cast<const Byte*>(range_coded.data()), range_coded.size()}}};
  return restore_block(streams, block, raw.size()) ? Status::kOk : Status::kCorrupt;
}

}  // namespace lzcodec
