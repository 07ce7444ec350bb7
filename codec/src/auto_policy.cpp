#include "auto_policy.h"

#include <algorithm>
#include <limits>

namespace lzcodec {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// A coder and its own level (0 to 9), before the block gives it its parameters; for PPMd, a model
// order other than its level's, where not 0.
struct Move {
  Method method = Method::kStored;
  int level = 0;
  std::uint8_t order = 0;
};

struct Moves {
  std::array<Move, 4> items{};
  std::size_t count = 0;
};

template <typename... Items>
constexpr Moves moves(Items... items) {
  return Moves{{items...}, sizeof...(items)};
}

constexpr Move kLz4(int level) { return {Method::kLz4, level}; }
constexpr Move kZstd(int level) { return {Method::kZstd, level}; }
constexpr Move kBrotli(int level) { return {Method::kBrotli, level}; }
constexpr Move kLzma(int level) { return {Method::kLzma, level}; }
constexpr Move kDelta(int level) { return {Method::kLzmaDelta, level}; }
constexpr Move kBcj2(int level) { return {Method::kBcj2, level}; }
constexpr Move kPpmd(int level, std::uint8_t order = 0) { return {Method::kPpmd, level, order}; }

// One row of auto's table: how a level cuts the input and what each kind of content gets.
struct AutoLevel {
  BlockLayout layout;
  // A look at the data names the candidates; levels that do not look give every block `binary`.
  Moves incompressible;
  Moves text;
  Moves code;
  Moves strided;
  Moves binary;
};

// Auto's ladder, from the fastest coders to the strongest, each step a coder whose decoding speed
// fits its ratio: lz4 decodes fastest, then zstd, brotli, lzma, PPMd (as slow as it codes). The
// four fastest levels run one fast coder and look at nothing first: a look would cost as much as
// their coding, and a block that does not shrink is stored anyway. From level 4 the input is cut
// where its kind changes, incompressible stretches get one fast trial, and x86 code gets BCJ2.
// Level 8 is the strongest whose decoding stays fast; level 9 adds PPMd for text.
constexpr std::size_t kChunk = 64 * kKiB;
constexpr std::size_t kStretch = 16 * kChunk;
constexpr std::size_t kTextStretch = 4 * kMiB;
constexpr std::array<AutoLevel, kLevelCount> kAutoLevels = {{
    /* 0 */ {{0, 4 * kMiB, 0}, {}, {}, {}, {}, moves(kLz4(2))},
    /* 1 */ {{0, 4 * kMiB, 0}, {}, {}, {}, {}, moves(kLz4(6))},
    /* 2 */ {{0, 8 * kMiB, 0}, {}, {}, {}, {}, moves(kZstd(0))},
    /* 3 */ {{0, 16 * kMiB, 16 * kMiB}, {}, {}, {}, {}, moves(kZstd(2))},
    /* 4 */ {{kChunk, 8 * kMiB, 0, kStretch}, moves(kZstd(0)), moves(kBrotli(5)), moves(kBrotli(5)), moves(kBrotli(5)), moves(kBrotli(5))},
    /* 5 */ {{kChunk, 16 * kMiB, 0, kStretch}, moves(kZstd(0)), moves(kZstd(8)), moves(kZstd(8)), moves(kZstd(8)), moves(kZstd(8))},
    /* 6 */ {{kChunk, 16 * kMiB, 0, kStretch}, moves(kZstd(0)), moves(kLzma(6)), moves(kBcj2(6)), moves(kLzma(6)), moves(kLzma(6))},
    /* 7 */ {{kChunk, 32 * kMiB, 0, kStretch}, moves(kZstd(0)), moves(kLzma(8)), moves(kBcj2(8)), moves(kLzma(8)), moves(kLzma(8))},
    /* 8 */ {{kChunk, 64 * kMiB, 0, kStretch, kTextStretch}, moves(kZstd(7)), moves(kLzma(9), kBrotli(9)), moves(kBcj2(9), kLzma(9)),
             moves(kDelta(9), kLzma(9)), moves(kLzma(9))},
    /* 9 */ {{kChunk, 128 * kMiB, 0, kStretch, kTextStretch}, moves(kZstd(7)), moves(kPpmd(9), kPpmd(9, 32), kLzma(9), kBrotli(9)),
             moves(kBcj2(9), kLzma(9)),
             moves(kDelta(9), kLzma(9)), moves(kLzma(9))},
}};

// Where auto's look draws its lines: bytes spread so evenly that only long matches could shrink
// them; text as a share of printable, white-space and UTF-8 bytes (a tar of text files has its
// headers' zeros among them); a near call every 2,000 bytes for code; and for records, a byte
// equal to the one a stride before it a third of the time, half again as often as to its
// neighbour.
constexpr ClassifierThresholds kThresholds = {7.9, 0.8, 2000, 0.33, 1.5};

// Auto's working memory does not grow with the number of threads: two lzma 9e trials, with their
// 64 MiB dictionaries, take 1.3 GiB together, and run one after the other; lzma 9e beside a PPMd
// model of 256 MiB fits.
constexpr std::size_t kTrialMemoryBudget = 1024 * kMiB;

// Brotli's largest window and quality cost more than they give on a block this large; it stays a
// candidate for text up to here, where its built-in dictionary counts.
constexpr std::size_t kBrotliTextUpTo = 4 * kMiB;

constexpr std::size_t kSampleSlices = 8;
constexpr std::size_t kSliceBytes = 256 * kKiB;
// Below this a block's trials cost little more than its sample's would.
constexpr std::size_t kSampleFromBytes = 8 * kMiB;
// How far behind the best a candidate's sample may be and the candidate still code the block: a
// sample cannot see the block's long-range matches, which favour one coder more than another.
constexpr std::size_t kClosePercent = 2;
// About how much input a PPMd model of the largest size learns before it fills and starts over;
// repeats farther apart than this are for LZ coders with a window over the whole block.
constexpr std::size_t kModelReachBytes = 16 * kMiB;

// PPMd's order and model memory for its levels: longer contexts and more memory higher up.
struct PpmdRung {
  std::uint8_t order;
  std::uint16_t memory_mib;
};
constexpr std::array<PpmdRung, kLevelCount> kPpmdLadder = {{
    {4, 16}, {5, 16}, {6, 16}, {6, 32}, {6, 64}, {8, 64}, {8, 128}, {10, 256}, {12, 256}, {16, 256},
}};

// The parameters of PPMd at `level` (with its own order, or `order` where not 0) for a block of
// `raw_bytes`.
Candidate ppmd_candidate(int level, std::size_t raw_bytes, std::uint8_t order = 0) {
  const PpmdRung rung = kPpmdLadder[static_cast<std::size_t>(level)];
  // A model larger than its block's limit would be refused by the decoder.
  const std::uint32_t memory = std::min<std::uint32_t>(std::uint32_t{rung.memory_mib} << 20, ppmd_memory_limit(raw_bytes));
  Candidate candidate{Method::kPpmd, level, {}};
  candidate.parameters[0] = order != 0 ? order : rung.order;
  candidate.parameters[1] = static_cast<std::uint8_t>((memory >> 20) - 1);
  return candidate;
}

// Whether a candidate's window spans a whole block of auto's, so that it sees repeats as far
// apart as the block allows: the LZ coders at their strongest settings.
bool reaches_far(const Candidate& candidate) {
  switch (candidate.method) {
    case Method::kLzma:
    case Method::kLzmaX86:
    case Method::kLzmaDelta:
    case Method::kBcj2: return true;
    case Method::kZstd:
    case Method::kBrotli: return candidate.level >= kStrongestLevel;
    default: return false;
  }
}

const Moves& moves_for(const AutoLevel& row, ContentClass content) {
  switch (content) {
    case ContentClass::kIncompressible: return row.incompressible;
    case ContentClass::kText: return row.text;
    case ContentClass::kCode: return row.code;
    case ContentClass::kStrided: return row.strided;
    case ContentClass::kBinary: break;
  }
  return row.binary;
}

}  // namespace

