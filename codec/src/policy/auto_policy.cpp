#include "auto_policy.h"

#include <algorithm>
#include <limits>

#include "backend.h"
#include "deflate_streams.h"
#include "dictionaries.h"
#include "method_parameters.h"

namespace lzcodec {
namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

// Up to four candidates for one kind of content, as the table names them: PPMd's parameter is an
// order other than its level's where not 0, and the delta filter's comes from the block's stride.
struct Candidates {
  std::array<Candidate, 4> items{};
  std::size_t count = 0;
};

template <typename... Items>
constexpr Candidates candidates(Items... items) {
  return Candidates{{items...}, sizeof...(items)};
}

constexpr Candidate kLz4(int level) { return {Method::kLz4, level, {}}; }
constexpr Candidate kZstd(int level) { return {Method::kZstd, level, {}}; }
constexpr Candidate kBrotli(int level) { return {Method::kBrotli, level, {}}; }
constexpr Candidate kLzma(int level) { return {Method::kLzma, level, {}}; }
constexpr Candidate kDelta(int level) { return {Method::kLzmaDelta, level, {}}; }
constexpr Candidate kBcj2(int level) { return {Method::kBcj2, level, {}}; }
// x86 code with its branch targets made absolute, then zstd or brotli: smaller, and still fast to
// decode.
constexpr Candidate kZstdX86(int level) { return {Method::kZstdX86, level, {}}; }
constexpr Candidate kBrotliX86(int level) { return {Method::kBrotliX86, level, {}}; }
// A bare zstd block with the text dictionary, for small blocks of any kind: the dictionary holds
// configuration, scripts, markup and source as well as prose.
constexpr Candidate kZstdDictionary(int level) { return {Method::kZstdDictionary, level, {kTextDictionaryId, 0}}; }
// PPMd at a level with an order other than the level's own; its memory comes from the block.
constexpr Candidate kPpmdOrder(int level, std::uint8_t order) { return {Method::kPpmd, level, {order, 0}}; }
// Our zpaq models, the level being nothing to them: the model says how strong. A strong model on
// a block too small for its tables codes with the same model's normal strength (fitted_zpaq).
constexpr Candidate kZpaq(ZpaqModel model, bool x86_branches_absolute = false) {
  return {Method::kZpaq, 0, zpaq_parameters({model, x86_branches_absolute})};
}
// Deflate streams kept inflated and JPEG images kept as JPEG XL, the rest coded by LZMA at its
// strongest: re-deflating and rebuilding them cost far more decoding time than LZMA itself.
constexpr Candidate kRecodedLzma{Method::kRecoded, kStrongestLevel, {static_cast<std::uint8_t>(Method::kLzma), 0}};
// A small file may be a gzip file, or hold a few deflate streams: kept inflated, what they
// inflate to is often text the dictionary knows.
constexpr Candidate kInflatedDictionary(int level) {
  return {Method::kInflated, level, {static_cast<std::uint8_t>(Method::kZstdDictionary), kTextDictionaryId}};
}
// The level at which the levels from 5 up parse a small block against the dictionary: zstd's lazy
// parse, which indexes the dictionary in hash chains in well under a millisecond. Its optimal parse
// must first sort every position of the dictionary into a tree, some 20 ms at every call, several
// times what a strong peer takes for a whole small file, for a few percent fewer bytes. Max pays it.
constexpr int kDictionaryLevel = 6;
constexpr Candidate kNone{};

// One row of auto's table: how a level cuts the input, what each kind of content gets, and how
// much a candidate's decoding time counts against its size.
struct AutoLevel {
  BlockLayout layout;
  // A look at the data names the candidates; levels that do not look give every block `binary`.
  Candidates incompressible;
  Candidates text;
  Candidates code;
  Candidates strided;
  Candidates binary;
  // Tried besides on a block small enough for a built-in dictionary, unless it does not compress:
  // in a small file, most of what the coder could learn from the file itself the dictionary
  // already holds.
  Candidate small = kNone;
  // How many coded bytes a millisecond of decoding on one thread is worth: of a level's
  // candidates, the one wins that would give the file back soonest if it came over a link of this
  // many bytes a millisecond and were decoded as it arrived. 0: the smallest result wins.
  double bytes_per_decoding_ms = 0;
  // Tried besides on a block small enough for a built-in dictionary, at the levels that weigh
  // decoding time and in max, for the deflate streams it may hold (a small gzip file looks like
  // data that does not compress, or like binary data): deflating them again can cost many times
  // what the bytes saved are worth. A block without such streams fails this trial at once.
  Candidate small_deflated = kNone;
};

// Auto's ladder, from the fastest coders to the strongest. The four fastest levels run one fast
// coder and look at nothing first: a look would cost as much as their coding, and a block that
// does not shrink is stored anyway. From level 4 the input is cut where its kind changes,
// incompressible stretches get one trial, and x86 code has its branch targets made absolute
// first (BCJ2 where LZMA codes it). That trial is zstd's fastest at level 4 and its level 16 from
// level 5: what looks incompressible in 64 KiB pieces still holds headers, tables and small text
// members between compressed ones (a tar of images codes 0.3 % smaller), and zstd decodes it at
// once either way.
// Levels 4 to 6 run one coder that decodes fast: brotli, then zstd with ever larger windows. At
// level 5 a block may start from the block before it (a chain of two), as zstd's own window runs
// across its input: a large tar of source code loses 0.9 % to the cuts without it.
// Levels 7 to 9 also try LZMA, and keep it only where it wins by more than its decoding time is
// worth at the level: it decodes ten times slower, and a file restored many times pays that on
// every restore. On prose and source code it codes 2 to 6 % smaller than zstd, which is not
// enough even at level 9's 2 MB/s; tables, text-like or not, and executables it codes much
// smaller. Level 9 is
// the strongest that still restores fast; codec 8 (PPMd) and the plain codecs go further. Its blocks are no larger than level 8's: zstd's largest
// window over a block of 128 MiB takes most of the trials' memory budget, and the second core
// would wait.
constexpr std::size_t kChunk = 64 * kKiB;
constexpr std::size_t kStretch = 16 * kChunk;
// Where BCJ2 codes x86 code: a block of 4 MiB loses under 1 % to the repeats across its cuts, one of
// 2 MiB several times that.
constexpr std::size_t kCodeBlock = 4 * kMiB;
// Each row: {chunk, block, history, stretch, text stretch, look at blocks, code block, whole image
// files} as in
// BlockLayout (a missing field is 0), then the
// candidates for data that does not compress, text, x86 code, records of a fixed size, and other
// data, then the one tried besides on a block small enough for a built-in dictionary, then the
// bytes a millisecond of decoding is worth, then the one tried besides on such a block for its
// deflate streams; a candidate is a coder at one of our levels (codec_table.h).
constexpr std::array<AutoLevel, kLevelCount> kAutoLevels = {{
    /* 0 */ {{0, 4 * kMiB}, {}, {}, {}, {}, candidates(kLz4(2))},
    /* 1 */ {{0, 4 * kMiB}, {}, {}, {}, {}, candidates(kLz4(6))},
    /* 2 */ {{0, 8 * kMiB}, {}, {}, {}, {}, candidates(kZstd(0)), kZstdDictionary(0)},
    /* 3 */ {{0, 16 * kMiB, 16 * kMiB}, {}, {}, {}, {}, candidates(kZstd(2)), kZstdDictionary(2)},
    /* 4 */ {{kChunk, 8 * kMiB, 0, kStretch},
             candidates(kZstd(0)), candidates(kBrotli(5)), candidates(kBrotliX86(5)), candidates(kBrotli(5)),
             candidates(kBrotli(5)), kZstdDictionary(5)},
    /* 5 */ {{kChunk, 16 * kMiB, 16 * kMiB, kStretch},
             candidates(kZstd(7)), candidates(kZstd(8)), candidates(kZstdX86(8)), candidates(kZstd(8)),
             candidates(kZstd(8)), kZstdDictionary(kDictionaryLevel)},
    /* 6 */ {{kChunk, 64 * kMiB, 0, kStretch},
             candidates(kZstd(7)), candidates(kZstd(9)), candidates(kZstdX86(9)), candidates(kZstd(9)),
             candidates(kZstd(9)), kZstdDictionary(kDictionaryLevel)},
    /* 7 */ {{kChunk, 32 * kMiB, 0, kStretch, 0, false, kCodeBlock},
             candidates(kZstd(7)), candidates(kZstd(9), kLzma(7)), candidates(kZstdX86(9), kBcj2(7)),
             candidates(kZstd(9), kDelta(7)), candidates(kZstd(9), kLzma(7)), kZstdDictionary(kDictionaryLevel),
             8000, kInflatedDictionary(kDictionaryLevel)},
    /* 8 */ {{kChunk, 64 * kMiB, 0, kStretch, 0, false, kCodeBlock},
             candidates(kZstd(7)), candidates(kZstd(9), kLzma(8)), candidates(kZstdX86(9), kBcj2(8)),
             candidates(kZstd(9), kDelta(8)), candidates(kZstd(9), kLzma(8)), kZstdDictionary(kDictionaryLevel),
             4000, kInflatedDictionary(kDictionaryLevel)},
    /* 9 */ {{kChunk, 64 * kMiB, 0, kStretch, 0, false, kCodeBlock},
             candidates(kZstd(7)), candidates(kZstd(9), kBrotli(9), kLzma(9)), candidates(kZstdX86(9), kBcj2(9)),
             candidates(kZstd(9), kDelta(9), kLzma(9)), candidates(kZstd(9), kLzma(9)), kZstdDictionary(kDictionaryLevel),
             2000, kInflatedDictionary(kDictionaryLevel)},
}};

// Max (codec 10): the smallest result whatever it costs, so each row's decoding weight is 0. Our
// zpaq models win almost everywhere, each on the other's kind too, where the look can mislead (a
// database's pages look like text, yet the binary model codes them smaller). Code takes the code
// model after the x86 branch conversion: 5 to 8 % smaller than the binary model, it also wins
// executables whose long repeats had BCJ2 win before, at a model's decoding time. Beside them, the
// strongest rivals where they can still win: LZMA at its strongest on long-range repeats and on
// what codes too small for a zpaq block (kZpaqMaxRawPerCodedByte), BCJ2 on code, the delta filter
// on records, PPMd at order 32 on text with long repeated phrases. Incompressible stretches, and
// other data (where PNG images and gzip members lie among what does compress), keep the deflate
// streams in them inflated where zlib rebuilds them, and JPEG images recoded as JPEG XL where
// libjxl rebuilds them, under LZMA: a zpaq model would code what PNG images inflate to smaller,
// but would take minutes to restore what inflated ten times its size; an incompressible stretch
// without such streams is stored. A small file may still code smallest with the text dictionary, which a model has yet to
// learn. Levels 7 and up take the models with tables twice as large, on blocks twice as large;
// blocks are kept to a size that still leaves a large file several, which decode in parallel,
// each on a core of its own. Code, whose model is the slowest to decode, is cut as auto cuts it
// (kCodeBlock), so that an executable of a few MB restores on several cores too: under 1 % more
// bytes for about two thirds of the time on two.
constexpr AutoLevel max_level(std::size_t block_bytes, bool strong) {
  const ZpaqModel text = strong ? ZpaqModel::kTextStrong : ZpaqModel::kText;
  const ZpaqModel binary = strong ? ZpaqModel::kBinaryStrong : ZpaqModel::kBinary;
  const ZpaqModel code = strong ? ZpaqModel::kCodeStrong : ZpaqModel::kCode;
  return {{kChunk, block_bytes, 0, kStretch, 0, false, kCodeBlock, true},
          candidates(kRecodedLzma),
          candidates(kZpaq(text), kZpaq(binary), kPpmdOrder(kStrongestLevel, 32), kLzma(kStrongestLevel)),
          candidates(kZpaq(code, true), kBcj2(kStrongestLevel), kLzma(kStrongestLevel)),
          candidates(kZpaq(binary), kDelta(kStrongestLevel), kLzma(kStrongestLevel)),
          candidates(kZpaq(binary), kZpaq(text), kLzma(kStrongestLevel), kRecodedLzma),
          kZstdDictionary(kStrongestLevel), 0, kInflatedDictionary(kStrongestLevel)};
}
constexpr std::array<AutoLevel, kLevelCount> kMaxLevels = {{
    /* 0 */ max_level(16 * kMiB, false),
    /* 1 */ max_level(16 * kMiB, false),
    /* 2 */ max_level(16 * kMiB, false),
    /* 3 */ max_level(16 * kMiB, false),
    /* 4 */ max_level(16 * kMiB, false),
    /* 5 */ max_level(16 * kMiB, false),
    /* 6 */ max_level(16 * kMiB, false),
    /* 7 */ max_level(32 * kMiB, true),
    /* 8 */ max_level(32 * kMiB, true),
    /* 9 */ max_level(32 * kMiB, true),
}};

// Where auto's look draws its lines: bytes spread so evenly that only long matches could shrink
// them; text as a share of printable, white-space and UTF-8 bytes (a tar of text files has its
// headers' zeros among them); a near call every 2,000 bytes for code; and for records, a byte
// equal to the one a stride before it a third of the time, half again as often as to its
// neighbour, at the strides records commonly have. A multiple of a record's size matches as well
// as the size itself, so the smallest stride that comes close to the best is taken. A stretch's
// kind: an executable mixes its code with tables and strings, which the filter costs little, so a
// tenth of code chunks makes a stretch code; a half of text or of one stride makes it text or
// records.
constexpr AutoLook kLook = {
    .thresholds = {.incompressible_entropy = 7.9,
                   .text_share = 0.8,
                   .bytes_per_call = 2000,
                   .stride_match_share = 0.33,
                   .stride_gain_over_neighbor = 1.5,
                   .strides = {2, 3, 4, 6, 8, 12, 16, 24, 32},
                   .stride_near_best = 0.95,
                   .stride_sample_bytes = 16 * kKiB},
    .shares = {.code_one_in = 10, .text_one_in = 2, .records_one_in = 2},
};

// Auto's working memory does not grow with the number of threads: a run stays within 1 GiB. Its
// trials' coders take the most of it, and each keeps to half of it, so that two of the strongest
// run at once and a large input keeps two cores busy: lzma 9e's dictionary of 64 MiB or zstd's
// largest tables over a block of 64 MiB would take about 650 MiB each, and the trials would take
// turns. Kept to half, LZMA codes such a block with a smaller dictionary, and zstd's tree indexes
// half its window, for a little more bytes (bench/results/TUNING.md). The rest holds what the
// trials write, the coded blocks that wait for their place and what the allocator keeps.
constexpr std::size_t kTrialMemoryBudget = 864 * kMiB;
constexpr std::size_t kTrialsAtOnce = 2;
// Max's: two strong zpaq models at once, or one beside lzma 9e, and each decoding thread later
// takes one model's tables at most.
constexpr std::size_t kMaxTrialMemoryBudget = 1536 * kMiB;

// Brotli's largest window and quality cost more than they give on a block this large; it stays a
// candidate for text up to here, where its built-in dictionary counts.
constexpr std::size_t kBrotliTextUpTo = 4 * kMiB;

// A sample: this many slices of this size, spread from the block's first byte to its last.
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

// PPMd at `level` for a block of `raw_bytes`, with its level's order or `order` where not 0.
Candidate ppmd_candidate(int level, std::size_t raw_bytes, std::uint8_t order = 0) {
  return {Method::kPpmd, level, ppmd_parameters(ppmd_parameters_for(level, raw_bytes, order))};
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

// A strong zpaq model where the block fills its tables (kZpaqMemoryPerRawByte), else the model's
// normal strength. The decoder's floor would let a strong model whose tables stay under it code
// any block, however little of them it fills.
Candidate fitted_zpaq(Candidate candidate, std::size_t raw_bytes) {
  ZpaqChoice choice{};
  if (!zpaq_choice_of(candidate.parameters, choice)) return candidate;
  const ZpaqModel normal = choice.model == ZpaqModel::kTextStrong     ? ZpaqModel::kText
                           : choice.model == ZpaqModel::kBinaryStrong ? ZpaqModel::kBinary
                           : choice.model == ZpaqModel::kCodeStrong   ? ZpaqModel::kCode
                                                                      : choice.model;
  if (normal != choice.model && zpaq_model_memory(choice.model) / kZpaqMemoryPerRawByte > raw_bytes) {
    candidate.parameters = zpaq_parameters({normal, choice.x86_branches_absolute});
  }
  return candidate;
}

// The table row that codec `codec` picks by at `level`, or null for a plain codec.
const AutoLevel* choosing_row(Codec codec, int level) {
  const auto row = static_cast<std::size_t>(level);
  if (codec == Codec::kAuto) return &kAutoLevels[row];
  if (codec == Codec::kMax) return &kMaxLevels[row];
  return nullptr;
}

const Candidates& candidates_of(const AutoLevel& row, ContentClass content) {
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

// Decoding on one thread, nanoseconds per raw byte, on the benchmark's files coded at the
// strongest level (bench/decoding_calibration; each full run of the benchmark measures them again
// and its report sets them beside these). Per raw byte, since that is what decoding writes: the
// LZ coders copy matches, and a context model works for every byte it gives back.
double decoding_ns_per_byte(Method method) {
  switch (method) {
    case Method::kStored: return 0.1;
    case Method::kLz4: return 0.4;
    case Method::kZstd:
    case Method::kZstdDictionary: return 1.0;
    case Method::kBrotli: return 2.5;
    // Their coder's figure and a pass of the x86 branch converter over the block, a quarter of a
    // nanosecond per byte more on the same files.
    case Method::kZstdX86: return 1.25;
    case Method::kBrotliX86: return 2.75;
    case Method::kLzma:
    case Method::kLzmaX86:
    case Method::kLzmaDelta:
    case Method::kBcj2: return 10.0;
    case Method::kBzip3Unmarked:
    case Method::kBzip3: return 130.0;
    case Method::kPpmd: return 100.0;
    // Deflating the kept streams again, at zlib's speed on what they inflate to, dwarfs the inner
    // method, and grows with how far the streams inflate and how slowly zlib made them: 208 on
    // the benchmark's tar of media files, 1,263 on its artwork, 980 on both. A sample is weighed
    // by this; a coded block by its records (decoding_ns).
    case Method::kInflated:
    case Method::kRecoded: return 1000.0;
    case Method::kZpaq: return 2000.0;
  }
  return 0.0;
}

BlockLayout block_layout_for(Codec codec, int level, std::size_t asked_block_bytes) {
  const AutoLevel* const row = choosing_row(codec, level);
  const BlockLayout own = row != nullptr ? row->layout : BlockLayout{0, plain_block_bytes(codec, level)};
  if (asked_block_bytes == 0) return own;
  const std::size_t block_bytes = std::min(asked_block_bytes, largest_block_bytes(codec));
  return {.block_bytes = block_bytes,
          .history_bytes = std::min(own.history_bytes, block_bytes),
          .look_at_blocks = own.chunk_bytes > 0};
}

std::size_t trial_memory_budget(Codec codec) {
  switch (codec) {
    case Codec::kAuto: return kTrialMemoryBudget;
    case Codec::kMax: return kMaxTrialMemoryBudget;
    default: return std::numeric_limits<std::size_t>::max();
  }
}

std::size_t trial_coder_memory_limit(Codec codec) {
  return codec == Codec::kAuto ? kTrialMemoryBudget / kTrialsAtOnce : 0;
}

const AutoLook& auto_look() { return kLook; }

CandidateList candidates_for(Codec codec, int level, ContentLook look, std::size_t raw_bytes) {
  CandidateList list;
  switch (codec) {
    case Codec::kNone: break;
    case Codec::kLz4: list.add({Method::kLz4, level, {}}); break;
    case Codec::kZstd:
      list.add({Method::kZstd, level, {}});
      if (raw_bytes <= kMaxDictionaryBlockBytes) list.add(kZstdDictionary(level));
      break;
    case Codec::kBrotli: list.add({Method::kBrotli, level, {}}); break;
    case Codec::kLzma: list.add({Method::kLzma, level, {}}); break;
    case Codec::kBzip3: list.add({Method::kBzip3, level, {}}); break;
    case Codec::kLzmaX86: list.add({Method::kLzmaX86, level, {}}); break;
    case Codec::kPpmd: list.add(ppmd_candidate(level, raw_bytes)); break;
    case Codec::kBcj2: list.add({Method::kBcj2, level, {}}); break;
    case Codec::kAuto:
    case Codec::kMax: {
      const AutoLevel& row = *choosing_row(codec, level);
      const Candidates& named = row.layout.chunk_bytes == 0 ? row.binary : candidates_of(row, look.content);
      for (std::size_t i = 0; i < named.count; ++i) {
        const Candidate candidate = named.items[i];
        if (candidate.method == Method::kBrotli && look.content == ContentClass::kText && raw_bytes > kBrotliTextUpTo &&
            named.count > 1) {
          continue;
        }
        if (candidate.method == Method::kLzmaDelta) {
          list.add({Method::kLzmaDelta, candidate.level, delta_parameters(look.stride)});
        } else if (candidate.method == Method::kPpmd) {
          list.add(ppmd_candidate(candidate.level, raw_bytes, candidate.parameters[0]));
        } else if (candidate.method == Method::kZpaq) {
          list.add(fitted_zpaq(candidate, raw_bytes));
        } else {
          list.add(candidate);
        }
      }
      if (raw_bytes <= kMaxDictionaryBlockBytes) {
        if (row.small.method != Method::kStored && look.content != ContentClass::kIncompressible) list.add(row.small);
        if (row.small_deflated.method != Method::kStored) list.add(row.small_deflated);
      }
      list.bytes_per_decoding_ns = row.bytes_per_decoding_ms / 1e6;
      break;
    }
  }
  return list;
}

bool worth_sampling(const CandidateList& candidates, InBytes raw) {
  return candidates.count > 1 && raw.size() >= kSampleFromBytes;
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

bool worth_halving(const CandidateList& going_on, std::size_t raw_bytes, double expected_bytes, double halves_loss) {
  if (going_on.count == 0 || going_on.bytes_per_decoding_ns <= 0) return false;
  halves_loss = std::max(halves_loss, kLeastHalvingLoss);
  double fastest = std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < going_on.count; ++i) {
    fastest = std::min(fastest, decoding_ns_per_byte(going_on.items[i].method));
  }
  // Each core decodes one half: the time of the other half is saved.
  const double saved_ns = fastest * static_cast<double>(raw_bytes - raw_bytes / 2);
  return halves_loss * expected_bytes < going_on.bytes_per_decoding_ns * saved_ns;
}

namespace {

// A quick coder's bytes for `raw` cut into pieces of `piece_bytes`.
std::size_t quick_pieces_size(InBytes raw, std::size_t piece_bytes) {
  std::size_t pieces = 0;
  for (std::size_t at = 0; at < raw.size(); at += piece_bytes) {
    pieces += zstd_quick_size(raw.subspan(at, std::min(piece_bytes, raw.size() - at)));
  }
  return pieces;
}

// The pieces' bytes over the whole's, less 1.
double loss_of(std::size_t pieces, std::size_t whole) {
  return whole > 0 ? static_cast<double>(pieces) / static_cast<double>(whole) - 1.0 : 0.0;
}

}  // namespace

QuickMeasures quick_measures(InBytes raw, bool halving) {
  QuickMeasures measures;
  const bool far = raw.size() > kModelReachBytes;
  halving = halving && raw.size() > 1;
  if (!far && !halving) return measures;
  // One pass over the whole block serves both.
  const std::size_t whole = zstd_quick_size(raw);
  if (far) {
    const std::size_t pieces = quick_pieces_size(raw, kModelReachBytes);
    if (pieces > 0) measures.far_gain = std::min(1.0, static_cast<double>(whole) / static_cast<double>(pieces));
  }
  if (halving) measures.halving_loss = loss_of(quick_pieces_size(raw, raw.size() - raw.size() / 2), whole);
  return measures;
}

double quick_far_gain(InBytes raw) { return quick_measures(raw, false).far_gain; }

double cut_loss(InBytes stretch, std::size_t piece_bytes) {
  if (piece_bytes == 0 || stretch.size() <= piece_bytes) return 0.0;
  return loss_of(quick_pieces_size(stretch, piece_bytes), zstd_quick_size(stretch));
}

namespace {

// Deflating a kept stream again, nanoseconds per byte it inflates to, by zlib's level: the lazy
// levels (4 to 9) follow ever longer hash chains. Images differ: most of their rows deflate faster
// than text, but at level 9, whose chains are four times level 8's, their runs of short repeats
// keep zlib searching, and a stream in PNG's IDAT chunks counts as several times slower.
double redeflating_ns_per_byte(const KeptStream& stream) {
  // A JPEG image rebuilt from its JPEG XL file, per byte of that file: 60 to 180 on the
  // benchmark's photographs, the smallest the slowest.
  constexpr double kJpegRebuilding = 150;
  if (stream.kind == StreamKind::kJpeg) return kJpegRebuilding;
  // Indexed by level - 1: prose in pieces of 64 KiB at each level, and the benchmark's PNG images
  // at the settings that rebuild them (bench/results/SMALL-FILES.md).
  constexpr std::array<double, 9> kText = {10, 11, 14, 20, 22, 32, 36, 40, 40};
  constexpr std::array<double, 9> kImage = {2, 2, 2, 4, 4, 5, 5, 10, 190};
  // Huffman codes alone and runs search no chains: as fast as the fastest level.
  const bool searches = stream.settings.strategy != DeflateStrategy::kHuffmanOnly &&
                        stream.settings.strategy != DeflateStrategy::kRle;
  const auto level = static_cast<std::size_t>(searches ? std::clamp(stream.settings.level, 1, 9) - 1 : 0);
  return stream.piece_bytes > 0 ? kImage[level] : kText[level];
}

}  // namespace

double decoding_ns(const Candidate& candidate, std::size_t raw_bytes, InBytes coded) {
  KeptStreams kept;
  if (!keeps_streams(candidate.method) || read_kept_streams(candidate.method, coded, raw_bytes, kept) != Status::kOk) {
    return decoding_ns_per_byte(candidate.method) * static_cast<double>(raw_bytes);
  }
  const auto inner = static_cast<Method>(candidate.parameters[0]);
  double ns = decoding_ns_per_byte(inner) * static_cast<double>(kept.transformed_bytes);
  for (const KeptStream& stream : kept.streams) {
    ns += redeflating_ns_per_byte(stream) * static_cast<double>(stream.inflated_bytes);
  }
  return ns;
}

double result_cost(const CandidateList& list, const Candidate& candidate, std::size_t raw_bytes, InBytes coded) {
  return static_cast<double>(coded.size()) + list.bytes_per_decoding_ns * decoding_ns(candidate, raw_bytes, coded);
}

CandidateList candidates_near_best(const CandidateList& candidates, std::size_t sample_bytes,
                                   const std::array<std::size_t, kMaxCandidates>& sample_sizes, double far_gain) {
  // A candidate goes on if it came close to the best on the sample as it is, or once the far
  // repeats are counted for the coders that reach them. The far gain of a weak coder overstates a
  // strong one's, so it lets a candidate through, but never shuts one out; and where every
  // candidate reaches far, it lets none through that the sample alone would not.
  const auto count = static_cast<std::ptrdiff_t>(candidates.count);
  std::array<double, kMaxCandidates> cost{};
  std::array<double, kMaxCandidates> expected{};
  for (std::size_t i = 0; i < candidates.count; ++i) {
    const Candidate& candidate = candidates.items[i];
    cost[i] = static_cast<double>(sample_sizes[i]) + candidates.bytes_per_decoding_ns *
                                                       decoding_ns_per_byte(candidate.method) *
                                                       static_cast<double>(sample_bytes);
    const double far_size = static_cast<double>(sample_sizes[i]) * (reaches_far(candidate) ? far_gain : 1.0);
    expected[i] = cost[i] - static_cast<double>(sample_sizes[i]) + far_size;
  }
  const auto best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.begin() + count) - cost.begin());
  const double best_expected = *std::min_element(expected.begin(), expected.begin() + count);
  // A candidate that decodes slower than the sample's best would have to beat it on the whole block
  // by what its decoding costs, having lost on the sample: not worth coding the whole block for.
  const double best_decoding = decoding_ns_per_byte(candidates.items[best].method);
  CandidateList close;
  close.bytes_per_decoding_ns = candidates.bytes_per_decoding_ns;
  for (std::size_t i = 0; i < candidates.count; ++i) {
    const bool near = cost[i] * 100 <= cost[best] * (100 + kClosePercent) ||
                      expected[i] * 100 <= best_expected * (100 + kClosePercent);
    if (i == best || (near && decoding_ns_per_byte(candidates.items[i].method) <= best_decoding)) close.add(candidates.items[i]);
  }
  return close;
}

}  // namespace lzcodec
