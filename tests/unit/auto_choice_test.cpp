// Auto's choices: how its look sees generated data, how it cuts a mixed input at known boundaries
// into blocks, the invariants of its table and its memory budget, the bytes a large block's sample
// holds and the candidates the sample keeps, when a whole input is halved for its decoding, and
// that its payloads are the same on every thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "auto_policy.h"
#include "block_planner.h"
#include "block_trials.h"
#include "content_classifier.h"
#include "lzcodec.h"
#include "method_encoder.h"
#include "method_parameters.h"
#include "support/library_calls.h"
#include "support/method_payload.h"
#include "support/payload_blocks.h"
#include "support/test_data.h"

namespace {

using lzcodec::Candidate;
using lzcodec::CandidateList;
using lzcodec::Codec;
using lzcodec::ContentClass;
using lzcodec::ContentLook;
using lzcodec::Method;
using lzpack::test::DataKind;
using lzpack::test::compress;
using lzpack::test::make_data;
using Bytes = std::vector<std::byte>;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kSlice = 256 << 10;

// Records of `stride` bytes: a counter, a few fields that change slowly, and a random one.
Bytes make_records(std::size_t bytes, std::size_t stride, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes records(bytes);
  for (std::size_t at = 0; at + stride <= bytes; at += stride) {
    const std::size_t record = at / stride;
    for (std::size_t field = 0; field < stride; ++field) {
      std::uint8_t value = 0;
      if (field < 2) value = static_cast<std::uint8_t>(record >> (8 * field));
      else if (field + 1 == stride) value = static_cast<std::uint8_t>(random());
      else value = static_cast<std::uint8_t>(field * 7 + (record >> 9));
      records[at + field] = std::byte{value};
    }
  }
  return records;
}

ContentLook look_at(const Bytes& data) { return lzcodec::classify(data, lzcodec::auto_look().thresholds); }

TEST(AutoLook, SeesWhatGeneratedDataIs) {
  struct Case {
    const char* what;
    Bytes data;
    ContentClass expected;
    std::uint8_t stride;
  };
  const Case cases[] = {
      {"text", make_data(DataKind::kText, 64 * kKiB, 1), ContentClass::kText, 0},
      {"random", make_data(DataKind::kRandom, 64 * kKiB, 2), ContentClass::kIncompressible, 0},
      {"zeros", make_data(DataKind::kZeros, 64 * kKiB, 3), ContentClass::kBinary, 0},
      {"code", make_data(DataKind::kCode, 64 * kKiB, 4), ContentClass::kCode, 0},
      {"records of 12 bytes", make_records(64 * kKiB, 12, 5), ContentClass::kStrided, 12},
      {"records of 8 bytes", make_records(64 * kKiB, 8, 6), ContentClass::kStrided, 8},
  };
  for (const Case& test : cases) {
    const ContentLook look = look_at(test.data);
    EXPECT_EQ(look.content, test.expected) << test.what;
    EXPECT_EQ(look.stride, test.stride) << test.what;
  }
}

TEST(AutoLook, TextInUtf8AndWithATarsZerosIsText) {
  const std::string words = "naïve café Größe ünïcödé текст 文字 ";
  Bytes utf8;
  while (utf8.size() < 64 * kKiB) {
    for (const char c : words) utf8.push_back(static_cast<std::byte>(c));
  }
  EXPECT_EQ(look_at(utf8).content, ContentClass::kText);
  // Small files in a tar: a 512-byte header, mostly zeros, before every 3 KiB of text.
  Bytes tar = make_data(DataKind::kText, 64 * kKiB, 7);
  for (std::size_t at = 0; at + 512 <= tar.size(); at += 3584) std::memset(&tar[at + 100], 0, 400);
  EXPECT_EQ(look_at(tar).content, ContentClass::kText);
}

// Pieces of known kinds and lengths, one after the other, and the stretches auto cuts them into.
TEST(BlockPlanner, CutsAMixAtItsBoundaries) {
  // Text gets a stretch of its own beside other compressible data only when it is long.
  const Bytes text = make_data(DataKind::kText, 3 * kMiB, 11);
  const Bytes random = make_data(DataKind::kRandom, 2 * kMiB, 12);
  const Bytes code = make_data(DataKind::kCode, 1 * kMiB, 13);
  const Bytes long_text = make_data(DataKind::kText, 5 * kMiB, 14);
  Bytes mix;
  for (const Bytes* piece : {&text, &random, &code, &long_text}) mix.insert(mix.end(), piece->begin(), piece->end());

  // As a layout whose text coder has a short reach would have it.
  lzcodec::BlockLayout layout = lzcodec::block_layout_for(Codec::kAuto, 9);
  layout.min_text_stretch_bytes = 4 * kMiB;
  lzcodec::BlockPlanner planner(mix, layout, lzcodec::auto_look());
  struct Expected {
    std::size_t offset;
    std::size_t size;
    ContentClass content;
  };
  const Expected expected[] = {
      {0, 3 * kMiB, ContentClass::kText},
      {3 * kMiB, 2 * kMiB, ContentClass::kIncompressible},
      {5 * kMiB, 1 * kMiB, ContentClass::kCode},
      {6 * kMiB, 5 * kMiB, ContentClass::kText},
  };
  lzcodec::PlannedBlock block;
  for (const Expected& want : expected) {
    ASSERT_TRUE(planner.next(block));
    EXPECT_EQ(block.offset, want.offset);
    EXPECT_EQ(block.size, want.size);
    EXPECT_EQ(block.look.content, want.content) << block.offset;
    EXPECT_EQ(block.history, 0u);
  }
  EXPECT_FALSE(planner.next(block));
}

TEST(BlockPlanner, ShortChangesOfKindStayInTheirStretch) {
  // A single chunk of random bytes inside text is a picture in a document, not a stretch.
  Bytes mix = make_data(DataKind::kText, 2 * kMiB, 21);
  const Bytes picture = make_data(DataKind::kRandom, 64 * kKiB, 22);
  std::memcpy(&mix[kMiB], picture.data(), picture.size());
  lzcodec::BlockPlanner planner(mix, lzcodec::block_layout_for(Codec::kAuto, 9), lzcodec::auto_look());
  lzcodec::PlannedBlock block;
  ASSERT_TRUE(planner.next(block));
  EXPECT_EQ(block.size, mix.size());
  EXPECT_FALSE(planner.next(block));
}

TEST(BlockPlanner, LongStretchesAreSharedEvenlyAndChainedWithinBounds) {
  const Bytes text = make_data(DataKind::kText, 11 * kMiB, 31);
  lzcodec::BlockLayout layout{64 * kKiB, 2 * kMiB, 1 * kMiB, 256 * kKiB, 1 * kMiB};
  lzcodec::BlockPlanner planner(text, layout, lzcodec::auto_look());
  lzcodec::PlannedBlock block;
  std::size_t end = 0;
  std::size_t chained = 0;
  while (planner.next(block)) {
    EXPECT_EQ(block.offset, end);
    EXPECT_LE(block.size, layout.block_bytes);
    EXPECT_LE(block.history, layout.history_bytes);
    EXPECT_LE(block.history, block.offset);
    chained += block.history > 0 ? 1 : 0;
    end = block.offset + block.size;
  }
  EXPECT_EQ(end, text.size());
  EXPECT_GT(chained, 0u) << "blocks of a long stretch start from the one before";
}

TEST(BlockPlanner, CodeRestoresOnSeveralCoresWhereItsCoderDecodesSlowly) {
  // Strong levels give code to BCJ2 or a context model, one block per core when decoding; the
  // faster levels' coders restore a whole block quickly enough.
  const Bytes code = make_data(DataKind::kCode, 9 * kMiB, 41);
  struct Case {
    Codec codec;
    int level;
    std::size_t blocks;
  };
  for (const Case& test : {Case{Codec::kAuto, 9, 3}, Case{Codec::kMax, 9, 3}, Case{Codec::kAuto, 6, 1}}) {
    lzcodec::BlockPlanner planner(code, lzcodec::block_layout_for(test.codec, test.level), lzcodec::auto_look());
    lzcodec::PlannedBlock block;
    std::size_t blocks = 0;
    while (planner.next(block)) {
      EXPECT_EQ(block.size, code.size() / test.blocks);
      EXPECT_EQ(block.look.content, ContentClass::kCode);
      ++blocks;
    }
    EXPECT_EQ(blocks, test.blocks) << static_cast<int>(test.codec) << " " << test.level;
  }
}

TEST(BlockPlanner, CodeThatRepeatsAcrossTheCutsStaysInOneBlock) {
  // A tree of programs repeats itself from file to file: code blocks would lose every repeat that
  // lies across a cut, so the stretch keeps the level's larger blocks.
  const Bytes program = make_data(DataKind::kCode, 3 * kMiB, 43);
  Bytes tree;
  for (int copy = 0; copy < 3; ++copy) tree.insert(tree.end(), program.begin(), program.end());
  for (const Codec codec : {Codec::kAuto, Codec::kMax}) {
    lzcodec::BlockPlanner planner(tree, lzcodec::block_layout_for(codec, 9), lzcodec::auto_look());
    lzcodec::PlannedBlock block;
    ASSERT_TRUE(planner.next(block));
    EXPECT_EQ(block.size, tree.size());
    EXPECT_EQ(block.look.content, ContentClass::kCode);
    EXPECT_FALSE(planner.next(block));
  }
}

// Every level's row: blocks within the format's bounds, history within its bound and only on
// levels that look, candidates that fit in a list, and a strong level that never names a method
// some build we ship lacks.
TEST(AutoTable, RowsKeepTheFormatsBoundsAndEveryBuildsMethods) {
  const ContentClass kinds[] = {ContentClass::kIncompressible, ContentClass::kText, ContentClass::kCode,
                                ContentClass::kStrided, ContentClass::kBinary};
  for (int level = 0; level < lzcodec::kLevelCount; ++level) {
    const lzcodec::BlockLayout layout = lzcodec::block_layout_for(Codec::kAuto, level);
    EXPECT_GE(layout.block_bytes, lzcodec::kMinBlockBytes) << level;
    EXPECT_LE(layout.block_bytes, lzcodec::kMaxBlockBytes) << level;
    EXPECT_LE(layout.history_bytes, lzcodec::kMaxHistoryBytes) << level;
    if (layout.chunk_bytes > 0) {
      EXPECT_EQ(layout.block_bytes % layout.chunk_bytes, 0u) << level;
      EXPECT_GE(layout.min_stretch_bytes, layout.chunk_bytes) << level;
    }
    for (const ContentClass kind : kinds) {
      const CandidateList list = lzcodec::candidates_for(Codec::kAuto, level, {kind, 4}, 1 * kMiB);
      ASSERT_GE(list.count, 1u) << level;
      for (std::size_t i = 0; i < list.count; ++i) {
        EXPECT_NE(list.items[i].method, Method::kBzip3) << "level " << level << ": not in every build";
        EXPECT_NE(list.items[i].method, Method::kStored) << level;
      }
      // Every trial keeps to its share of the budget, so that the strongest run side by side.
      const CandidateList largest = lzcodec::candidates_for(Codec::kAuto, level, {kind, 4}, layout.block_bytes);
      for (std::size_t i = 0; i < largest.count; ++i) {
        EXPECT_LE(lzcodec::encoder_memory_bytes(largest.items[i], layout.block_bytes, layout.history_bytes,
                                                lzcodec::trial_coder_memory_limit(Codec::kAuto)),
                  lzcodec::trial_coder_memory_limit(Codec::kAuto))
            << "level " << level << ", candidate " << i;
      }
    }
  }
}

// Max's rows: only the size counts, a zpaq model comes first for every kind that is coded at all,
// the strongest trials fit the budget, and two threads decoding the largest blocks stay within
// 2 GiB together. A strong model on a block too small for its tables is named at normal strength.
TEST(MaxTable, RowsWeighOnlySizeAndStayWithinMemory) {
  const ContentClass kinds[] = {ContentClass::kText, ContentClass::kCode, ContentClass::kStrided, ContentClass::kBinary};
  constexpr std::size_t kDecodingThreads = 2;
  constexpr std::size_t kMostMemory = std::size_t{2} << 30;
  for (int level = 0; level < lzcodec::kLevelCount; ++level) {
    const lzcodec::BlockLayout layout = lzcodec::block_layout_for(Codec::kMax, level);
    EXPECT_GE(layout.block_bytes, lzcodec::kMinBlockBytes) << level;
    EXPECT_LE(layout.block_bytes, lzcodec::kMaxBlockBytes) << level;
    // What does not compress is tried only for deflate streams to keep inflated and JPEG images to
    // recode, and is never cut inside a JPEG or PNG file.
    EXPECT_TRUE(layout.whole_image_files) << level;
    const CandidateList incompressible =
        lzcodec::candidates_for(Codec::kMax, level, {ContentClass::kIncompressible, 0}, layout.block_bytes);
    ASSERT_EQ(incompressible.count, 1u) << level;
    EXPECT_EQ(incompressible.items[0].method, Method::kRecoded) << level;
    EXPECT_LE(lzcodec::encoder_memory_bytes(incompressible.items[0], layout.block_bytes, 0,
                                            lzcodec::trial_coder_memory_limit(Codec::kMax)),
              lzcodec::trial_memory_budget(Codec::kMax))
        << level;
    for (const ContentClass kind : kinds) {
      const CandidateList largest = lzcodec::candidates_for(Codec::kMax, level, {kind, 4}, layout.block_bytes);
      ASSERT_GE(largest.count, 1u) << level;
      EXPECT_EQ(largest.items[0].method, Method::kZpaq) << level;
      EXPECT_EQ(largest.bytes_per_decoding_ns, 0) << level;
      lzcodec::ZpaqChoice choice{};
      ASSERT_TRUE(lzcodec::zpaq_choice_of(largest.items[0].parameters, choice)) << level;
      const std::size_t model = lzcodec::zpaq_model_memory(choice.model);
      EXPECT_LE(model, lzcodec::zpaq_memory_limit(layout.block_bytes)) << level;
      EXPECT_LE(kDecodingThreads * (model + layout.block_bytes), kMostMemory) << level;
      for (std::size_t i = 0; i < largest.count; ++i) {
        EXPECT_LE(lzcodec::encoder_memory_bytes(largest.items[i], layout.block_bytes, 0,
                                                lzcodec::trial_coder_memory_limit(Codec::kMax)),
                  lzcodec::trial_memory_budget(Codec::kMax))
            << "level " << level << ", candidate " << i;
      }
    }
  }
  EXPECT_LE(lzcodec::trial_memory_budget(Codec::kMax), kMostMemory);
  const auto model_named = [](std::size_t raw_bytes) {
    return lzcodec::candidates_for(Codec::kMax, 9, {ContentClass::kText, 0}, raw_bytes).items[0].parameters;
  };
  EXPECT_EQ(model_named(lzcodec::block_layout_for(Codec::kMax, 9).block_bytes),
            lzcodec::zpaq_parameters({lzcodec::ZpaqModel::kTextStrong, false}));
  EXPECT_EQ(model_named(1 * kMiB), lzcodec::zpaq_parameters({lzcodec::ZpaqModel::kText, false}));
  // The strong code model's tables stay under the decoder's floor: only the choice keeps them
  // from a block too small to fill them.
  const auto code_model_named = [](std::size_t raw_bytes) {
    return lzcodec::candidates_for(Codec::kMax, 9, {ContentClass::kCode, 0}, raw_bytes).items[0].parameters;
  };
  EXPECT_EQ(code_model_named(lzcodec::block_layout_for(Codec::kMax, 9).block_bytes),
            lzcodec::zpaq_parameters({lzcodec::ZpaqModel::kCodeStrong, true}));
  EXPECT_EQ(code_model_named(1 * kMiB), lzcodec::zpaq_parameters({lzcodec::ZpaqModel::kCode, true}));
}

// A caller's block size holds for every codec but bzip3, whose blocks stop at the largest its
// decoder takes: a larger one would be refused on the way back.
TEST(BlockLayout, AskedBlockSizeStopsAtWhatBzip3sDecoderTakes) {
  constexpr std::size_t kAsked = 128 * kMiB;
  EXPECT_EQ(lzcodec::block_layout_for(Codec::kBzip3, 9, kAsked).block_bytes, lzcodec::kMaxBzip3BlockBytes);
  EXPECT_EQ(lzcodec::block_layout_for(Codec::kBzip3, 9, 2 * kMiB).block_bytes, 2 * kMiB);
  EXPECT_EQ(lzcodec::block_layout_for(Codec::kLzma, 9, kAsked).block_bytes, kAsked);
}

// The strongest level's largest LZ trials would each take more than half the budget as their
// levels have them, and take turns on two cores; kept to their share, two run at once.
TEST(AutoTable, TheStrongestTrialsRunTwoAtOnce) {
  const std::size_t block = lzcodec::block_layout_for(Codec::kAuto, lzcodec::kLevelCount - 1).block_bytes;
  const std::size_t budget = lzcodec::trial_memory_budget(Codec::kAuto);
  const std::size_t limit = lzcodec::trial_coder_memory_limit(Codec::kAuto);
  EXPECT_LE(2 * limit, budget);
  for (const Candidate candidate : {Candidate{Method::kLzma, 9, {}}, Candidate{Method::kBcj2, 9, {}},
                                    Candidate{Method::kZstd, 9, {}}, Candidate{Method::kZstdX86, 9, {}}}) {
    const std::size_t unlimited = lzcodec::encoder_memory_bytes(candidate, block, 0, 0);
    const std::size_t limited = lzcodec::encoder_memory_bytes(candidate, block, 0, limit);
    EXPECT_GT(2 * unlimited, budget) << static_cast<int>(candidate.method);
    EXPECT_LE(limited, limit) << static_cast<int>(candidate.method);
    // No more shrunk than it must be: zstd's tables shrink by halves.
    EXPECT_GT(limited, limit / 2) << static_cast<int>(candidate.method);
  }
}

// An LZ coder kept to a limit below what its level takes indexes fewer positions, and its block
// still restores as the format says (the decoder is told nothing of the limit).
TEST(AutoTable, TrialsKeptToALimitStillRestore) {
  const Bytes raw = make_data(DataKind::kCode, 1 * kMiB, 7);
  constexpr std::size_t kLimit = 8 * kMiB;
  for (const Candidate candidate :
       {Candidate{Method::kLzma, 9, {}}, Candidate{Method::kBcj2, 9, {}}, Candidate{Method::kZstd, 9, {}},
        Candidate{Method::kZstdX86, 9, {}}, Candidate{Method::kLzmaDelta, 9, {3, 0}}}) {
    const auto method = static_cast<int>(candidate.method);
    ASSERT_GT(lzcodec::encoder_memory_bytes(candidate, raw.size(), 0, 0), kLimit) << method;
    EXPECT_LE(lzcodec::encoder_memory_bytes(candidate, raw.size(), 0, kLimit), kLimit) << method;
    const Bytes payload = lzpack::test::payload_coded_with(candidate, raw, raw.size(), kLimit);
    ASSERT_FALSE(payload.empty()) << method;
    Bytes restored;
    EXPECT_EQ(lzpack::test::decompress_guarded(payload, raw.size(), &restored), static_cast<std::int64_t>(raw.size()))
        << method;
    EXPECT_TRUE(restored == raw) << method;
  }
}

CandidateList three_candidates() {
  CandidateList list;
  list.add({Method::kLzma, 9, {}});
  list.add({Method::kBrotli, 9, {}});
  list.add({Method::kZstd, 9, {}});
  return list;
}

TEST(Sampling, OnlyLargeBlocksWithAChoiceAreSampled) {
  const Bytes large(8 * kMiB);
  const Bytes smaller(8 * kMiB - 1);
  CandidateList one;
  one.add({Method::kLzma, 9, {}});
  EXPECT_TRUE(lzcodec::worth_sampling(three_candidates(), large));
  EXPECT_FALSE(lzcodec::worth_sampling(three_candidates(), smaller));
  EXPECT_FALSE(lzcodec::worth_sampling(one, large));
}

// The sample's slices come from all over the block: the first from its first byte, the last up to
// its last, each after the one before without overlapping it, and evenly apart, to the byte.
TEST(Sampling, SliceSpreadFromFirstToLastByte) {
  const Bytes raw = make_data(DataKind::kRandom, 9 * kMiB + 12345, 51);
  const Bytes sample = lzcodec::take_sample(raw);
  ASSERT_EQ(sample.size() % kSlice, 0u);
  const std::size_t slices = sample.size() / kSlice;
  ASSERT_GE(slices, 2u);
  std::vector<std::size_t> starts;
  for (std::size_t slice = 0; slice < slices; ++slice) {
    const auto from = sample.begin() + static_cast<std::ptrdiff_t>(slice * kSlice);
    const auto found = std::search(raw.begin(), raw.end(), from, from + static_cast<std::ptrdiff_t>(kSlice));
    ASSERT_NE(found, raw.end()) << "slice " << slice << " is not a stretch of the block";
    starts.push_back(static_cast<std::size_t>(found - raw.begin()));
  }
  EXPECT_EQ(starts.front(), 0u);
  EXPECT_EQ(starts.back(), raw.size() - kSlice);
  std::vector<std::size_t> gaps;
  for (std::size_t slice = 1; slice < slices; ++slice) {
    ASSERT_GT(starts[slice], starts[slice - 1]) << "slice " << slice;
    gaps.push_back(starts[slice] - starts[slice - 1]);
    EXPECT_GE(gaps.back(), kSlice) << "slices " << slice - 1 << " and " << slice << " overlap";
  }
  const auto [narrowest, widest] = std::minmax_element(gaps.begin(), gaps.end());
  EXPECT_LE(*widest - *narrowest, 1u);
}

TEST(Sampling, KeepsCandidatesWithinTwoPercentThatDecodeNoSlowerInOrder) {
  struct Case {
    std::array<std::size_t, lzcodec::kMaxCandidates> sizes;
    std::vector<Method> kept;
  };
  const Case cases[] = {
      {{1000, 1020, 1021}, {Method::kLzma, Method::kBrotli}},
      {{1021, 1000, 1020}, {Method::kBrotli, Method::kZstd}},
      {{900, 1000, 800}, {Method::kZstd}},
      {{500, 500, 500}, {Method::kLzma, Method::kBrotli, Method::kZstd}},
      // Near the best, a coder that decodes slower than it stays out; one that decodes faster goes on.
      {{1010, 1000, 1100}, {Method::kBrotli}},
      {{1000, 1010, 1100}, {Method::kLzma, Method::kBrotli}},
  };
  for (const Case& test : cases) {
    const CandidateList kept = lzcodec::candidates_near_best(three_candidates(), 4000, test.sizes, 1.0);
    std::vector<Method> methods;
    for (std::size_t i = 0; i < kept.count; ++i) methods.push_back(kept.items[i].method);
    EXPECT_EQ(methods, test.kept) << test.sizes[0] << " " << test.sizes[1] << " " << test.sizes[2];
  }
}

// Repeats too far apart for the sample count for the coders whose window spans the block only.
TEST(Sampling, FarRepeatsCountForCodersThatReachThem) {
  CandidateList list;
  list.add({Method::kPpmd, 9, {16, 255}});
  list.add({Method::kLzma, 9, {}});
  const std::array<std::size_t, lzcodec::kMaxCandidates> sizes = {1000, 1050};
  struct Case {
    double far_gain;
    Method kept;  // the last candidate kept: the far gain lets lzma through without shutting PPMd out
  };
  for (const Case test : {Case{1.0, Method::kPpmd}, Case{0.9, Method::kLzma}}) {
    const CandidateList kept = lzcodec::candidates_near_best(list, 4000, sizes, test.far_gain);
    ASSERT_EQ(kept.count, test.far_gain < 1.0 ? 2u : 1u) << test.far_gain;
    EXPECT_EQ(kept.items[kept.count - 1].method, test.kept) << test.far_gain;
  }
  // Where both reach far, the far repeats favour neither: only the sample's best goes on.
  CandidateList far;
  far.add({Method::kZstd, 9, {}});
  far.add({Method::kLzma, 9, {}});
  EXPECT_EQ(lzcodec::candidates_near_best(far, 4000, sizes, 0.5).count, 1u);
  // A block that repeats itself far apart gains from a window over all of it; one that does not,
  // hardly at all.
  const Bytes part = make_data(DataKind::kRandom, 17 * kMiB, 41);
  Bytes twice = part;
  twice.insert(twice.end(), part.begin(), part.end());
  const Bytes once = make_data(DataKind::kRandom, 34 * kMiB, 42);
  EXPECT_LT(lzcodec::quick_far_gain(twice), 0.6);
  EXPECT_GT(lzcodec::quick_far_gain(once), 0.99);
}

// Of a fast decoder and one ten times slower, the slower wins only by more bytes than its extra
// decoding time is worth at the list's rate, in the whole block's trials and in the sample's alike;
// at no rate the smaller wins.
TEST(DecodingCost, ASlowerDecoderMustWinByWhatItsTimeIsWorth) {
  const Bytes raw(1 * kMiB);
  const double extra_ns = lzcodec::decoding_ns_per_byte(Method::kLzma) - lzcodec::decoding_ns_per_byte(Method::kZstd);
  ASSERT_GT(extra_ns, 0);
  struct Case {
    double bytes_per_ns;
    std::size_t zstd_bytes;
    std::size_t lzma_bytes;
    Method winner;
  };
  constexpr double kRate = 1e-3;
  const auto worth = static_cast<std::size_t>(kRate * extra_ns * static_cast<double>(raw.size()));
  const Case cases[] = {
      {kRate, 100000, 100000 - worth + 100, Method::kZstd},
      {kRate, 100000, 100000 - worth - 100, Method::kLzma},
      {0, 100000, 99999, Method::kLzma},
      {0, 100000, 100000, Method::kZstd},  // a tie goes to the earlier candidate
  };
  for (const Case& test : cases) {
    CandidateList list;
    list.add({Method::kZstd, 9, {}});
    list.add({Method::kLzma, 9, {}});
    list.bytes_per_decoding_ns = test.bytes_per_ns;
    lzcodec::BlockTrials trials(list, raw, {});
    const std::size_t sizes[] = {test.zstd_bytes, test.lzma_bytes};
    for (const std::size_t size : sizes) {
      const std::size_t trial = trials.start();
      trials.finish(trial, size, std::make_unique<std::byte[]>(1));
    }
    ASSERT_TRUE(trials.done());
    EXPECT_EQ(trials.winner(0)->method, test.winner) << test.bytes_per_ns << " " << test.lzma_bytes;

    const std::array<std::size_t, lzcodec::kMaxCandidates> sample_sizes = {test.zstd_bytes, test.lzma_bytes};
    const CandidateList near = lzcodec::candidates_near_best(list, raw.size(), sample_sizes, 1.0);
    EXPECT_EQ(near.items[0].method, Method::kZstd) << "within 2 % of the best, the fast decoder goes on";
    EXPECT_EQ(near.bytes_per_decoding_ns, test.bytes_per_ns);
  }
}

// A whole input is halved where the decoding time that saves for the fastest candidate going on,
// at the list's rate, outweighs what the cut loses, taken as no less than the floor; never where
// only size counts.
TEST(DecodingCost, AWholeInputIsHalvedWhereTheTimeSavedOutweighsTheCut) {
  constexpr std::size_t kRaw = 16 * kMiB;
  constexpr double kRate = 1e-3;
  const double lzma_worth = kRate * lzcodec::decoding_ns_per_byte(Method::kLzma) * static_cast<double>(kRaw / 2);
  const double zstd_worth = kRate * lzcodec::decoding_ns_per_byte(Method::kZstd) * static_cast<double>(kRaw / 2);
  // Coded bytes whose least loss is just under and just over what halving LZMA's block saves.
  const double under = (lzma_worth - 100) / lzcodec::kLeastHalvingLoss;
  const double over = (lzma_worth + 100) / lzcodec::kLeastHalvingLoss;
  struct Case {
    std::vector<Method> going_on;
    double rate;
    double expected_bytes;
    double loss;
    bool halved;
  };
  const Case cases[] = {
      {{Method::kLzma}, kRate, under, 0, true},
      {{Method::kLzma}, kRate, over, 0, false},
      {{Method::kLzma}, kRate, under, 2 * lzcodec::kLeastHalvingLoss, false},  // a loss seen above the floor counts
      {{Method::kLzma, Method::kLzmaDelta}, kRate, under, 0, true},
      {{Method::kZstd, Method::kLzma}, kRate, under, 0, false},  // the fastest decoder counts
      {{Method::kZstd}, kRate, (zstd_worth - 100) / lzcodec::kLeastHalvingLoss, 0, true},
      {{Method::kLzma}, 0, 1, 0, false},
      {{}, kRate, 1, 0, false},
  };
  for (const Case& test : cases) {
    CandidateList list;
    for (const Method method : test.going_on) list.add({method, 9, {}});
    list.bytes_per_decoding_ns = test.rate;
    EXPECT_EQ(lzcodec::worth_halving(list, kRaw, test.expected_bytes, test.loss), test.halved)
        << test.going_on.size() << " candidates, rate " << test.rate << ", " << test.expected_bytes << " bytes, loss "
        << test.loss;
  }
}

// After the sample, a whole input whose only candidate left decodes slowly is coded as two halves,
// each candidate's trial on each; not a block that is part of a larger input, not where only size
// counts, and not where the halves would lose what they repeat of each other.
TEST(DecodingCost, TrialsCodeTheHalvesOfAWholeInputApart) {
  const Bytes random = make_data(DataKind::kRandom, 8 * kMiB, 7);
  Bytes repeated(random.size());
  std::copy_n(random.begin(), 4 * kMiB, repeated.begin());
  std::copy_n(random.begin(), 4 * kMiB, repeated.begin() + 4 * kMiB);
  struct Case {
    const Bytes* raw;
    bool whole_input;
    double rate;
    std::size_t pieces;
  };
  const Case cases[] = {
      {&random, true, 1e-3, 2},
      {&random, false, 1e-3, 1},
      {&random, true, 0, 1},
      {&repeated, true, 1e-3, 1},
  };
  for (const Case& test : cases) {
    CandidateList list;
    list.add({Method::kZstd, 9, {}});
    list.add({Method::kLzma, 9, {}});
    list.bytes_per_decoding_ns = test.rate;
    lzcodec::BlockTrials trials(list, *test.raw, {}, test.whole_input);
    // The sample: LZMA far ahead, so that it alone goes on.
    for (const std::size_t size : {std::size_t{900000}, std::size_t{50000}}) {
      const std::size_t trial = trials.start();
      trials.finish(trial, size, std::make_unique<std::byte[]>(1));
    }
    std::vector<lzcodec::BlockTrials::Trial> whole_round;
    while (trials.has_next()) {
      whole_round.push_back(trials.next());
      trials.start();
    }
    ASSERT_EQ(whole_round.size(), test.pieces);
    for (std::size_t trial = 0; trial < whole_round.size(); ++trial) {
      EXPECT_EQ(whole_round[trial].candidate.method, Method::kLzma);
      EXPECT_EQ(whole_round[trial].input.data(), test.raw->data() + trial * (test.raw->size() / 2));
      EXPECT_EQ(whole_round[trial].input.size(), test.raw->size() / test.pieces);
      trials.finish(trial, 1000 + trial, std::make_unique<std::byte[]>(1000 + trial));
    }
    ASSERT_TRUE(trials.done());
    ASSERT_EQ(trials.pieces(), test.pieces);
    for (std::size_t piece = 0; piece < test.pieces; ++piece) {
      ASSERT_NE(trials.winner(piece), nullptr);
      EXPECT_EQ(trials.best(piece).size(), 1000 + piece);
    }
  }
}

// Every level that tries several coders weighs decoding, and weighs it less the stronger the
// level: level 9 is the strongest that still restores fast.
TEST(DecodingCost, StrongerLevelsCountDecodingTimeForLess) {
  double before = 0;
  for (int level = 0; level < lzcodec::kLevelCount; ++level) {
    const CandidateList text = lzcodec::candidates_for(Codec::kAuto, level, {ContentClass::kText, 0}, 1 * kMiB);
    if (text.count < 2) continue;
    EXPECT_GT(text.bytes_per_decoding_ns, 0) << level;
    if (before > 0) {
      EXPECT_LT(text.bytes_per_decoding_ns, before) << level;
    }
    before = text.bytes_per_decoding_ns;
  }
  EXPECT_GT(before, 0);
}

bool restores(const Bytes& payload, const Bytes& raw, int threads) {
  Bytes restored(raw.size());
  const LZCodecOptions options{threads, 0, 0};
  return OodleLZ_Decompress(payload.data(), static_cast<std::int64_t>(payload.size()), restored.data(),
                            static_cast<std::int64_t>(restored.size()), 0, 0, &options, 0, 0, 0, 0, 0, 1, 0) ==
             static_cast<std::int64_t>(raw.size()) &&
         restored == raw;
}

// Inputs cut into chained blocks, and into stretches of every kind with several candidates each:
// the same payload on every thread count, which restores on any.
TEST(AutoPayload, SameOnEveryThreadCountAndRestores) {
  Bytes chained = make_data(DataKind::kZeros, 40 * kMiB);
  const Bytes text = make_data(DataKind::kText, 2 * kMiB, 3);
  for (const std::size_t at : {0 * kMiB, 15 * kMiB, 20 * kMiB, 37 * kMiB}) std::memcpy(&chained[at], text.data(), text.size());
  Bytes mixed = make_data(DataKind::kText, 512 * kKiB, 4);
  for (const Bytes& piece : {make_data(DataKind::kRandom, 512 * kKiB, 5), make_data(DataKind::kCode, 512 * kKiB, 6)}) {
    mixed.insert(mixed.end(), piece.begin(), piece.end());
  }
  for (const auto& [raw, level] : {std::pair{&chained, 3}, std::pair{&mixed, 9}}) {
    Bytes reference;
    for (const int threads : {1, 2, 8}) {
      const LZCodecOptions options{threads, 0, 0};
      const Bytes payload = compress(7, level, *raw, &options);
      ASSERT_FALSE(payload.empty());
      if (reference.empty()) reference = payload;
      EXPECT_TRUE(payload == reference) << "level " << level << ", " << threads << " threads";
    }
    for (const int threads : {1, 3}) EXPECT_TRUE(restores(reference, *raw, threads)) << "level " << level;
    if (level == 3) {
      const std::vector<lzcodec::BlockPlacement> blocks = lzpack::test::blocks_of(reference, raw->size());
      ASSERT_GE(blocks.size(), 2u);
      EXPECT_GT(blocks[1].header.history_bytes, 0u) << "its second block starts from the first";
    }
  }
}

// A table of records, a whole input that LZMA codes far smaller than zstd: coded as two halves,
// blocks of their own that start from nothing, so that two cores restore it at once; and it
// restores on one.
TEST(AutoPayload, AWholeInputThatDecodesSlowlyRestoresOnTwoCores) {
  const Bytes records = make_records(8 * kMiB, 16, 11);
  const Bytes reference = compress(7, 9, records);
  ASSERT_FALSE(reference.empty());
  const std::vector<lzcodec::BlockPlacement> blocks = lzpack::test::blocks_of(reference, records.size());
  ASSERT_EQ(blocks.size(), 2u);
  for (const lzcodec::BlockPlacement& block : blocks) {
    EXPECT_EQ(block.header.raw_size, records.size() / 2);
    EXPECT_EQ(block.header.history_bytes, 0u);
    EXPECT_NE(block.header.method, Method::kZstd);
  }
  for (const int threads : {1, 2}) EXPECT_TRUE(restores(reference, records, threads));
}

}  // namespace
