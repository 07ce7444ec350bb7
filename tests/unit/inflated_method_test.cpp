// Method 15: blocks whose deflate streams are kept inflated and rebuilt bit for bit. The streams
// are made here with zlib, at several settings and in zlib's, gzip's and zip's wrappers, beside
// streams that must stay as they are: made otherwise than zlib's deflate makes them, cut short, or
// at the very end of the block. Then hostile records, and the zlib the build rebuilds with.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backend.h"
#include "codec_table.h"
#include "deflate_stream_finder.h"
#include "deflate_streams.h"
#include "dictionaries.h"
#include "format.h"
#include "little_endian.h"
#include "lzcodec.h"
#include "support/deflate_streams.h"
#include "support/kept_records.h"
#include "support/library_calls.h"
#include "support/method_payload.h"
#include "support/payload_blocks.h"
#include "support/programs.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

namespace {

using lzcodec::DeflateStrategy;
using lzcodec::Method;
using lzpack::test::DataKind;
using lzpack::test::deflated_with;
using lzpack::test::gzip_member_named;
using lzpack::test::joined;
using lzpack::test::kStrategies;
using lzpack::test::make_data;
using lzpack::test::payload_coded_with;
using lzpack::test::png_with;
using lzpack::test::zlib_stream;
using Bytes = std::vector<std::byte>;

Bytes twice(const Bytes& bytes) {
  Bytes both = bytes;
  both.insert(both.end(), bytes.begin(), bytes.end());
  return both;
}

// Each said twice, further apart than deflate's window reaches: inflated, any LZ coder of a
// larger window finds the repeat, which no coder finds in the deflated bytes.
const Bytes kText = twice(make_data(DataKind::kText, 50000, 7));
const Bytes kMarkup = twice(make_data(DataKind::kMarkup, 40000, 8));
const Bytes kFiller = make_data(DataKind::kRandom, 3000, 9);

struct StreamCase {
  const char* what;
  Bytes block;
  std::size_t kept;
};

std::vector<StreamCase> stream_cases() {
  std::vector<StreamCase> cases;
  for (const int level : {1, 4, 6, 9}) {
    cases.push_back({"zlib level", joined({kFiller, zlib_stream(kText, level), kFiller}), 1});
  }
  for (const int strategy : kStrategies) {
    cases.push_back({"zlib strategy", joined({kFiller, zlib_stream(kMarkup, 6, 8, strategy), kFiller}), 1});
  }
  cases.push_back({"zlib memory level 9", joined({kFiller, zlib_stream(kText, 9, 9), kFiller}), 1});
  cases.push_back({"zlib window 10", joined({kFiller, deflated_with(kText, 6, 10, 8, Z_DEFAULT_STRATEGY)}), 1});
  cases.push_back({"gzip member with a name", joined({kFiller, gzip_member_named(kText, "notes.txt"), kFiller}), 1});
  const Bytes image = zlib_stream(kMarkup, 6, 8, Z_FILTERED);
  cases.push_back({"PNG in IDAT chunks", joined({kFiller, png_with(image, {8192}), kFiller}), 1});
  cases.push_back({"PNG in one IDAT chunk", joined({kFiller, png_with(image, {1 << 20}), kFiller}), 1});
  cases.push_back(
      {"PNG in IDAT chunks of several sizes", joined({kFiller, png_with(image, {8192, 4000}), kFiller}), 0});
  cases.push_back({"two streams", joined({zlib_stream(kText, 6), kFiller, gzip_member_named(kMarkup, "a")}), 2});
  cases.push_back({"flushed as zlib never is unasked",
                   joined({kFiller, deflated_with(kText, 6, 15, 8, Z_DEFAULT_STRATEGY, 1000), kFiller}), 0});
  cases.push_back({"stored, level 0", joined({kFiller, zlib_stream(kText, 0), kFiller}), 0});
  const Bytes whole = zlib_stream(kText, 6);
  cases.push_back({"cut short", joined({kFiller, Bytes(whole.begin(), whole.begin() + 5000), kFiller}), 0});
  Bytes altered = whole;
  altered[2000] ^= std::byte{0x10};
  cases.push_back({"altered", joined({kFiller, altered, kFiller}), 0});
  cases.push_back({"at the block's very end", joined({kFiller, Bytes(whole.begin(), whole.end() - 4)}), 1});
  cases.push_back({"no stream at all", kFiller, 0});
  return cases;
}

const lzcodec::Candidate kOverLzma{Method::kInflated, 6, lzcodec::inflated_parameters(Method::kLzma, 0)};
const lzcodec::Candidate kOverZstd{Method::kInflated, 6, lzcodec::inflated_parameters(Method::kZstd, 0)};
// zpaq's text model (identifier 0), whose parameter byte goes along.
const lzcodec::Candidate kOverZpaq{Method::kInflated, 6, lzcodec::inflated_parameters(Method::kZpaq, 0)};

std::int64_t decompress(const Bytes& payload, std::size_t raw_length, Bytes* restored = nullptr) {
  return lzpack::test::decompress_guarded(payload, raw_length, restored);
}

TEST(InflatedMethod, KeepsTheStreamsZlibRebuildsAndRestoresEveryBlock) {
  for (const StreamCase& test : stream_cases()) {
    lzcodec::InflatedBlock found;
    ASSERT_EQ(lzcodec::find_inflatable_streams(test.block, lzcodec::StreamsSought::kDeflate, found),
              lzcodec::Status::kOk)
        << test.what;
    EXPECT_EQ(found.streams.size(), test.kept) << test.what;
    for (const lzcodec::Candidate& candidate : {kOverLzma, kOverZstd, kOverZpaq}) {
      const Bytes payload = payload_coded_with(candidate, test.block, test.block.size());
      if (test.kept == 0) {
        EXPECT_TRUE(payload.empty()) << test.what << ": nothing kept, so left to other methods";
        continue;
      }
      ASSERT_FALSE(payload.empty()) << test.what;
      Bytes restored;
      ASSERT_EQ(decompress(payload, test.block.size(), &restored), static_cast<std::int64_t>(test.block.size()))
          << test.what;
      EXPECT_TRUE(restored == test.block) << test.what;
      // Inflated, the repeats show: below what the inner method makes of the block as it is.
      const Bytes plain = payload_coded_with(
          {static_cast<Method>(candidate.parameters[0]), 6, {candidate.parameters[1], 0}}, test.block,
          test.block.size());
      EXPECT_LT(payload.size(), plain.empty() ? test.block.size() : plain.size()) << test.what;
    }
  }
}

// A small gzip file of text, kept inflated under the built-in dictionary: smaller than the file,
// restored exactly; a dictionary the build lacks, or more than a dictionary block inflated, and
// the block is refused.
TEST(InflatedMethod, SmallGzipFilesGoUnderTheDictionary) {
  const lzcodec::Candidate over_dictionary{
      Method::kInflated, 9, lzcodec::inflated_parameters(Method::kZstdDictionary, lzcodec::kTextDictionaryId)};
  const Bytes file = gzip_member_named(make_data(DataKind::kText, 6000, 21), "notes.txt");
  const Bytes payload = payload_coded_with(over_dictionary, file, file.size());
  ASSERT_FALSE(payload.empty());
  EXPECT_LT(payload.size(), file.size());
  Bytes restored;
  ASSERT_EQ(decompress(payload, file.size(), &restored), static_cast<std::int64_t>(file.size()));
  EXPECT_TRUE(restored == file);

  const auto blocks = lzpack::test::blocks_of(payload, file.size());
  ASSERT_EQ(blocks.size(), 1u);
  Bytes unknown_dictionary = payload;
  unknown_dictionary[lzpack::test::header_offset(blocks[0]) + 2] = std::byte{0xEE};
  EXPECT_EQ(decompress(unknown_dictionary, file.size()), 0);

  const Bytes larger = gzip_member_named(make_data(DataKind::kText, lzcodec::kMaxDictionaryBlockBytes + 1, 22), "a");
  EXPECT_TRUE(payload_coded_with(over_dictionary, larger, larger.size()).empty());
}

// The default keeps a small gzip file inflated where deflating it again costs less than the bytes
// it saves are worth: text the dictionary knows, which it codes to next to nothing. Level 6, which
// chooses only among coders that decode fast, leaves it as it is.
TEST(InflatedMethod, AutoKeepsSmallGzipFilesInflatedWhereItWeighsDecoding) {
  const lzcodec::InBytes dictionary = lzcodec::builtin_dictionary(lzcodec::kTextDictionaryId);
  const Bytes known(dictionary.end() - 6000, dictionary.end());
  const Bytes file = gzip_member_named(known, "notes.txt");
  for (const int level : {6, 9}) {
    const Bytes payload = lzpack::test::compress(static_cast<int>(lzcodec::Codec::kAuto), level, file);
    const auto blocks = lzpack::test::blocks_of(payload, file.size());
    ASSERT_EQ(blocks.size(), 1u) << level;
    EXPECT_EQ(blocks[0].header.method == Method::kInflated, level == 9) << level;
    Bytes restored;
    ASSERT_EQ(decompress(payload, file.size(), &restored), static_cast<std::int64_t>(file.size())) << level;
    EXPECT_TRUE(restored == file) << level;
  }
}

// A small PNG image whose zlib stream was made at level 9 deflates again far more slowly than text:
// max, which weighs only size, keeps it inflated; the default, which weighs decoding time, leaves
// it as it is.
TEST(InflatedMethod, SlowStreamsStayDeflatedWhereDecodingIsWeighed) {
  const Bytes image = png_with(zlib_stream(make_data(DataKind::kText, 60000, 24), 9), {8192});
  for (const auto& [codec, kept] : {std::pair{lzcodec::Codec::kMax, true}, std::pair{lzcodec::Codec::kAuto, false}}) {
    const Bytes payload = lzpack::test::compress(static_cast<int>(codec), 9, image);
    const auto blocks = lzpack::test::blocks_of(payload, image.size());
    ASSERT_EQ(blocks.size(), 1u) << static_cast<int>(codec);
    EXPECT_EQ(blocks[0].header.method == Method::kInflated, kept) << static_cast<int>(codec);
    EXPECT_EQ(decompress(payload, image.size()), static_cast<std::int64_t>(image.size()));
  }
}

// A zpaq model costs milliseconds to set up whatever it codes: under method 15 as on its own, only
// a payload's last block may be smaller than the blocks our encoder cuts.
TEST(InflatedMethod, SmallBlocksOverZpaqAreRefusedButTheLast) {
  const Bytes stream = zlib_stream(make_data(DataKind::kText, 20000, 11), 6);
  Bytes piece = joined({stream, make_data(DataKind::kRandom, 30000 - stream.size(), 12)});
  const Bytes raw = joined({piece, piece});
  const Bytes payload = payload_coded_with(kOverZpaq, raw, piece.size());
  ASSERT_FALSE(payload.empty());
  EXPECT_EQ(decompress(payload, raw.size()), 0);
  const Bytes one_block = payload_coded_with(kOverZpaq, piece, piece.size());
  Bytes restored;
  ASSERT_EQ(decompress(one_block, piece.size(), &restored), static_cast<std::int64_t>(piece.size()));
  EXPECT_TRUE(restored == piece);
}

// A payload of one block of method 15 over lzma, with its records at hand.
class InflatedRecords : public lzpack::test::KeptRecordsTest {
 protected:
  void SetUp() override {
    code_one_block(joined({kFiller, zlib_stream(kText, 6), kFiller, gzip_member_named(kMarkup, "m"),
                           png_with(zlib_stream(kMarkup, 9, 8, Z_FILTERED), {4096})}),
                   kOverLzma);
    parameters_ = header_ + 1;
  }
  std::size_t parameters_ = 0;
};

TEST_F(InflatedRecords, HostileOrDamagedRecordsFail) {
  constexpr std::size_t kGap = 0, kDeflated = 4, kInflated = 8, kSettings = 12, kChecksum = 14, kPiece = 18;
  Bytes count_huge = payload_;
  lzcodec::store_u32(&count_huge[records_], 0xFFFFFFFF);
  Bytes count_zero = payload_;
  lzcodec::store_u32(&count_zero[records_], 0);
  Bytes count_one = payload_;
  lzcodec::store_u32(&count_one[records_], 1);
  Bytes settings_invalid = payload_;
  settings_invalid[records_ + lzcodec::kStreamCountBytes + kSettings] = std::byte{0x0A};  // level 10
  Bytes settings_other = payload_;
  settings_other[records_ + lzcodec::kStreamCountBytes + kSettings] ^= std::byte{0x01};  // another level
  Bytes inner_unknown = payload_;
  inner_unknown[parameters_] = std::byte{static_cast<std::uint8_t>(Method::kLz4)};
  Bytes inner_itself = payload_;
  inner_itself[parameters_] = std::byte{static_cast<std::uint8_t>(Method::kInflated)};
  Bytes inner_parameter = payload_;
  inner_parameter[parameters_ + 1] = std::byte{1};
  Bytes inner_other = payload_;
  inner_other[parameters_] = std::byte{static_cast<std::uint8_t>(Method::kZstd)};
  const std::uint32_t deflated = u32_at(0, kDeflated);
  const std::uint32_t inflated = u32_at(0, kInflated);
  struct Damage {
    const char* what;
    Bytes payload;
  };
  const Damage damages[] = {
      {"count beyond the coded bytes", count_huge},
      {"no stream", count_zero},
      {"one stream fewer", count_one},
      {"gap beyond the block", with_u32(0, kGap, 0xFFFFFFF0)},
      {"gap one larger", with_u32(0, kGap, u32_at(0, kGap) + 1)},
      {"deflated beyond the block", with_u32(0, kDeflated, 0x7FFFFFFF)},
      {"deflated one smaller", with_u32(0, kDeflated, deflated - 1)},
      {"deflated zero", with_u32(0, kDeflated, 0)},
      {"inflated beyond its bound", with_u32(0, kInflated, 0xFFFFFFFF)},
      {"inflated at its bound", with_u32(0, kInflated, deflated * lzcodec::kMaxInflatedPerDeflatedByte)},
      {"inflated one smaller", with_u32(0, kInflated, inflated - 1)},
      {"invalid settings", settings_invalid},
      {"other settings", settings_other},
      {"wrong checksum", with_u32(1, kChecksum, u32_at(1, kChecksum) ^ 1)},
      {"bare stream as IDAT chunks", with_u32(0, kPiece, 4096)},
      {"IDAT chunks as a bare stream", with_u32(2, kPiece, 0)},
      {"IDAT chunks of another size", with_u32(2, kPiece, 4095)},
      {"IDAT chunks as large as the stream", with_u32(2, kPiece, u32_at(2, kDeflated))},
      {"IDAT chunks of no layout", with_u32(2, kPiece, 0xFFFFFFFF)},
      {"a method that codes no inflated blocks", inner_unknown},
      {"itself as inner method", inner_itself},
      {"another inner method", inner_other},
      {"a parameter for an inner method that takes none", inner_parameter},
  };
  for (const Damage& damage : damages) {
    EXPECT_EQ(decompress(damage.payload, raw_.size()), 0) << damage.what;
  }
  EXPECT_EQ(decompress(payload_, raw_.size()), static_cast<std::int64_t>(raw_.size()));
}

TEST_F(InflatedRecords, EveryFlippedBitFailsOrRestoresTheSameBytes) {
  for (std::size_t at = records_; at < payload_.size(); at += 7) {
    Bytes changed = payload_;
    changed[at] ^= std::byte{static_cast<std::uint8_t>(1u << (at % 8))};
    Bytes restored;
    const std::int64_t result = decompress(changed, raw_.size(), &restored);
    if (result != 0) {
      EXPECT_TRUE(restored == raw_) << "bit flipped at " << at;
    }
  }
}

// lzunpack restores a file whose block keeps its streams inflated, and refuses one whose stream
// does not come out as recorded, leaving no output.
TEST(InflatedMethod, LzunpackRestoresItsFilesAndRefusesDamagedOnes) {
  const Bytes raw = joined({kFiller, gzip_member_named(kText, "t"), png_with(zlib_stream(kMarkup, 6), {8192})});
  const Bytes payload = payload_coded_with(kOverLzma, raw, raw.size());
  ASSERT_FALSE(payload.empty());
  Bytes file(8);
  lzcodec::store_u32(file.data(), static_cast<std::uint32_t>(raw.size()));
  file.insert(file.end(), payload.begin(), payload.end());
  const auto blocks = lzpack::test::blocks_of(payload, raw.size());
  ASSERT_EQ(blocks.size(), 1u);
  Bytes damaged = file;
  damaged[8 + blocks[0].coded_offset + lzcodec::kStreamCountBytes + 14] ^= std::byte{1};  // first stream's checksum

  const lzpack::test::Programs programs = lzpack::test::programs_from_environment(LZPACK_BIN_DIR);
  const lzpack::test::TempFolder folder;
  lzpack::test::write_file(folder / "good.lzp", file);
  lzpack::test::write_file(folder / "bad.lzp", damaged);
  EXPECT_EQ(programs.run("lzunpack", {"good.lzp", "good.dat"}, folder.path().string()).status, 0);
  EXPECT_TRUE(lzpack::test::read_file(folder / "good.dat") == raw);
  EXPECT_EQ(programs.run("lzunpack", {"bad.lzp", "bad.dat"}, folder.path().string()).status, 1);
  EXPECT_FALSE(std::filesystem::exists(folder / "bad.dat"));
}

// Payloads of method 15 hold streams that the zlib linked in deflated: another zlib that deflates
// otherwise could not restore them. These are what this one makes of a fixed input at settings
// of every kind, as XXH3-64 of the deflated bytes; a zlib that makes anything else fails here
// before it fails a user.
TEST(ZlibInUse, DeflatesAsTheOneThePayloadsWereMadeWith) {
  struct Made {
    lzcodec::DeflateSettings settings;
    std::uint32_t checksum;
  };
  const Made made[] = {
      {{1, 8, 15, DeflateStrategy::kDefault}, 0x25D451D1},     {{6, 8, 15, DeflateStrategy::kDefault}, 0x647457C3},
      {{9, 9, 15, DeflateStrategy::kDefault}, 0x3F71E610},     {{4, 3, 11, DeflateStrategy::kFiltered}, 0x33FC4087},
      {{6, 8, 15, DeflateStrategy::kHuffmanOnly}, 0xA63B1FE4}, {{6, 8, 15, DeflateStrategy::kRle}, 0xABA77E5D},
      {{7, 1, 9, DeflateStrategy::kFixed}, 0x0FAB9B8C},
  };
  const Bytes input = joined({kText, kMarkup});
  std::printf("zlib %s\n", lzcodec::linked_zlib_version());
  EXPECT_TRUE(lzcodec::zlib_version_matches());
  for (const Made& one : made) {
    std::vector<std::byte> inflated;
    const Bytes deflated =
        deflated_with(input, one.settings.level, -one.settings.window_bits, one.settings.memory_level,
                      kStrategies[static_cast<int>(one.settings.strategy)]);
    EXPECT_EQ(lzcodec::checksum_of(deflated.data(), deflated.size(), 0), one.checksum)
        << "level " << one.settings.level << " strategy " << static_cast<int>(one.settings.strategy);
    Bytes rebuilt(deflated.size());
    EXPECT_EQ(lzcodec::deflate_exactly(input, one.settings, rebuilt), lzcodec::Status::kOk);
    EXPECT_TRUE(rebuilt == deflated);
  }
}

}  // namespace
