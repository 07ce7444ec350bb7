// The four exported functions: argument checks, and the C boundary, which no exception crosses and
// where the library's one result type (Status) turns into the numbers the public header promises:
// any failure to compress is -1, any failure to decompress 0.
#include <cstddef>
#include <cstdint>

#include "codec_table.h"
#include "format.h"
#include "lzcodec.h"
#include "payload_decoder.h"
#include "payload_encoder.h"

namespace {

// The payload area the header makes callers provide is 2 * raw_length + 4095 bytes, and the
// encoder is given exactly that span.
constexpr std::int64_t kPayloadSlackBytes = 4095;

// A zeroed struct passes, so a null options pointer and an all-default one are treated alike.
bool options_in_range(const LZCodecOptions& options) {
  return options.thread_count >= 0 && options.reserved == 0 &&
         (options.block_size == 0 ||
          (options.block_size >= static_cast<std::int64_t>(lzcodec::kMinBlockBytes) &&
           options.block_size <= static_cast<std::int64_t>(lzcodec::kMaxBlockBytes)));
}

}  // namespace

extern "C" {

LZCODEC_API const char* OodleLZ_Compressor_GetName(int32_t codec) { return lzcodec::codec_name(codec); }

LZCODEC_API const char* OodleLZ_CompressionLevel_GetName(int32_t level) { return lzcodec::level_name(level); }

LZCODEC_API int64_t OodleLZ_Compress(int32_t codec, const void* raw, int64_t raw_length, void* payload,
                                     int32_t level, const LZCodecOptions* options, int64_t /*reserved1*/,
                                     int64_t /*reserved2*/, int64_t /*reserved3*/, int64_t /*reserved4*/) {
  const LZCodecOptions chosen = options != nullptr ? *options : LZCodecOptions{};
  // The last size check keeps 2 * raw_length + 4095 from overflowing int64 when the output span is
  // built.
  if (codec < 0 || codec >= lzcodec::kCodecCount || level < 0 || raw_length < 0 || payload == nullptr ||
      (raw == nullptr && raw_length > 0) || raw_length > (INT64_MAX - kPayloadSlackBytes) / 2 ||
      !options_in_range(chosen)) {
    return -1;
  }
  // Catching everything keeps exceptions, such as a failed allocation, from crossing the C
  // boundary; they become -1.
  try {
    const lzcodec::InBytes input(static_cast<const std::byte*>(raw), static_cast<std::size_t>(raw_length));
    const lzcodec::OutBytes output(static_cast<std::byte*>(payload),
                                   static_cast<std::size_t>(2 * raw_length + kPayloadSlackBytes));
    std::size_t written = 0;
    const lzcodec::Status status = lzcodec::compress_payload(static_cast<lzcodec::Codec>(codec),
                                                             lzcodec::effective_level(level), input, output, chosen, written);
    // `written` is only reported on success; every other Status collapses to -1.
    return status == lzcodec::Status::kOk ? static_cast<int64_t>(written) : -1;
  } catch (...) {
    return -1;
  }
}

LZCODEC_API int64_t OodleLZ_Decompress(const void* payload, int64_t payload_length, void* raw, int64_t raw_length,
                                       int32_t /*reserved1*/, int32_t /*reserved2*/, const LZCodecOptions* options,
                                       int64_t /*reserved3*/, int64_t /*reserved4*/, int64_t /*reserved5*/,
                                       int64_t /*reserved6*/, int64_t /*reserved7*/, int64_t /*reserved8*/,
                                       int32_t /*reserved9*/) {
  const LZCodecOptions chosen = options != nullptr ? *options : LZCodecOptions{};
  // Nothing about the codec is checked here, since the payload records how each block was coded.
  if (payload == nullptr || payload_length < 0 || raw_length < 0 || (raw == nullptr && raw_length > 0) ||
      !options_in_range(chosen)) {
    return 0;
  }
  try {
    const lzcodec::InBytes input(static_cast<const std::byte*>(payload), static_cast<std::size_t>(payload_length));
    const lzcodec::OutBytes output(static_cast<std::byte*>(raw), static_cast<std::size_t>(raw_length));
    // Only kOk returns raw_length; any failure returns 0 even if part of `raw` was already
    // written.
    return lzcodec::decompress_payload(input, output, chosen) == lzcodec::Status::kOk ? raw_length : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
