// The payload format against the bytes a decoder may meet: bytes left over inside or after every
// method's coded bytes, payloads of the first version, bzip3 blocks claiming far more than their
// encoder writes, chains of tiny blocks with history, the empty payload, a payload of very many
// blocks, blocks coded with a built-in dictionary, blocks of x86 code converted before zstd or
// brotli codes them, and blocks coded with our zpaq models.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "backend.h"
#include "format.h"
#include "little_endian.h"
#include "lzcodec.h"
#include "dictionaries.h"
#include "payload_decoder.h"
#include "payload_reader.h"
#include "support/payload_blocks.h"
#include "support/library_calls.h"
#include "support/method_payload.h"
#include "support/test_data.h"

namespace {

using lzcodec::BlockPlacement;
using lzcodec::Method;
using lzpack::test::blocks_of;
using lzpack::test::compress;
using lzpack::test::DataKind;
using lzpack::test::header_offset;
using lzpack::test::make_data;
using lzpack::test::payload_coded_with;
using Bytes = std::vector<std::byte>;

constexpr std::uint8_t kFinalMark = 0x80;

std::int64_t decompress(const Bytes& payload, std::size_t raw_length, Bytes* restored = nullptr) {
  return lzpack::test::decompress_guarded(payload, raw_length, restored);
}

Bytes bytes_of(std::initializer_list<int> values) {
  Bytes bytes;
  for (const int value : values) bytes.push_back(static_cast<std::byte>(value));
  return bytes;
}

bool is_compact(const Bytes& payload) {
  lzcodec::FormatVersion version = lzcodec::FormatVersion::kVersion2;
  std::size_t first_block = 0;
  return lzcodec::read_payload_header(payload.data(), payload.size(), version, first_block) &&
         version == lzcodec::FormatVersion::kCompact;
}

// Inserts `bytes` right after the coded bytes of `block`, and counts them in its coded size.
Bytes with_bytes_after(const Bytes& payload, const BlockPlacement& block, const Bytes& bytes) {
  Bytes changed = payload;
  const std::size_t end = block.coded_offset + block.header.coded_size;
  changed.insert(changed.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin(), bytes.end());
  lzcodec::BlockHeader header = block.header;
  header.coded_size += static_cast<std::uint32_t>(bytes.size());
  lzcodec::write_block_header(header, &changed[header_offset(block)]);
  return changed;
}

const Bytes kOneZero = bytes_of({0x00});
const Bytes kOneByte = bytes_of({0xA5});
const Bytes kManyZeros(64, std::byte{0});
const Bytes kManyBytes = make_data(DataKind::kRandom, 64, 9);

// Every coding method must prove that it used exactly its coded bytes: bytes after them, counted
// in the block's coded size or running on to the end of the payload, make the payload fail.
class TrailingBytes : public ::testing::TestWithParam<int /*codec*/> {};

TEST_P(TrailingBytes, InsideOrAfterAnyBlockFail) {
  const int codec = GetParam();
  const Bytes raw = make_data(DataKind::kText, 150000, 4);
  const LZCodecOptions options{1, 0, 65536};
  const Bytes payload = compress(codec, 5, raw, &options);
  ASSERT_EQ(decompress(payload, raw.size()), static_cast<std::int64_t>(raw.size()));
  const std::vector<BlockPlacement> blocks = blocks_of(payload, raw.size());
  ASSERT_EQ(blocks.size(), 3u);
  ASSERT_NE(blocks[0].header.method, Method::kStored) << "the block must be coded";

  const Bytes small(raw.begin(), raw.begin() + 3000);
  const Bytes compact = compress(codec, 5, small);
  ASSERT_TRUE(is_compact(compact)) << "one block is written compact";
  ASSERT_EQ(decompress(compact, small.size()), static_cast<std::int64_t>(small.size()));

  for (const Bytes* tail : {&kOneZero, &kOneByte, &kManyZeros, &kManyBytes}) {
    const std::string what = std::to_string(tail->size()) + " bytes";
    EXPECT_EQ(decompress(with_bytes_after(payload, blocks[0], *tail), raw.size()), 0) << what << ", first block";
    EXPECT_EQ(decompress(with_bytes_after(payload, blocks[2], *tail), raw.size()), 0) << what << ", final block";
    Bytes longer = compact;
    longer.insert(longer.end(), tail->begin(), tail->end());
    EXPECT_EQ(decompress(longer, small.size()), 0) << what << ", compact payload";
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, TrailingBytes, ::testing::Values(1, 2, 3, 4, 5, 6, 8, 9),
                         [](const ::testing::TestParamInfo<int>& codec) {
                           std::string name = OodleLZ_Compressor_GetName(codec.param);
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

TEST(ZstdBlock, SecondFrameFails) {
  // Blocks too large for a built-in dictionary, so that each is a frame.
  const Bytes raw = make_data(DataKind::kText, 450000, 4);
  const LZCodecOptions options{1, 0, 150000};
  const Bytes payload = compress(2, 5, raw, &options);
  const std::vector<BlockPlacement> blocks = blocks_of(payload, raw.size());
  ASSERT_EQ(blocks.size(), 3u);
  const Bytes skippable = bytes_of({0x50, 0x2A, 0x4D, 0x18, 0, 0, 0, 0});
  const Bytes empty_frame = bytes_of({0x28, 0xB5, 0x2F, 0xFD, 0x20, 0x00, 0x01, 0x00, 0x00});
  for (const Bytes* frame : {&skippable, &empty_frame}) {
    EXPECT_EQ(decompress(with_bytes_after(payload, blocks[0], *frame), raw.size()), 0);
    EXPECT_EQ(decompress(with_bytes_after(payload, blocks[2], *frame), raw.size()), 0);
  }
}

// The first version of the format had no compact layout, and coded bzip3 blocks without a mark of
// their end; files written with it must restore as they always did.
Bytes as_first_version(const Bytes& payload, std::size_t raw_bytes) {
  Bytes old = bytes_of({lzcodec::kFormatTag, lzcodec::kFirstVersion});
  for (const BlockPlacement& block : blocks_of(payload, raw_bytes)) {
    lzcodec::BlockHeader header = block.header;
    std::size_t coded_bytes = header.coded_size;
    // A marked bzip3 block becomes an unmarked one: without its last four bytes.
    if (header.method == Method::kBzip3) {
      header.method = Method::kBzip3Unmarked;
      coded_bytes -= 4;
      header.coded_size = static_cast<std::uint32_t>(coded_bytes);
    }
    std::byte encoded[16];
    const std::size_t length = lzcodec::write_block_header(header, encoded);
    old.insert(old.end(), encoded, encoded + length);
    const auto coded = payload.begin() + static_cast<std::ptrdiff_t>(block.coded_offset);
    old.insert(old.end(), coded, coded + static_cast<std::ptrdiff_t>(coded_bytes));
  }
  return old;
}

TEST(FirstVersion, PayloadsStillRestore) {
  // Blocks too large for a built-in dictionary, which the first version did not have.
  const Bytes raw = make_data(DataKind::kMixed, 450000, 6);
  const LZCodecOptions options{1, 0, 150000};
  for (int codec = 0; codec <= 6; ++codec) {
    for (const Bytes& payload : {compress(codec, 4, raw, &options), compress(codec, 4, raw)}) {
      Bytes restored;
      ASSERT_EQ(decompress(as_first_version(payload, raw.size()), raw.size(), &restored), static_cast<std::int64_t>(raw.size()))
          << "codec " << codec;
      EXPECT_TRUE(restored == raw) << "codec " << codec;
    }
  }
}

TEST(FirstVersion, KnowsNothingOfLaterMethodsAndMarks) {
  const Bytes raw = make_data(DataKind::kText, 20000, 2);
  const Bytes old = as_first_version(compress(4, 4, raw), raw.size());
  ASSERT_EQ(decompress(old, raw.size()), static_cast<std::int64_t>(raw.size()));
  for (const Method later : {Method::kBzip3, Method::kZstdX86, Method::kBrotliX86, Method::kZpaq}) {
    Bytes relabelled = old;
    relabelled[2] = static_cast<std::byte>(kFinalMark | static_cast<std::uint8_t>(later));
    EXPECT_EQ(decompress(relabelled, raw.size()), 0) << static_cast<int>(later);
  }
  Bytes history_bit = old;
  history_bit[2] |= std::byte{0x20};
  EXPECT_EQ(decompress(history_bit, raw.size()), 0);
}

// Two bzip3 blocks, each claiming `claim` raw bytes from a context model stream of `model_bytes`
// (CRC, primary index, model byte 0: no stage before the model, which must then restore the whole
// claim), in the first version's layout or in the second's with a valid end mark.
Bytes two_bzip3_claims(bool first_version, std::uint32_t claim, std::size_t model_bytes) {
  Bytes block = bytes_of({0x12, 0x34, 0x56, 0x78, 100, 0, 0, 0, 0});
  block.resize(block.size() + model_bytes, std::byte{0x5A});
  if (!first_version) {
    block.resize(block.size() + 4);
    lzcodec::store_u32(&block[block.size() - 4], XXH32(block.data(), block.size() - 4, 0));
  }
  const auto method = static_cast<std::uint8_t>(first_version ? Method::kBzip3Unmarked : Method::kBzip3);
  Bytes payload = bytes_of({lzcodec::kFormatTag, first_version ? 1 : 2, method});
  payload.resize(payload.size() + 8);
  lzcodec::store_u32(&payload[payload.size() - 8], claim);
  lzcodec::store_u32(&payload[payload.size() - 4], static_cast<std::uint32_t>(block.size()));
  payload.insert(payload.end(), 4, std::byte{0});
  payload.insert(payload.end(), block.begin(), block.end());
  payload.push_back(static_cast<std::byte>(kFinalMark | method));
  payload.insert(payload.end(), 4, std::byte{0});
  payload.insert(payload.end(), block.begin(), block.end());
  return payload;
}

// bzip3 blocks claiming more than any encoder of ours writes: larger than codec 5's largest block,
// or more than its context model restores per coded byte. Their decoder would take seconds to
// minutes and gigabytes on a few kilobytes before the block's CRC failed; they are refused before
// anything is allocated for them, and the output area is never touched, so its pages are never
// made. The time allowed is far beyond what refusing takes, and far below what decoding took.
TEST(Bzip3Block, ClaimsNoEncoderMakesAreRefusedAtOnce) {
  constexpr std::uint32_t kMiB = 1u << 20;
  struct Claim {
    const char* what;
    bool first_version;
    std::uint32_t claim;
    std::size_t model_bytes;
  };
  const Claim claims[] = {
      {"256 MiB from 11 bytes each", true, 256 * kMiB, 11},
      {"256 MiB from 4 KiB each, marked", false, 256 * kMiB, 4096},
      {"128 MiB from 32 KiB each", true, 128 * kMiB, 32768},
      {"64 MiB from 3 KiB each, marked", false, 64 * kMiB, 3072},
  };
  for (const Claim& claim : claims) {
    const Bytes payload = two_bzip3_claims(claim.first_version, claim.claim, claim.model_bytes);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(decompress(payload, 2 * std::size_t{claim.claim}), 0) << claim.what;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << claim.what;
  }
}

// The same limit must never refuse what bzip3 itself wrote, however far it shrank the data: runs
// and repeats that its first stages take out, and a block with none, with BWT-friendly order.
TEST(Bzip3Block, HighlyCompressibleBlocksStillRestore) {
  constexpr std::size_t kBytes = 16u << 20;
  Bytes zeros(kBytes);
  Bytes cycle(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) cycle[i] = static_cast<std::byte>(i % 7);
  Bytes words = make_data(DataKind::kText, kBytes, 3);
  const LZCodecOptions options{1, 0, static_cast<std::int64_t>(kBytes)};
  for (const Bytes* raw : {&zeros, &cycle, &words}) {
    const Bytes payload = compress(5, 9, *raw, &options);
    ASSERT_FALSE(payload.empty());
    ASSERT_EQ(static_cast<std::uint8_t>(payload[0]), 0xC0 | static_cast<std::uint8_t>(Method::kBzip3));
    Bytes restored;
    ASSERT_EQ(decompress(payload, raw->size(), &restored), static_cast<std::int64_t>(raw->size()));
    EXPECT_TRUE(restored == *raw);
  }
}

// Blocks that start from the block before them (auto level 3 chains its blocks in pairs), and
// ways to break what they depend on: a history reaching before the start of the data, one beyond
// the format's bound, one on a method that takes none, one far shorter than the encoder reached
// into, and a damaged block before it.
class ChainedPayload : public ::testing::Test {
 protected:
  static constexpr std::size_t kBlock = 64 * 1024;
  static constexpr std::size_t kHistoryAt = 1;  // the history field follows the kind byte

  void SetUp() override {
    raw_ = make_data(DataKind::kText, 5 * kBlock, 21);
    const LZCodecOptions options{1, 0, kBlock};
    payload_ = compress(7, 3, raw_, &options);
    ASSERT_EQ(decompress(payload_, raw_.size()), static_cast<std::int64_t>(raw_.size()));
    // The first block opens a chain; the second starts from it.
    const std::vector<BlockPlacement> blocks = blocks_of(payload_, raw_.size());
    ASSERT_GE(blocks.size(), 2u);
    ASSERT_EQ(blocks[1].header.history_bytes, kBlock) << "a block with history";
    first_coded_ = blocks[0].coded_offset;
    second_ = header_offset(blocks[1]);
  }

  Bytes with_history(std::uint32_t history) const {
    Bytes changed = payload_;
    lzcodec::store_u32(&changed[second_ + kHistoryAt], history);
    return changed;
  }

  Bytes raw_;
  Bytes payload_;
  std::size_t first_coded_ = 0;
  std::size_t second_ = 0;
};

TEST_F(ChainedPayload, EveryBrokenDependencyFailsWithZero) {
  Bytes on_lz4 = payload_;
  on_lz4[second_] = static_cast<std::byte>((static_cast<std::uint8_t>(on_lz4[second_]) & ~0x1F) |
                                           static_cast<std::uint8_t>(Method::kLz4));
  Bytes damaged_before = payload_;
  damaged_before[first_coded_ + 10] ^= std::byte{0x08};
  struct Damage {
    const char* what;
    Bytes payload;
  };
  const Damage damages[] = {
      {"history reaching before the start", with_history(kBlock + 1)},
      {"history beyond the bound", with_history(static_cast<std::uint32_t>(lzcodec::kMaxHistoryBytes + 1))},
      {"history of zero bytes", with_history(0)},
      {"history far shorter than the encoder's", with_history(16)},
      {"history on a method that takes none", on_lz4},
      {"the block it starts from damaged", damaged_before},
  };
  for (const Damage& damage : damages) EXPECT_EQ(decompress(damage.payload, raw_.size()), 0) << damage.what;
}

// 0 is both the restored length and the failure result of the exported function for an empty
// input, so the decoder's own result shows that the format header alone restores it, and that
// the header with a byte after it, or no header at all, does not.
TEST(EmptyInput, RestoresFromTheFormatHeaderAlone) {
  const Bytes payload = compress(7, 9, Bytes());
  ASSERT_EQ(payload.size(), lzcodec::kPayloadHeaderBytes);
  const LZCodecOptions options{};
  EXPECT_EQ(lzcodec::decompress_payload(payload, {}, options), lzcodec::Status::kOk);
  Bytes longer = payload;
  longer.push_back(std::byte{0});
  EXPECT_EQ(lzcodec::decompress_payload(longer, {}, options), lzcodec::Status::kCorrupt);
  EXPECT_EQ(lzcodec::decompress_payload(Bytes{}, {}, options), lzcodec::Status::kCorrupt);
}

// Blocks laid out by hand: each restores raw[offset, offset + size) with `method`, starting from
// `history` bytes before it; a block that its method does not shrink is stored.
struct HandBlock {
  Method method;
  std::size_t offset;
  std::size_t size;
  std::size_t history;
};

void append_block(Bytes& payload, const lzcodec::BlockHeader& header, const Bytes& coded) {
  std::byte encoded[32];
  const std::size_t length = lzcodec::write_block_header(header, encoded);
  payload.insert(payload.end(), encoded, encoded + length);
  payload.insert(payload.end(), coded.begin(), coded.end());
}

// The block's header and coded bytes; `coded` empty when the method did not shrink it.
lzcodec::BlockHeader code_block(const Bytes& raw, const HandBlock& block, bool final, Bytes& coded) {
  const lzcodec::InBytes input(&raw[block.offset], block.size);
  const lzcodec::InBytes history(&raw[block.offset - block.history], block.history);
  coded.assign(block.size - 1, std::byte{0});
  std::size_t written = 0;
  const lzcodec::Status status = block.method == Method::kZstd
                                     ? lzcodec::zstd_encode(input, history, {1, false}, coded, written)
                                     : lzcodec::lzma_encode(input, history, {6, false, 0}, {}, coded, written);
  lzcodec::BlockHeader header;
  header.final = final;
  header.raw_size = static_cast<std::uint32_t>(block.size);
  header.checksum = lzcodec::checksum_of(input.data(), input.size(), block.offset);
  if (status == lzcodec::Status::kOk) {
    header.method = block.method;
    header.history_bytes = static_cast<std::uint32_t>(block.history);
    coded.resize(written);
  } else {
    coded.assign(input.begin(), input.end());
  }
  header.coded_size = static_cast<std::uint32_t>(coded.size());
  return header;
}

Bytes code_by_hand(const Bytes& raw, const std::vector<HandBlock>& blocks) {
  Bytes payload = bytes_of({lzcodec::kFormatTag, lzcodec::kFormatVersion});
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Bytes coded;
    const lzcodec::BlockHeader header = code_block(raw, blocks[i], i + 1 == blocks.size(), coded);
    append_block(payload, header, coded);
  }
  return payload;
}

// A chain of tiny blocks, each starting from the data before it, for every method that takes
// history: up to the bound (four times a block's own size) they restore; the decoder's work on
// them grows with what they restore.
TEST(HistoryChain, TinyBlocksWithinTheBoundRestore) {
  constexpr std::size_t kBlock = 64;
  constexpr std::size_t kBlocks = 2000;
  const Bytes raw = make_data(DataKind::kText, kBlock * kBlocks, 5);
  for (const Method method : {Method::kZstd, Method::kLzma}) {
    std::vector<HandBlock> blocks;
    std::size_t with_history = 0;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks.push_back({method, i * kBlock, kBlock, std::min(i * kBlock, lzcodec::kMaxHistoryPerRawByte * kBlock)});
    }
    const Bytes payload = code_by_hand(raw, blocks);
    for (lzcodec::PayloadReader reader(payload, raw.size());;) {
      lzcodec::BlockPlacement block;
      if (!reader.next(block)) break;
      if (block.header.history_bytes > 0) ++with_history;
    }
    EXPECT_GT(with_history, kBlocks / 2) << "most blocks are coded from their history";
    Bytes restored;
    ASSERT_EQ(decompress(payload, raw.size(), &restored), static_cast<std::int64_t>(raw.size()));
    EXPECT_TRUE(restored == raw);
  }
}

// One large block, then a chain of 64-byte blocks each naming all of it as history: an LZ decoder
// would take in the whole history for every tiny block, hours of work for a file of a megabyte.
// A history beyond four times the block is refused while the headers are read, before any block
// is decoded. The tiny blocks restore zeros after zeros, so one coding of them serves them all.
TEST(HistoryChain, TinyBlocksNamingAHugeHistoryAreRefusedAtOnce) {
  constexpr std::size_t kHistory = 64u << 20;
  constexpr std::size_t kTiny = 64;
  constexpr std::size_t kTinyBlocks = 200;
  const Bytes raw(kHistory + kTiny * kTinyBlocks);
  for (const Method method : {Method::kZstd, Method::kLzma}) {
    for (const std::size_t history : {kHistory, lzcodec::kMaxHistoryPerRawByte * kTiny}) {
      Bytes payload = bytes_of({lzcodec::kFormatTag, lzcodec::kFormatVersion});
      Bytes coded;
      append_block(payload, code_block(raw, {Method::kZstd, 0, kHistory, 0}, false, coded), coded);
      lzcodec::BlockHeader header = code_block(raw, {method, kHistory, kTiny, history}, false, coded);
      ASSERT_EQ(header.method, method);
      for (std::size_t i = 0; i < kTinyBlocks; ++i) {
        header.final = i + 1 == kTinyBlocks;
        header.checksum = lzcodec::checksum_of(&raw[kHistory], kTiny, kHistory + i * kTiny);
        append_block(payload, header, coded);
      }
      const auto start = std::chrono::steady_clock::now();
      const std::int64_t expected = history == kHistory ? 0 : static_cast<std::int64_t>(raw.size());
      EXPECT_EQ(decompress(payload, raw.size()), expected) << "history of " << history << " bytes";
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
  }
}

// A payload of many tiny stored blocks restores like any other: reading its headers takes no
// memory per block.
TEST(ManyBlocks, TinyStoredBlocksRestore) {
  constexpr std::size_t kBlocks = 100000;
  const Bytes raw = make_data(DataKind::kRandom, kBlocks, 8);
  Bytes payload = bytes_of({lzcodec::kFormatTag, lzcodec::kFormatVersion});
  for (std::size_t i = 0; i < kBlocks; ++i) {
    lzcodec::BlockHeader header;
    header.final = i + 1 == kBlocks;
    header.raw_size = header.coded_size = 1;
    header.checksum = lzcodec::checksum_of(&raw[i], 1, i);
    std::byte encoded[16];
    const std::size_t length = lzcodec::write_block_header(header, encoded);
    payload.insert(payload.end(), encoded, encoded + length);
    payload.push_back(raw[i]);
  }
  Bytes restored;
  ASSERT_EQ(decompress(payload, raw.size(), &restored), static_cast<std::int64_t>(raw.size()));
  EXPECT_TRUE(restored == raw);
}

// Small blocks coded with a built-in dictionary (method 11): a bare zstd block after a parameter
// naming the dictionary.
const std::string kSettings =
    "# Settings for the example service; see example.conf(5).\n[service]\nname = example\n"
    "listen = 127.0.0.1:8080\nlog_level = info\nuser = nobody\n\n[storage]\npath = /var/lib/example\n"
    "max_size = 10G\n";
constexpr std::uint8_t kCompactDictionaryBlock = 0xC0 | static_cast<std::uint8_t>(Method::kZstdDictionary);

Bytes bytes_of(const std::string& text) {
  return Bytes(reinterpret_cast<const std::byte*>(text.data()), reinterpret_cast<const std::byte*>(text.data()) + text.size());
}

// Stored files depend on the dictionary's exact bytes: any change to them must be a new dictionary
// under a new identifier (codec/dictionaries/README.md), never an edit of this one.
TEST(BuiltInDictionary, BytesNeverChange) {
  const lzcodec::InBytes text = lzcodec::builtin_dictionary(lzcodec::kTextDictionaryId);
  ASSERT_EQ(text.size(), 262144u);
  EXPECT_EQ(XXH3_64bits(text.data(), text.size()), 0x385dc0e3e6fc8b77ull);
  for (const int unknown : {0, 2, 255}) EXPECT_TRUE(lzcodec::builtin_dictionary(static_cast<std::uint8_t>(unknown)).empty());
}

// A payload the library wrote for kSettings with the text dictionary restores as it always did.
TEST(DictionaryBlock, PayloadWrittenBeforeStillRestores) {
  const Bytes written = bytes_of({
      0xCB, 0x01, 0xD2, 0x37, 0x5B, 0xBE, 0x73, 0x81, 0x04, 0x36, 0xC6, 0x07, 0x7E, 0x48, 0xD5, 0x72,
      0x51, 0xAB, 0x92, 0xB2, 0x76, 0x9F, 0x16, 0x14, 0x4A, 0x3D, 0x26, 0x1A, 0xFC, 0x62, 0xEB, 0x5D,
      0x79, 0x17, 0xF1, 0x59, 0x70, 0xFC, 0x9A, 0x81, 0xE0, 0xB9, 0x67, 0xAC, 0xA6, 0xCD, 0xB3, 0x82,
      0xF7, 0xD0, 0x4D, 0x84, 0x4B, 0x8A, 0x3A, 0x8A, 0x09, 0xB3, 0x35, 0xA3, 0xD0, 0xEE, 0x44, 0x0A,
      0x80, 0x54, 0x2D, 0x93, 0x45, 0xEC, 0x69, 0xD4, 0xCC, 0xC2, 0x00, 0x30, 0x5D, 0x37, 0x85, 0x88,
      0x9B, 0xCC, 0x90, 0x8F, 0xC4, 0xC4, 0x2F, 0x45, 0x7E, 0xAC, 0xE2, 0x89, 0x28, 0x39, 0x87, 0xC1,
      0xDC, 0xA3, 0x20, 0x25, 0xC0, 0xBE, 0x76
  });
  Bytes restored;
  ASSERT_EQ(decompress(written, kSettings.size(), &restored), static_cast<std::int64_t>(kSettings.size()));
  EXPECT_TRUE(restored == bytes_of(kSettings));
}

// Auto at its fastest levels that use zstd and at its default, and zstd at its fastest and its
// strongest, code a small settings file with the dictionary: the compact header, the parameter
// and a bare zstd block.
TEST(DictionaryBlock, SmallTextIsCodedWithTheTextDictionary) {
  const Bytes raw = bytes_of(kSettings);
  const std::pair<int, int> settings[] = {{7, 2}, {7, 9}, {2, 0}, {2, 9}};
  for (const auto& [codec, level] : settings) {
    const Bytes payload = compress(codec, level, raw);
    ASSERT_GT(payload.size(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(payload[0]), kCompactDictionaryBlock) << codec << "/" << level;
    EXPECT_EQ(static_cast<std::uint8_t>(payload[1]), lzcodec::kTextDictionaryId) << codec << "/" << level;
    Bytes restored;
    ASSERT_EQ(decompress(payload, raw.size(), &restored), static_cast<std::int64_t>(raw.size()));
    EXPECT_TRUE(restored == raw);
  }
}

// A dictionary the decoder lacks, a block larger than a zstd block, and any flipped bit: refused,
// never restored wrongly.
TEST(DictionaryBlock, UnknownDictionaryOversizedBlockAndDamageFail) {
  const Bytes raw = bytes_of(kSettings);
  const Bytes payload = compress(7, 9, raw);
  ASSERT_EQ(static_cast<std::uint8_t>(payload[0]), kCompactDictionaryBlock);
  for (const int unknown : {0, 2, 255}) {
    Bytes other = payload;
    other[1] = static_cast<std::byte>(unknown);
    EXPECT_EQ(decompress(other, raw.size()), 0) << "dictionary " << unknown;
  }
  for (std::size_t at = 0; at < payload.size(); ++at) {
    for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}}) {
      Bytes damaged = payload;
      damaged[at] ^= flip;
      EXPECT_EQ(decompress(damaged, raw.size()), 0) << "byte " << at;
    }
  }

  // The largest block a dictionary codes is one zstd block; one byte more is refused before any
  // decoding, whatever follows.
  const Bytes largest = make_data(DataKind::kText, lzcodec::kMaxDictionaryBlockBytes, 5);
  const Bytes coded = compress(2, 0, largest);
  ASSERT_EQ(static_cast<std::uint8_t>(coded[0]), kCompactDictionaryBlock);
  ASSERT_EQ(decompress(coded, largest.size()), static_cast<std::int64_t>(largest.size()));
  Bytes one_more = largest;
  one_more.push_back(std::byte{'\n'});
  EXPECT_NE(static_cast<std::uint8_t>(compress(2, 0, one_more)[0]), kCompactDictionaryBlock);
  EXPECT_EQ(decompress(coded, largest.size() + 1), 0);
}

// x86 branch conversion before zstd (method 12) or brotli (method 13), which no codec picks by
// itself yet: blocks coded through the encoder's dispatch, restored through the exported function.
class X86Method : public ::testing::TestWithParam<Method> {};

constexpr std::size_t kOneBlock = lzcodec::kMaxBlockBytes;

Bytes code_ending_in(std::size_t bytes, const Bytes& tail) {
  Bytes raw = make_data(DataKind::kCode, bytes, 31);
  raw.insert(raw.end(), tail.begin(), tail.end());
  return raw;
}

// Blocks from 64 bytes to 1 MiB at the fastest, a middle and the strongest level, whose last bytes
// hold a call or jump converted or left as it is; and blocks cut through instructions, each
// converted from its own first byte.
TEST_P(X86Method, RoundTrips) {
  struct Case {
    const char* what;
    Bytes raw;
    int level;
    std::size_t block_bytes;
  };
  Bytes call_and_zeros = bytes_of({0xE8, 0x10, 0x00, 0x00, 0x00});
  call_and_zeros.resize(64);
  const Case cases[] = {
      {"a call and zeros", call_and_zeros, 9, kOneBlock},
      {"small code", make_data(DataKind::kCode, 5000, 32), 9, kOneBlock},
      {"small code at the fastest level", make_data(DataKind::kCode, 5000, 32), 0, kOneBlock},
      {"a jump in the last five bytes", code_ending_in(4000, bytes_of({0xE9, 0x10, 0x00, 0x00, 0x00})), 5, kOneBlock},
      {"a call cut short by the end", code_ending_in(4000, bytes_of({0xE8, 0x10, 0x00, 0x00})), 5, kOneBlock},
      {"calls' opcodes to the end", code_ending_in(4000, Bytes(7, std::byte{0xE8})), 5, kOneBlock},
      {"3 MiB of code in blocks of 1 MiB", make_data(DataKind::kCode, (3 << 20) + 100000, 33), 5, 1 << 20},
  };
  for (const Case& test : cases) {
    const Bytes payload = payload_coded_with({GetParam(), test.level, {}}, test.raw, test.block_bytes);
    ASSERT_FALSE(payload.empty()) << test.what;
    Bytes restored;
    ASSERT_EQ(decompress(payload, test.raw.size(), &restored), static_cast<std::int64_t>(test.raw.size())) << test.what;
    EXPECT_TRUE(restored == test.raw) << test.what;
  }
}

// Stored files depend on where the conversion starts: at address 0 in every block, whatever its
// offset in the raw data. A later block's content, read by its coder alone, is that block
// converted on its own.
TEST_P(X86Method, EachBlockIsConvertedFromItsOwnFirstByte) {
  constexpr std::size_t kBlock = 100000;
  const Bytes raw = make_data(DataKind::kCode, 2 * kBlock, 37);
  const Bytes payload = payload_coded_with({GetParam(), 5, {}}, raw, kBlock);
  const std::vector<BlockPlacement> blocks = blocks_of(payload, raw.size());
  ASSERT_EQ(blocks.size(), 2u);
  const lzcodec::InBytes coded(&payload[blocks[1].coded_offset], blocks[1].header.coded_size);
  Bytes content(kBlock);
  const lzcodec::Status status = GetParam() == Method::kZstdX86 ? lzcodec::zstd_decode(coded, {}, content)
                                                                : lzcodec::brotli_decode(coded, content);
  ASSERT_EQ(status, lzcodec::Status::kOk);
  Bytes converted;
  ASSERT_EQ(lzcodec::x86_branches_to_absolute(lzcodec::InBytes(&raw[kBlock], kBlock), converted), lzcodec::Status::kOk);
  EXPECT_TRUE(content == converted);
}

// What the conversion is for: the same coder at the same level codes x86 code smaller after it.
// An encoder that skipped it would pass every round trip.
TEST_P(X86Method, CodesCodeSmallerThanItsCoderAlone) {
  const Bytes raw = make_data(DataKind::kCode, 1 << 20, 34);
  const Method coder_alone = GetParam() == Method::kZstdX86 ? Method::kZstd : Method::kBrotli;
  const std::size_t converted = payload_coded_with({GetParam(), 5, {}}, raw, kOneBlock).size();
  const std::size_t alone = payload_coded_with({coder_alone, 5, {}}, raw, kOneBlock).size();
  ASSERT_GT(converted, 0u);
  EXPECT_LT(converted, alone * 9 / 10);
}

// Damage fails, or restores the very bytes that were coded where zstd ignores the bit it hit (its
// frames have such bits, method 2's as well): never other bytes, never a crash.
TEST_P(X86Method, DamagedBlocksFailOrRestoreTheSameBytes) {
  const Bytes raw = make_data(DataKind::kCode, 50000, 35);
  const Bytes payload = payload_coded_with({GetParam(), 5, {}}, raw, kOneBlock);
  ASSERT_FALSE(payload.empty());
  std::size_t tried = 0;
  std::size_t failed = 0;
  for (std::size_t offset = 0; offset < payload.size(); offset += payload.size() / 97 + 1) {
    for (const std::byte flip : {std::byte{0x01}, std::byte{0x80}, std::byte{0xFF}}) {
      Bytes damaged = payload;
      damaged[offset] ^= flip;
      Bytes restored;
      const std::int64_t result = decompress(damaged, raw.size(), &restored);
      ++tried;
      failed += result == 0 ? 1 : 0;
      EXPECT_TRUE(result == 0 || restored == raw) << "offset " << offset;
    }
  }
  EXPECT_GT(failed, tried * 9 / 10);
}

// Sizes that disagree with the coded bytes, and a history on methods that take none.
TEST_P(X86Method, SizesOtherThanCodedAreRefused) {
  const Bytes raw = make_data(DataKind::kCode, 150000, 36);
  const Bytes payload = payload_coded_with({GetParam(), 5, {}}, raw, 100000);
  const std::vector<BlockPlacement> blocks = blocks_of(payload, raw.size());
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(decompress(payload, raw.size()), static_cast<std::int64_t>(raw.size()));
  const auto with_first_block = [&](std::int64_t raw_change, std::int64_t coded_change) {
    lzcodec::BlockHeader header = blocks[0].header;
    header.raw_size = static_cast<std::uint32_t>(header.raw_size + raw_change);
    header.coded_size = static_cast<std::uint32_t>(header.coded_size + coded_change);
    Bytes changed = payload;
    lzcodec::write_block_header(header, &changed[header_offset(blocks[0])]);
    return changed;
  };
  // The final block, as starting from the first one's 100,000 bytes: within the format's bounds.
  Bytes with_history = payload;
  const std::size_t final_kind = header_offset(blocks[1]);
  with_history[final_kind] |= std::byte{0x20};
  const Bytes history_field = bytes_of({0xA0, 0x86, 0x01, 0x00});
  with_history.insert(with_history.begin() + static_cast<std::ptrdiff_t>(final_kind + 1), history_field.begin(),
                      history_field.end());
  struct Damage {
    const char* what;
    Bytes payload;
    std::int64_t raw_length_change;
  };
  const Damage damages[] = {
      {"raw length one larger", payload, 1},
      {"raw length one smaller", payload, -1},
      {"first block's raw size one larger", with_first_block(1, 0), 0},
      {"first block's raw size one smaller", with_first_block(-1, 0), 0},
      {"first block's coded size one larger", with_first_block(0, 1), 0},
      {"first block's coded size one smaller", with_first_block(0, -1), 0},
      {"a history", with_history, 0},
  };
  for (const Damage& damage : damages) {
    EXPECT_EQ(decompress(damage.payload, raw.size() + static_cast<std::size_t>(damage.raw_length_change)), 0)
        << damage.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, X86Method, ::testing::Values(Method::kZstdX86, Method::kBrotliX86),
                         [](const ::testing::TestParamInfo<Method>& method) {
                           return std::string(method.param == Method::kZstdX86 ? "zstd_x86" : "brotli_x86");
                         });

// Blocks coded with one of our zpaq models (method 14): its identifier, then the arithmetic-coded
// data of one segment.
constexpr std::uint8_t kCompactZpaqBlock = 0xC0 | static_cast<std::uint8_t>(Method::kZpaq);

// A payload the library wrote for kSettings with the text model restores as it always did: the
// decoder compiles the model again from its identifier, so a model changed under it fails here.
TEST(ZpaqBlock, PayloadWrittenBeforeStillRestores) {
  const Bytes written = bytes_of({
      0xCE, 0x00, 0xD2, 0x37, 0x5B, 0xBE, 0xFF, 0x5B, 0x47, 0x0C, 0x52, 0x55, 0x2E, 0x80, 0xA7, 0xFE,
      0xBD, 0x90, 0xD2, 0xDD, 0xC9, 0x88, 0xA4, 0xEE, 0x7F, 0x4F, 0xE3, 0xFC, 0x04, 0x5F, 0x92, 0x19,
      0xC3, 0xB8, 0x9D, 0xEF, 0xA0, 0x0F, 0x56, 0x31, 0x77, 0x23, 0x1F, 0xDF, 0x43, 0x6B, 0xAD, 0x5E,
      0x2A, 0x79, 0x65, 0xEF, 0xB3, 0x15, 0x23, 0x96, 0x32, 0x9F, 0xAF, 0xBC, 0x2C, 0x10, 0xA9, 0x44,
      0xEA, 0xF3, 0x8C, 0xE1, 0xB2, 0x90, 0x53, 0x18, 0xE5, 0x3C, 0x5D, 0x78, 0x8D, 0xF7, 0xB8, 0xDE,
      0x27, 0xE5, 0x84, 0xEF, 0x38, 0xB0, 0x14, 0x07, 0xFF, 0xB8, 0x56, 0x09, 0xFE, 0x88, 0x9F, 0x22,
      0x82, 0x5B, 0xF2, 0x59, 0xC1, 0x85, 0x7E, 0x6A, 0x0F, 0x7C, 0x4A, 0xAF, 0xAD, 0x50, 0xE0, 0x6A,
      0x73, 0xB7, 0x89, 0x7D, 0xEE, 0x41, 0x73, 0x06, 0xFA, 0xF7, 0xC0, 0xE6, 0x36, 0xF7, 0x4D, 0x93,
      0x04, 0xEE, 0xD1, 0x8B, 0x4A, 0xF2, 0xC1, 0x2B, 0x90,
  });
  Bytes restored;
  ASSERT_EQ(decompress(written, kSettings.size(), &restored), static_cast<std::int64_t>(kSettings.size()));
  EXPECT_TRUE(restored == bytes_of(kSettings));
}

// Each model a small block may have restores code and text, in blocks of the smallest size a zpaq
// block but the last may have; the x86 model is the binary one after the conversion, which codes
// code smaller.
TEST(ZpaqBlock, ModelsRoundTripAndTheX86ModelConverts) {
  const Bytes code = make_data(DataKind::kCode, 80000, 37);
  const Bytes text = make_data(DataKind::kText, 70000, 38);
  for (const std::uint8_t model : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{4}, std::uint8_t{6}}) {
    for (const Bytes* raw : {&code, &text}) {
      const Bytes payload = payload_coded_with({Method::kZpaq, 0, {model, 0}}, *raw, lzcodec::kMinBlockBytes);
      ASSERT_FALSE(payload.empty()) << "model " << int{model};
      Bytes restored;
      ASSERT_EQ(decompress(payload, raw->size(), &restored), static_cast<std::int64_t>(raw->size()));
      EXPECT_TRUE(restored == *raw) << "model " << int{model};
    }
  }
  const std::size_t converted = payload_coded_with({Method::kZpaq, 0, {4, 0}}, code, kOneBlock).size();
  const std::size_t binary = payload_coded_with({Method::kZpaq, 0, {2, 0}}, code, kOneBlock).size();
  EXPECT_LT(converted, binary * 19 / 20);
}

// Every flipped bit of a small block is refused or restores the very bytes coded; refused are an
// identifier that names no model, a strong model's identifier on a block too small for its
// tables, bytes after the block, and a block smaller than 64 KiB that is not the last.
TEST(ZpaqBlock, DamagedUnknownAndOversizedAreRefused) {
  const Bytes raw = bytes_of(std::string("name = example\nuser = nobody\nname = example\nuser = nobody\n"));
  const Bytes payload = payload_coded_with({Method::kZpaq, 0, {0, 0}}, raw, kOneBlock);
  ASSERT_FALSE(payload.empty());
  ASSERT_EQ(static_cast<std::uint8_t>(payload[0]), kCompactZpaqBlock);
  for (std::size_t at = 0; at < payload.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = payload;
      damaged[at] ^= static_cast<std::byte>(1 << bit);
      Bytes restored;
      const std::int64_t result = decompress(damaged, raw.size(), &restored);
      EXPECT_TRUE(result == 0 || restored == raw) << "byte " << at << " bit " << bit;
    }
  }
  for (const int model : {1, 3, 5, 6, 255}) {
    Bytes other = payload;
    other[1] = static_cast<std::byte>(model);
    EXPECT_EQ(decompress(other, raw.size()), 0) << "model " << model;
  }
  Bytes longer = payload;
  longer.push_back(std::byte{0});
  EXPECT_EQ(decompress(longer, raw.size()), 0);

  const Bytes text = make_data(DataKind::kText, 50000, 39);
  const Bytes small_blocks = payload_coded_with({Method::kZpaq, 0, {0, 0}}, text, 30000);
  ASSERT_FALSE(small_blocks.empty());
  EXPECT_EQ(decompress(small_blocks, text.size()), 0);
}

}  // namespace
