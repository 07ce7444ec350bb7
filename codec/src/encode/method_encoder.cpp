#include "method_encoder.h"

#include <algorithm>
#include <vector>

#include "backend.h"
#include "codec_table.h"
#include "deflate_stream_finder.h"
#include "dictionaries.h"
#include "method_parameters.h"

namespace lzcodec {
namespace {

// A block whose x86 branches are made absolute before `code` codes it: methods 12 and 13, whose
// coders are those of methods 2 and 3.
template <typename Code>
Status encode_x86_converted(InBytes raw, Code code) {
  std::vector<std::byte> converted;
  const Status status = x86_branches_to_absolute(raw, converted);
  return status == Status::kOk ? code(InBytes(converted)) : status;
}

// A coding library's settings (LzmaPreset, ZstdSettings), its coder kept within `memory_limit`
// (0: none).
template <typename Settings>
Settings within(Settings settings, std::size_t memory_limit) {
  settings.memory_limit = memory_limit;
  return settings;
}

// What a limit leaves the coder beside the converted copy of a block of `raw_bytes`.
std::size_t beside_copy(std::size_t memory_limit, std::size_t raw_bytes) {
  if (memory_limit == 0) return 0;
  return memory_limit > raw_bytes ? memory_limit - raw_bytes : 1;
}

// Methods 15 and 16: the streams' records, then the transformed bytes coded by the inner method that
// the parameters name, at the candidate's level. A block with no stream to keep is left to the
// others.
Status encode_inflated(const Candidate& candidate, InBytes raw, std::size_t memory_limit, OutBytes coded,
                       std::size_t& written) {
  const auto inner_method = static_cast<Method>(candidate.parameters[0]);
  if (!codes_inflated_blocks(inner_method)) return Status::kDoesNotFit;
  InflatedBlock block;
  const StreamsSought sought = candidate.method == Method::kRecoded ? StreamsSought::kDeflateAndJpeg
                                                                    : StreamsSought::kDeflate;
  Status status = find_inflatable_streams(raw, sought, block);
  if (status != Status::kOk) return status;
  const std::size_t recorded = kept_streams_bytes(block.streams.size());
  if (block.streams.empty() || recorded >= coded.size()) return Status::kDoesNotFit;
  write_kept_streams(block.streams, coded.data());
  const Candidate inner{inner_method, candidate.level, {candidate.parameters[1], 0}};
  std::size_t inner_written = 0;
  status = encode_block(inner, block.transformed, {}, memory_limit, coded.subspan(recorded), inner_written);
  if (status == Status::kOk) written = recorded + inner_written;
  return status;
}

Status encode_zpaq(const MethodParameters& parameters, InBytes raw, OutBytes coded, std::size_t& written) {
  ZpaqChoice choice;
  if (!zpaq_choice_of(parameters, choice)) return Status::kDoesNotFit;
  if (!choice.x86_branches_absolute) return zpaq_encode(raw, choice.model, coded, written);
  return encode_x86_converted(raw, [&](InBytes converted) { return zpaq_encode(converted, choice.model, coded, written); });
}

// The model's tables, beside the converted copy of the block where there is one.
std::size_t zpaq_encoder_memory(const MethodParameters& parameters, std::size_t raw_bytes) {
  ZpaqChoice choice;
  if (!zpaq_choice_of(parameters, choice)) return 0;
  return zpaq_model_memory(choice.model) + (choice.x86_branches_absolute ? raw_bytes : 0);
}

}  // namespace

Status encode_block(const Candidate& candidate, InBytes raw, InBytes history, std::size_t memory_limit, OutBytes coded,
                    std::size_t& written) {
  Status status = Status::kDoesNotFit;
  const int level = candidate.level;
  switch (candidate.method) {
    case Method::kStored: break;
    case Method::kLz4: status = lz4_encode(raw, lz4_settings_for(level), coded, written); break;
    case Method::kZstd:
      status = zstd_encode(raw, history, within(zstd_settings_for(level), memory_limit), coded, written);
      break;
    case Method::kBrotli: status = brotli_encode(raw, brotli_settings_for(level), coded, written); break;
    case Method::kLzma:
      status = lzma_encode(raw, history, within(lzma_preset_for(level), memory_limit), {}, coded, written);
      break;
    case Method::kLzmaX86:
      status = lzma_encode(raw, {}, within(lzma_preset_for(level), memory_limit), {LzmaFilter::kX86}, coded, written);
      break;
    case Method::kLzmaDelta:
      status = lzma_encode(raw, {}, within(lzma_preset_for(level), memory_limit), delta_filter_of(candidate.parameters),
                           coded, written);
      break;
    case Method::kBzip3: status = bzip3_encode(raw, coded, written); break;
    case Method::kBzip3Unmarked: break;  // read, never written
    case Method::kPpmd: status = ppmd_encode(raw, ppmd_parameters_of(candidate.parameters), coded, written); break;
    case Method::kBcj2: status = bcj2_encode(raw, within(bcj2_preset_for(level), memory_limit), coded, written); break;
    case Method::kZstdDictionary:
      status = zstd_dictionary_encode(raw, builtin_dictionary(candidate.parameters[0]), zstd_settings_for(level).level,
                                      coded, written);
      break;
    case Method::kZstdX86:
      status = encode_x86_converted(raw, [&](InBytes converted) {
        const ZstdSettings settings = within(zstd_settings_for(level), beside_copy(memory_limit, raw.size()));
        return zstd_encode(converted, {}, settings, coded, written);
      });
      break;
    case Method::kBrotliX86:
      status = encode_x86_converted(
          raw, [&](InBytes converted) { return brotli_encode(converted, brotli_settings_for(level), coded, written); });
      break;
    case Method::kInflated:
    case Method::kRecoded: status = encode_inflated(candidate, raw, memory_limit, coded, written); break;
    case Method::kZpaq: status = encode_zpaq(candidate.parameters, raw, coded, written); break;
  }
  return status;
}

std::size_t encoder_memory_bytes(const Candidate& candidate, std::size_t raw_bytes, std::size_t history_bytes,
                                 std::size_t memory_limit) {
  // libbzip3 keeps about five times its block besides the block's output; lz4's tables are small.
  constexpr std::size_t kBzip3StatePerByte = 5;
  constexpr std::size_t kLz4StateBytes = 256 * 1024;
  const int level = candidate.level;
  switch (candidate.method) {
    case Method::kStored:
    case Method::kBzip3Unmarked: return 0;
    case Method::kLz4: return kLz4StateBytes;
    case Method::kZstd:
      return zstd_encoder_memory(raw_bytes, history_bytes, within(zstd_settings_for(level), memory_limit));
    case Method::kBrotli: return brotli_encoder_memory(raw_bytes, brotli_settings_for(level));
    case Method::kLzma:
      return lzma_encoder_memory(raw_bytes, history_bytes, within(lzma_preset_for(level), memory_limit), {});
    case Method::kLzmaX86:
      return lzma_encoder_memory(raw_bytes, 0, within(lzma_preset_for(level), memory_limit), {LzmaFilter::kX86});
    case Method::kLzmaDelta:
      return lzma_encoder_memory(raw_bytes, 0, within(lzma_preset_for(level), memory_limit),
                                 delta_filter_of(candidate.parameters));
    case Method::kBzip3: return kBzip3StatePerByte * raw_bytes;
    case Method::kPpmd: return ppmd_parameters_of(candidate.parameters).memory_bytes;
    case Method::kBcj2: return bcj2_encoder_memory(raw_bytes, within(bcj2_preset_for(level), memory_limit));
    case Method::kZstdDictionary:
      return zstd_dictionary_encoder_memory(raw_bytes, builtin_dictionary(candidate.parameters[0]).size(),
                                            zstd_settings_for(level).level);
    // The converted copy of the block, beside the coder's own.
    case Method::kZstdX86:
      return raw_bytes +
             zstd_encoder_memory(raw_bytes, 0, within(zstd_settings_for(level), beside_copy(memory_limit, raw_bytes)));
    case Method::kBrotliX86: return raw_bytes + brotli_encoder_memory(raw_bytes, brotli_settings_for(level));
    case Method::kInflated:
    case Method::kRecoded: {
      // The transformed bytes at their bound: a tar of media files came to 13 times its size, and
      // a block of small PNG images can reach the bound's 256 MiB; the inner coder's memory on
      // them, and the inflated copy of one stream and zlib's state beside. Recoding a JPEG image takes
      // libjxl about 40 bytes a pixel, within the pixel limit; a block of images that inflates
      // nothing leaves it the transformed bytes' share.
      constexpr std::size_t kZlibStateBytes = 1024 * 1024;
      const std::size_t transformed = std::min(kMaxTransformedBytes, kMaxInflatedPerDeflatedByte * raw_bytes);
      const Candidate inner{static_cast<Method>(candidate.parameters[0]), level, {candidate.parameters[1], 0}};
      if (!codes_inflated_blocks(inner.method)) return 0;
      return 2 * transformed + kZlibStateBytes + encoder_memory_bytes(inner, transformed, 0, memory_limit);
    }
    case Method::kZpaq: return zpaq_encoder_memory(candidate.parameters, raw_bytes);
  }
  return 0;
}

}  // namespace lzcodec
