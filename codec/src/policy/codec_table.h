// The codecs and levels the library offers, and what each level means: how large a plain codec's
// blocks are, and which settings each coding library runs at each of our levels. What auto tries
// at a level is its own policy (auto_policy.h), in terms of these levels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "backend.h"

namespace lzcodec {

// What a caller asks for, by the number the exported functions take. A codec is not a method
// (format.h), which names what coded one block and is stored in payloads: auto is a codec that
// picks among methods per block; storing and lzma with the delta filter are methods no caller
// picks directly; and bzip3 is codec 5 but method 8, since its blocks got a mark of their end in
// the format's second version while method 5 still reads the first version's unmarked ones. The
// two lists are numbered apart on purpose, and neither may be renumbered.
// Max (codec 10) picks among methods per block as auto does, by a table of its own.
enum class Codec : std::int32_t { kNone, kLz4, kZstd, kBrotli, kLzma, kBzip3, kLzmaX86, kAuto, kPpmd, kBcj2, kMax };
inline constexpr std::int32_t kCodecCount = 11;
inline constexpr std::int32_t kLevelCount = 10;
inline constexpr std::int32_t kStrongestLevel = kLevelCount - 1;

// Whether a codec picks among candidates per block by a table of its own (auto_policy.h).
constexpr bool picks_per_block(Codec codec) { return codec == Codec::kAuto || codec == Codec::kMax; }

const char* codec_name(std::int32_t codec);
const char* level_name(std::int32_t level);

// The level that a caller's `level` (0 or more) acts as: every level above the strongest acts as it.
int effective_level(std::int32_t level);

// Raw bytes per block for a codec other than auto at a level (0 to kStrongestLevel). Auto cuts its
// blocks by its own policy (auto_policy.h).
std::size_t plain_block_bytes(Codec codec, int level);

// The largest block `codec` makes, whatever block size a caller asks for: bzip3's blocks are
// bounded by what its decoder accepts.
std::size_t largest_block_bytes(Codec codec);

// What each coding library runs at one of our levels (0 to kStrongestLevel).
Lz4Settings lz4_settings_for(int level);
ZstdSettings zstd_settings_for(int level);
BrotliSettings brotli_settings_for(int level);
LzmaPreset lzma_preset_for(int level);
// BCJ2's streams take lzma's presets as they are, without level 8's longer matches.
LzmaPreset bcj2_preset_for(int level);
// PPMd's order (`order` where not 0, else the level's own) and model memory for a block of
// `raw_bytes`, which its decoder would refuse above ppmd_memory_limit.
PpmdParameters ppmd_parameters_for(int level, std::size_t raw_bytes, int order = 0);

}  // namespace lzcodec
