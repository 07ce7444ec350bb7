// The adapter over libzpaq: round trips through fenced buffers with each model, an encoder that
// must stop at the end of the space it is given, the models' memory as docs/format.md states it,
// and the streams a decoder must refuse: one that asks for post-processing, one with bytes after
// its end or missing, and a model whose tables its block is too small for.
#include <gtest/gtest.h>
#include <zpaq/libzpaq.h>

#include <cstddef>
#include <vector>

#include "backend.h"
#include "support/guarded_buffer.h"
#include "support/test_data.h"
#include "zpaq_models.h"

namespace {

using lzcodec::Status;
using lzcodec::ZpaqModel;
using lzpack::test::DataKind;
using lzpack::test::GuardedBuffer;
using lzpack::test::make_data;
using Bytes = std::vector<std::byte>;

Bytes encode(const Bytes& raw, ZpaqModel model) {
  Bytes coded(raw.size() + raw.size() / 4 + 64);
  std::size_t written = 0;
  if (lzcodec::zpaq_encode(raw, model, coded, written) != Status::kOk) return {};
  coded.resize(written);
  return coded;
}

// Decodes from a buffer of exactly the coded bytes into one of exactly `raw_bytes`, both fenced.
Status decode_guarded(const Bytes& coded, ZpaqModel model, std::size_t raw_bytes, Bytes* restored = nullptr) {
  GuardedBuffer input(coded.size());
  input.fill(coded.data(), coded.size());
  GuardedBuffer output(raw_bytes);
  const Status status = lzcodec::zpaq_decode({input.data(), input.size()}, model, {output.data(), output.size()});
  if (restored != nullptr) restored->assign(output.data(), output.data() + output.size());
  return status;
}

class ByteWriter : public libzpaq::Writer {
 public:
  void put(int c) override { bytes.push_back(static_cast<std::byte>(c)); }
  Bytes bytes;
};

// Codes a segment's data as libzpaq's own archiver would, `leading` first (0, or a post-processing
// program's announcement and bytes), without the four zero bytes that end a segment.
Bytes encode_segment(const std::vector<int>& leading, const Bytes& raw) {
  libzpaq::ZPAQL hcomp;
  libzpaq::ZPAQL pcomp;
  lzcodec::ZpaqModelText text = lzcodec::zpaq_model_text(ZpaqModel::kText);
  libzpaq::Compiler(text.config, text.args.data(), hcomp, pcomp, nullptr);
  ByteWriter writer;
  libzpaq::Encoder encoder(hcomp);
  encoder.out = &writer;
  encoder.init();
  for (const int c : leading) encoder.compress(c);
  for (const std::byte c : raw) encoder.compress(std::to_integer<int>(c));
  encoder.compress(-1);
  return writer.bytes;
}

TEST(Zpaq, EachNormalModelRoundTripsThroughFencedBuffers) {
  for (const ZpaqModel model : {ZpaqModel::kText, ZpaqModel::kBinary, ZpaqModel::kCode}) {
    for (const DataKind kind : {DataKind::kText, DataKind::kRandom}) {
      for (const std::size_t size : {std::size_t{1}, std::size_t{70000}}) {
        const Bytes raw = make_data(kind, size, 41);
        GuardedBuffer input(raw.size());
        input.fill(raw.data(), raw.size());
        GuardedBuffer coded(raw.size() + raw.size() / 4 + 64);
        std::size_t written = 0;
        ASSERT_EQ(lzcodec::zpaq_encode({input.data(), input.size()}, model, {coded.data(), coded.size()}, written),
                  Status::kOk);
        Bytes restored;
        ASSERT_EQ(decode_guarded(Bytes(coded.data(), coded.data() + written), model, raw.size(), &restored),
                  Status::kOk);
        EXPECT_TRUE(restored == raw) << lzpack::test::name_of(kind) << " " << size;
      }
    }
  }
}

// The encoder writes nothing past the space it is given, and says the block does not fit.
TEST(Zpaq, EncoderStopsAtTheEndOfItsSpace) {
  const Bytes raw = make_data(DataKind::kRandom, 5000, 42);
  GuardedBuffer coded(1000);
  std::size_t written = 0;
  EXPECT_EQ(lzcodec::zpaq_encode(raw, ZpaqModel::kBinary, {coded.data(), coded.size()}, written), Status::kDoesNotFit);
}

// A long run codes far smaller than a block may claim per coded byte: the encoder leaves it to
// other coders, and the decoder refuses such a claim before it decodes anything.
TEST(Zpaq, ClaimsBeyondTheBytesPerCodedByteAreRefused) {
  const Bytes zeros = make_data(DataKind::kZeros, 70000, 45);
  Bytes coded(zeros.size());
  std::size_t written = 0;
  EXPECT_EQ(lzcodec::zpaq_encode(zeros, ZpaqModel::kBinary, coded, written), Status::kDoesNotFit);
  const Bytes short_run = make_data(DataKind::kZeros, 2000, 45);
  const Bytes plain = encode(short_run, ZpaqModel::kBinary);
  ASSERT_FALSE(plain.empty());
  ASSERT_EQ(decode_guarded(plain, ZpaqModel::kBinary, short_run.size()), Status::kOk);
  EXPECT_EQ(decode_guarded(plain, ZpaqModel::kBinary, lzcodec::kZpaqMaxRawPerCodedByte * plain.size() + 1),
            Status::kCorrupt);
}

// A model is only ever added, never changed: its tables' size is part of what a stored block
// names, and the format's description gives it.
TEST(Zpaq, ModelsTakeTheMemoryTheFormatStates) {
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kText), 346392295u);
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kTextStrong), 681936615u);
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kBinary), 291864295u);
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kBinaryStrong), 572882663u);
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kCode), 242105511u);
  EXPECT_EQ(lzcodec::zpaq_model_memory(ZpaqModel::kCodeStrong), 472792231u);
}

