// The codecs and levels the library offers, with what each level means to each codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzcodec {

enum class Codec : std::int32_t { kNone, kLz4, kZstd, kBrotli, kLzma, kBzip3, kLzmaX86, kAuto, kPpmd, kBcj2 };
inline constexpr std::int32_t kCodecCount = 10;
inline constexpr std::int32_t kLevelCount = 10;
inline constexpr std::int32_t kStrongestLevel = kLevelCount - 1;

const char* codec_name(std::int32_t codec);
const char* level_name(std::int32_t level);

// Raw bytes per block for a codec other than auto at a level (0 to kStrongestLevel). Auto cuts its
// blocks by its own policy (auto_policy.h).
std::size_t plain_block_bytes(Codec codec, int level);

}  // namespace lzcodec