BlockLayout block_layout_for(Codec codec, int level) {
  if (codec == Codec::kAuto) return kAutoLevels[static_cast<std::size_t>(level)].layout;
  return {0, plain_block_bytes(codec, level), 0};
}

std::size_t trial_memory_budget(Codec codec) {
  return codec == Codec::kAuto ? kTrialMemoryBudget : std::numeric_limits<std::size_t>::max();
}

const ClassifierThresholds& auto_thresholds() { return kThresholds; }

CandidateList candidates_for(Codec codec, int level, ContentLook look, std::size_t raw_bytes) {
  CandidateList list;
  switch (codec) {
    case Codec::kNone: break;
    case Codec::kLz4: list.add({Method::kLz4, level, {}}); break;
    case Codec::kZstd: list.add({Method::kZstd, level, {}}); break;
    case Codec::kBrotli: list.add({Method::kBrotli, level, {}}); break;
    case Codec::kLzma: list.add({Method::kLzma, level, {}}); break;
    case Codec::kBzip3: list.add({Method::kBzip3, level, {}}); break;
    case Codec::kLzmaX86: list.add({Method::kLzmaX86, level, {}}); break;
    case Codec::kPpmd: list.add(ppmd_candidate(level, raw_bytes)); break;
    case Codec::kBcj2: list.add({Method::kBcj2, level, {}}); break;
    case Codec::kAuto: {
      const AutoLevel& row = kAutoLevels[static_cast<std::size_t>(level)];
      const Moves& chosen = row.layout.chunk_bytes == 0 ? row.binary : moves_for(row, look.content);
      for (std::size_t i = 0; i < chosen.count; ++i) {
        const Move move = chosen.items[i];
        if (move.method == Method::kBrotli && look.content == ContentClass::kText && raw_bytes > kBrotliTextUpTo &&
            chosen.count > 1) {
          continue;
        }
        if (move.method == Method::kPpmd) {
          list.add(ppmd_candidate(move.level, raw_bytes, move.order));
        } else if (move.method == Method::kLzmaDelta) {
          list.add({Method::kLzmaDelta, move.level, {static_cast<std::uint8_t>(look.stride - 1), 0}});
        } else {
          list.add({move.method, move.level, {}});
        }
      }
      break;
    }
  }
  return list;
}

