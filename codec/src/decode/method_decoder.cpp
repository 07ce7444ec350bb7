#include "method_decoder.h"

#include <cstring>
#include <new>
#include <vector>

#include "backend.h"
#include "deflate_stream_rebuilder.h"
#include "deflate_streams.h"
#include "dictionaries.h"
#include "method_parameters.h"

namespace lzcodec {

// The format's bound on a dictionary block is the adapter's: one bare zstd block.
static_assert(kMaxDictionaryBlockBytes == kZstdBareBlockBytes);

namespace {

// Methods 12 and 13: decoded as methods 2 and 3 are, with their bounds, then the x86 branches
// made relative again where they lie.
Status with_x86_branches_restored(Status decoded, OutBytes raw) {
  if (decoded == Status::kOk) x86_branches_to_relative(raw);
  return decoded;
}

Status decode_zpaq(const MethodParameters& parameters, InBytes coded, OutBytes raw) {
  ZpaqChoice choice;
  if (!zpaq_choice_of(parameters, choice)) return Status::kCorrupt;
  const Status decoded = zpaq_decode(coded, choice.model, raw);
  return choice.x86_branches_absolute ? with_x86_branches_restored(decoded, raw) : decoded;
}


Status decode_method(const BlockHeader& header, InBytes coded, InBytes history, OutBytes raw);

// Methods 15 and 16: the records read and checked, the transformed bytes restored by the inner
// method into memory the records bound, then the streams deflated again and the JPEG images
// rebuilt.
Status decode_inflated(const BlockHeader& header, InBytes coded, OutBytes raw) {
  const BlockHeader inner = inner_header_of(header);
  // An inner method without parameters leaves its byte 0, as the format's reserved bits are.
  if (!codes_inflated_blocks(inner.method) || (parameter_bytes(inner.method) == 0 && inner.parameters[0] != 0)) {
    return Status::kCorrupt;
  }
  KeptStreams kept;
  Status status = read_kept_streams(header.method, coded, raw.size(), kept);
  if (status != Status::kOk) return status;
  // A dictionary's inner block restores one bare zstd block at most: no more is taken for it.
  if (inner.method == Method::kZstdDictionary && kept.transformed_bytes > kMaxDictionaryBlockBytes) {
    return Status::kCorrupt;
  }
  std::vector<std::byte> transformed;
  try {
    transformed.resize(kept.transformed_bytes);
  } catch (const std::bad_alloc&) {
    return Status::kNoMemory;
  }
  status = decode_method(inner, coded.subspan(kept.recorded_bytes), {}, transformed);
  if (status != Status::kOk) return status;
  return rebuild_deflate_streams(kept.streams, transformed, raw);
}

// Restores the block as its method says, without the checksum, which covers the whole block only.
Status decode_method(const BlockHeader& header, InBytes coded, InBytes history, OutBytes raw) {
  Status status = Status::kCorrupt;
  switch (header.method) {
    case Method::kStored:
      if (coded.size() == raw.size()) {
        std::memcpy(raw.data(), coded.data(), raw.size());
        status = Status::kOk;
      }
      break;
    case Method::kLz4: status = lz4_decode(coded, raw); break;
    case Method::kZstd: status = zstd_decode(coded, history, raw); break;
    case Method::kBrotli: status = brotli_decode(coded, raw); break;
    case Method::kLzma: status = lzma_decode(coded, history, {}, raw); break;
    case Method::kLzmaX86: status = lzma_decode(coded, {}, {LzmaFilter::kX86}, raw); break;
    case Method::kLzmaDelta: status = lzma_decode(coded, {}, delta_filter_of(header.parameters), raw); break;
    case Method::kBzip3Unmarked: status = bzip3_decode(coded, Bzip3End::kUnmarked, raw); break;
    case Method::kBzip3: status = bzip3_decode(coded, Bzip3End::kMarked, raw); break;
    case Method::kPpmd: status = ppmd_decode(coded, ppmd_parameters_of(header.parameters), raw); break;
    case Method::kBcj2: status = bcj2_decode(coded, raw); break;
    case Method::kZstdDictionary:
      status = zstd_dictionary_decode(coded, builtin_dictionary(header.parameters[0]), raw);
      break;
    case Method::kZstdX86: status = with_x86_branches_restored(zstd_decode(coded, {}, raw), raw); break;
    case Method::kBrotliX86: status = with_x86_branches_restored(brotli_decode(coded, raw), raw); break;
    case Method::kInflated:
    case Method::kRecoded: status = decode_inflated(header, coded, raw); break;
    case Method::kZpaq: status = decode_zpaq(header.parameters, coded, raw); break;
  }
  return status;
}

}  // namespace

Status decode_block(const BlockHeader& header, std::uint64_t raw_offset, InBytes coded, InBytes history,
                    OutBytes raw) {
  const Status status = decode_method(header, coded, history, raw);
  if (status != Status::kOk) return status;
  return checksum_of(raw.data(), raw.size(), raw_offset) == header.checksum ? Status::kOk : Status::kCorrupt;
}

}  // namespace lzcodec
