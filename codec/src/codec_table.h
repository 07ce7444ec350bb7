// The codecs and levels the library offers, with what each level means to each codec.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzcodec {

// What a caller asks for, by the number the exported functions take. A codec is not a method
// (format.h), which names what coded one block and is stored in payloads: auto is a codec that
// picks among methods per block; storing and lzma with the delta filter are methods no caller
// picks directly; and bzip3 is codec 5 but method 8, since its blocks got a mark of their end in
// the format's second version while method 5 still reads the first version's unmarked ones. The
// two lists are numbered apart on purpose, and neither may be renumbered.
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