// What the decoder must refuse, each beside the same stream made right, which restores.
TEST(Zpaq, StreamsOtherThanOursAreRefused) {
  const Bytes raw = make_data(DataKind::kText, 3000, 43);
  const Bytes plain = encode_segment({0}, raw);
  ASSERT_EQ(plain, encode(raw, ZpaqModel::kText));
  ASSERT_EQ(decode_guarded(plain, ZpaqModel::kText, raw.size()), Status::kOk);

  // A post-processing program of one instruction (HALT), as a segment's first bytes announce one.
  EXPECT_EQ(decode_guarded(encode_segment({1, 1, 0, 56}, raw), ZpaqModel::kText, raw.size()), Status::kCorrupt);
  EXPECT_EQ(decode_guarded(encode_segment({1}, raw), ZpaqModel::kText, raw.size()), Status::kCorrupt);

  Bytes longer = plain;
  longer.push_back(std::byte{0});
  EXPECT_EQ(decode_guarded(longer, ZpaqModel::kText, raw.size()), Status::kCorrupt);
  const Bytes shorter(plain.begin(), plain.end() - 1);
  EXPECT_EQ(decode_guarded(shorter, ZpaqModel::kText, raw.size()), Status::kCorrupt);
  // The segment's end zeros, which the block leaves out, are not taken as coded bytes either.
  Bytes with_end_zeros = plain;
  with_end_zeros.insert(with_end_zeros.end(), 4, std::byte{0});
  EXPECT_EQ(decode_guarded(with_end_zeros, ZpaqModel::kText, raw.size()), Status::kCorrupt);
  // A raw size other than the coded one: the end comes early, or late.
  EXPECT_EQ(decode_guarded(plain, ZpaqModel::kText, raw.size() + 1), Status::kCorrupt);
  EXPECT_EQ(decode_guarded(plain, ZpaqModel::kText, raw.size() - 1), Status::kCorrupt);
  // Another model than the one that coded it.
  EXPECT_EQ(decode_guarded(plain, ZpaqModel::kBinary, raw.size()), Status::kCorrupt);
}

// A strong model's tables are refused for a block too small to fill them before they exist; the
// normal models' fit any block, and so do the strong code model's, which stay under the floor
// (only the encoder's choice keeps them from a small block). The encoder still codes a refused
// one, for trials on a large block's sample.
TEST(Zpaq, StrongModelsNeedALargeBlock) {
  for (const ZpaqModel model : {ZpaqModel::kTextStrong, ZpaqModel::kBinaryStrong}) {
    EXPECT_GT(lzcodec::zpaq_model_memory(model), lzcodec::zpaq_memory_limit(8u << 20));
    EXPECT_LE(lzcodec::zpaq_model_memory(model), lzcodec::zpaq_memory_limit(16u << 20));
  }
  for (const ZpaqModel model : {ZpaqModel::kText, ZpaqModel::kBinary, ZpaqModel::kCode, ZpaqModel::kCodeStrong}) {
    EXPECT_LE(lzcodec::zpaq_model_memory(model), lzcodec::zpaq_memory_limit(1));
  }
  const Bytes raw = make_data(DataKind::kText, 3000, 44);
  const Bytes strong = encode(raw, ZpaqModel::kTextStrong);
  ASSERT_FALSE(strong.empty());
  EXPECT_EQ(decode_guarded(strong, ZpaqModel::kTextStrong, raw.size()), Status::kCorrupt);
}

}  // namespace
