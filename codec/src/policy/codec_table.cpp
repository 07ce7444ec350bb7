#include "codec_table.h"

#include <algorithm>
#include <array>

#include "format.h"

namespace lzcodec {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;

constexpr std::array<const char*, kCodecCount> kCodecNames = {
    "none", "lz4", "zstd", "brotli", "lzma", "bzip3", "lzma-x86", "auto", "ppmd", "lzma-bcj2", "max"};
constexpr const char* kInvalidName = "invalid";

constexpr std::array<const char*, kLevelCount> kLevelNames = {
    "fastest", "faster", "fast", "quick", "balanced", "normal", "good", "strong", "stronger", "strongest"};

// MiB of raw data per block, by codec (rows) and level (columns, 0 to 9). Larger blocks keep
// longer matches; smaller ones give every core work sooner and bound memory. bzip3 codes each
// block as one BWT block, so its level is its block size. A PPMd model forgets what fills it, so a
// larger block gains little. Auto's and max's own layouts are in their policy tables.
constexpr std::array<std::array<std::size_t, kLevelCount>, kCodecCount> kBlockMiB = {{
    //               0   1   2   3   4   5   6   7   8   9
    /* none      */ {16, 16, 16, 16, 16, 16, 16, 16, 16, 16},
    /* lz4       */ {4, 4, 4, 8, 8, 8, 8, 16, 16, 16},
    /* zstd      */ {4, 4, 4, 8, 8, 8, 16, 16, 32, 64},
    /* brotli    */ {4, 4, 4, 4, 8, 8, 8, 16, 16, 32},
    /* lzma      */ {4, 4, 4, 8, 8, 8, 16, 32, 32, 64},
    /* bzip3     */ {1, 2, 4, 8, 8, 16, 16, 32, 32, 64},
    /* lzma-x86  */ {4, 4, 4, 8, 8, 8, 16, 32, 32, 64},
    /* auto      */ {},
    /* ppmd      */ {4, 4, 4, 8, 8, 8, 16, 16, 32, 32},
    /* lzma-bcj2 */ {4, 4, 4, 8, 8, 8, 16, 32, 32, 64},
    /* max       */ {},
}};

// Each coding library's settings, one row per level, 0 (fastest) to 9 (strongest). Why a row is as
// it is stands beside its table; by how much it paid is in bench/results/TUNING.md.

// lz4: the fast coder up to level 2, at falling acceleration; LZ4 HC above.
constexpr std::array<Lz4Settings, kLevelCount> kLz4Levels = {{
    // acceleration, HC level (0: the fast coder)
    {8, 0}, {3, 0}, {1, 0}, {1, 4}, {1, 6}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12},
}};

// zstd: level 8 is zstd's 20 rather than 19, whose larger match tables code smaller at about the
// same speed; level 9 adds long-distance matching over a window of the whole block.
constexpr std::array<ZstdSettings, kLevelCount> kZstdLevels = {{
    // zstd level, long-distance matching
    {1, false}, {2, false}, {3, false}, {5, false}, {7, false},
    {9, false}, {12, false}, {16, false}, {20, false}, {22, true},
}};

// brotli: from level 3 the window is brotli's largest standard one, as its own tool has it by
// default, and level 9 takes the large window. Qualities 5 to 8 would cut their input into
// metablocks of 64 KiB: 256 KiB codes smaller and faster there, while larger ones gain little
// more and slow the decoding of mixed data, where a small metablock keeps an incompressible
// stretch as it is.
constexpr std::array<BrotliSettings, kLevelCount> kBrotliLevels = {{
    // quality, largest window (bits), input block (bits; 0: brotli's own)
    {1, 20, 0}, {2, 20, 0}, {3, 22, 0}, {4, 24, 0}, {5, 24, 18},
    {6, 24, 18}, {7, 24, 18}, {9, 24, 0}, {10, 24, 0}, {11, 28, 0},
}};

// lzma: liblzma's presets, 9 extreme. Level 8 looks for longer matches than preset 8 does (nice
// length 128 against 64, halfway to the extreme preset's 273): smaller than preset 9 and faster
// than 9e, which it trails by little.
constexpr std::array<LzmaPreset, kLevelCount> kLzmaLevels = {{
    // preset, extreme, nice length (0: the preset's)
    {0, false, 0}, {1, false, 0}, {2, false, 0}, {3, false, 0}, {4, false, 0},
    {5, false, 0}, {6, false, 0}, {7, false, 0}, {8, false, 128}, {9, true, 0},
}};

// PPMd: longer contexts and more memory higher up.
struct PpmdLevel {
  int order;
  std::uint32_t memory_mib;
};
constexpr std::array<PpmdLevel, kLevelCount> kPpmdLevels = {{
    // order, model memory (MiB)
    {4, 16}, {5, 16}, {6, 16}, {6, 32}, {6, 64}, {8, 64}, {8, 128}, {10, 256}, {12, 256}, {16, 256},
}};

std::size_t row(int level) { return static_cast<std::size_t>(level); }

}  // namespace

const char* codec_name(std::int32_t codec) {
  return codec >= 0 && codec < kCodecCount ? kCodecNames[static_cast<std::size_t>(codec)] : kInvalidName;
}

const char* level_name(std::int32_t level) {
  if (level < 0) return kInvalidName;
  return kLevelNames[row(effective_level(level))];
}

int effective_level(std::int32_t level) { return level < kLevelCount ? level : kStrongestLevel; }

std::size_t plain_block_bytes(Codec codec, int level) {
  return kBlockMiB[static_cast<std::size_t>(codec)][row(level)] * kMiB;
}

std::size_t largest_block_bytes(Codec codec) { return codec == Codec::kBzip3 ? kMaxBzip3BlockBytes : kMaxBlockBytes; }

Lz4Settings lz4_settings_for(int level) { return kLz4Levels[row(level)]; }
ZstdSettings zstd_settings_for(int level) { return kZstdLevels[row(level)]; }
BrotliSettings brotli_settings_for(int level) { return kBrotliLevels[row(level)]; }
LzmaPreset lzma_preset_for(int level) { return kLzmaLevels[row(level)]; }

LzmaPreset bcj2_preset_for(int level) {
  LzmaPreset preset = kLzmaLevels[row(level)];
  preset.nice_length = 0;
  return preset;
}

PpmdParameters ppmd_parameters_for(int level, std::size_t raw_bytes, int order) {
  const PpmdLevel settings = kPpmdLevels[row(level)];
  const std::uint32_t memory = std::min<std::uint32_t>(settings.memory_mib << 20, ppmd_memory_limit(raw_bytes));
  return {order != 0 ? order : settings.order, memory};
}

}  // namespace lzcodec