bool worth_sampling(const CandidateList& candidates, InBytes raw) {
  return candidates.count > 1 && raw.size() >= kSampleFromBytes;
}

Candidate for_sample(const Candidate& candidate, std::size_t sample_bytes) {
  if (candidate.method != Method::kPpmd) return candidate;
  return ppmd_candidate(candidate.level, sample_bytes, candidate.parameters[0]);
}

std::vector<std::byte> take_sample(InBytes raw) {
  std::vector<std::byte> sample;
  sample.reserve(kSampleSlices * kSliceBytes);
  for (std::size_t slice = 0; slice < kSampleSlices; ++slice) {
    const std::size_t offset = slice * (raw.size() - kSliceBytes) / (kSampleSlices - 1);
    const auto start = raw.begin() + static_cast<std::ptrdiff_t>(offset);
    sample.insert(sample.end(), start, start + static_cast<std::ptrdiff_t>(kSliceBytes));
  }
  return sample;
}

double quick_far_gain(InBytes raw) {
  if (raw.size() <= kModelReachBytes) return 1.0;
  std::size_t parts = 0;
  for (std::size_t at = 0; at < raw.size(); at += kModelReachBytes) {
    parts += zstd_quick_size(raw.subspan(at, std::min(kModelReachBytes, raw.size() - at)));
  }
  const std::size_t whole = zstd_quick_size(raw);
  return parts > 0 ? std::min(1.0, static_cast<double>(whole) / static_cast<double>(parts)) : 1.0;
}

CandidateList candidates_near_best(const CandidateList& candidates,
                               const std::array<std::size_t, kMaxCandidates>& sample_sizes, double far_gain) {
  // The far gain of a weak coder overstates a strong one's, so it lets a candidate through, but never
  // shuts one out: the best of the sample stays the measure.
  const auto tried = sample_sizes.begin() + static_cast<std::ptrdiff_t>(candidates.count);
  const auto best = static_cast<double>(*std::min_element(sample_sizes.begin(), tried));
  std::array<double, kMaxCandidates> expected{};
  for (std::size_t i = 0; i < candidates.count; ++i) {
    expected[i] = static_cast<double>(sample_sizes[i]) * (reaches_far(candidates.items[i]) ? far_gain : 1.0);
  }
  CandidateList close;
  for (std::size_t i = 0; i < candidates.count; ++i) {
    if (expected[i] * 100 <= best * (100 + kClosePercent)) close.add(candidates.items[i]);
  }
  return close;
}

}  // namespace lzcodec
