// Method 16: blocks whose JPEG images are kept as the JPEG XL files that libjxl rebuilds them from,
// beside deflate streams kept inflated. JPEG files whole and cut short, among other data; damaged
// and hostile records and JPEG XL files; and max's plan, which never cuts an image file apart.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "auto_policy.h"
#include "backend.h"
#include "block_planner.h"
#include "deflate_stream_finder.h"
#include "deflate_stream_rebuilder.h"
#include "deflate_streams.h"
#include "format.h"
#include "little_endian.h"
#include "support/deflate_streams.h"
#include "support/jpeg_images.h"
#include "support/kept_records.h"
#include "support/library_calls.h"
#include "support/method_payload.h"
#include "support/payload_blocks.h"
#include "support/test_data.h"

namespace {

using lzcodec::Method;
using lzcodec::StreamKind;
using lzcodec::StreamsSought;
using lzpack::test::DataKind;
using lzpack::test::joined;
using lzpack::test::make_data;
using lzpack::test::payload_coded_with;
using Bytes = std::vector<std::byte>;

const Bytes kBaseline = lzpack::test::baseline_jpeg();
const Bytes kProgressive = lzpack::test::progressive_jpeg();
const Bytes kFiller = make_data(DataKind::kRandom, 3000, 31);

const lzcodec::Candidate kRecodedOverLzma{Method::kRecoded, 6, lzcodec::inflated_parameters(Method::kLzma, 0)};
const lzcodec::Candidate kInflatedOverLzma{Method::kInflated, 6, lzcodec::inflated_parameters(Method::kLzma, 0)};

std::int64_t decompress(const Bytes& payload, std::size_t raw_length, Bytes* restored = nullptr) {
  return lzpack::test::decompress_guarded(payload, raw_length, restored);
}

Bytes first(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

struct ImageCase {
  const char* what;
  Bytes block;
  std::size_t jpeg_kept;
  std::size_t deflate_kept;
};

std::vector<ImageCase> image_cases() {
  const Bytes text = make_data(DataKind::kText, 40000, 32);
  Bytes no_end = kBaseline;
  no_end.resize(no_end.size() - 2);  // its end of image marker gone
  const Bytes fake_start = {std::byte{0xFF}, std::byte{0xD8}, std::byte{0xFF},
                            std::byte{0xE0}, std::byte{0x00}, std::byte{0x10}};
  return {
      {"baseline", joined({kFiller, kBaseline, kFiller}), 1, 0},
      {"progressive", joined({kFiller, kProgressive, kFiller}), 1, 0},
      {"the whole block", kProgressive, 1, 0},
      {"two images and a gzip member",
       joined({kBaseline, kFiller, lzpack::test::gzip_member_named(text, "t"), kProgressive}), 2, 1},
      {"cut short", joined({kFiller, first(kBaseline, kBaseline.size() / 2), kFiller}), 0, 0},
      {"without its end", joined({kFiller, no_end, kFiller}), 0, 0},
      {"a start of image and nothing more", joined({kFiller, fake_start, kFiller}), 0, 0},
  };
}

TEST(RecodedMethod, KeepsJpegImagesThatComeBackExactlyAndRestoresEveryBlock) {
  for (const ImageCase& test : image_cases()) {
    lzcodec::InflatedBlock found;
    ASSERT_EQ(lzcodec::find_inflatable_streams(test.block, StreamsSought::kDeflateAndJpeg, found), lzcodec::Status::kOk)
        << test.what;
    std::size_t jpeg = 0;
    for (const lzcodec::KeptStream& stream : found.streams) jpeg += stream.kind == StreamKind::kJpeg ? 1 : 0;
    EXPECT_EQ(jpeg, test.jpeg_kept) << test.what;
    EXPECT_EQ(found.streams.size() - jpeg, test.deflate_kept) << test.what;

    // Method 15 looks for deflate streams only.
    lzcodec::InflatedBlock deflate_only;
    ASSERT_EQ(lzcodec::find_inflatable_streams(test.block, StreamsSought::kDeflate, deflate_only),
              lzcodec::Status::kOk);
    EXPECT_EQ(deflate_only.streams.size(), test.deflate_kept) << test.what;

    const Bytes payload = payload_coded_with(kRecodedOverLzma, test.block, test.block.size());
    if (found.streams.empty()) {
      EXPECT_TRUE(payload.empty()) << test.what << ": nothing kept, so left to other methods";
      continue;
    }
    ASSERT_FALSE(payload.empty()) << test.what;
    Bytes restored;
    ASSERT_EQ(decompress(payload, test.block.size(), &restored), static_cast<std::int64_t>(test.block.size()))
        << test.what;
    EXPECT_TRUE(restored == test.block) << test.what;
    const Bytes plain = payload_coded_with(kInflatedOverLzma, test.block, test.block.size());
    const Bytes lzma = payload_coded_with({Method::kLzma, 6, {}}, test.block, test.block.size());
    EXPECT_LT(payload.size(), plain.empty() ? lzma.size() : plain.size()) << test.what;
  }
}

// A payload of one block of method 16 over lzma, holding a JPEG image and a zlib stream.
class RecodedRecords : public lzpack::test::KeptRecordsTest {
 protected:
  static constexpr std::size_t kDeflated = 4, kInflated = 8, kSettings = 12, kPiece = 18;
  void SetUp() override {
    code_one_block(
        joined({kFiller, kProgressive, kFiller, lzpack::test::zlib_stream(make_data(DataKind::kText, 30000, 33), 6)}),
        kRecodedOverLzma);
  }
};

TEST_F(RecodedRecords, HostileOrDamagedRecordsFail) {
  // The compact header's first byte holds the method in its low five bits.
  Bytes as_method_15 = payload_;
  as_method_15[header_] =
      (as_method_15[header_] & std::byte{0xE0}) | std::byte{static_cast<std::uint8_t>(Method::kInflated)};
  Bytes deflate_as_jpeg = payload_;
  deflate_as_jpeg[field_at(1, kSettings)] = std::byte{0};
  deflate_as_jpeg[field_at(1, kSettings) + 1] = std::byte{0};
  Bytes jpeg_as_deflate = payload_;
  jpeg_as_deflate[field_at(0, kSettings)] = std::byte{0x86};
  const std::uint32_t jpeg_bytes = u32_at(0, kDeflated);
  struct Damage {
    const char* what;
    Bytes payload;
  };
  const Damage damages[] = {
      {"a JPEG image in a block of method 15", as_method_15},
      {"a deflate stream read as a JPEG image", deflate_as_jpeg},
      {"a JPEG image read as a deflate stream", jpeg_as_deflate},
      {"JPEG XL as large as its JPEG", with_u32(0, kInflated, jpeg_bytes)},
      {"no JPEG XL", with_u32(0, kInflated, 0)},
      {"JPEG XL one byte shorter", with_u32(0, kInflated, u32_at(0, kInflated) - 1)},
      {"JPEG one byte shorter", with_u32(0, kDeflated, jpeg_bytes - 1)},
      {"JPEG in IDAT chunks", with_u32(0, kPiece, 4096)},
  };
  for (const Damage& damage : damages) {
    EXPECT_EQ(decompress(damage.payload, raw_.size()), 0) << damage.what;
  }
  Bytes restored;
  EXPECT_EQ(decompress(payload_, raw_.size(), &restored), static_cast<std::int64_t>(raw_.size()));
  EXPECT_TRUE(restored == raw_);
}

// The JPEG XL file itself, damaged anywhere: libjxl refuses it, or the JPEG it rebuilds is the one
// recorded, or the record's checksum refuses it; the block never restores other bytes. And the
// pixel limit holds before any pixel is decoded.
TEST(RecodedJpeg, DamagedJpegXlFilesFailOrRebuildTheSameJpeg) {
  std::vector<std::byte> jxl;
  ASSERT_EQ(lzcodec::jpeg_to_jxl(kBaseline, lzcodec::kJpegRecodingEffort, jxl), lzcodec::Status::kOk);
  lzcodec::KeptStream stream;
  stream.kind = StreamKind::kJpeg;
  Bytes rebuilt(kBaseline.size());
  ASSERT_EQ(lzcodec::write_kept_stream(jxl, stream, rebuilt), lzcodec::Status::kOk);
  EXPECT_TRUE(rebuilt == kBaseline);
  lzcodec::KeptStream recorded = stream;
  recorded.deflated_bytes = static_cast<std::uint32_t>(kBaseline.size());
  recorded.inflated_bytes = static_cast<std::uint32_t>(jxl.size());
  recorded.checksum = lzcodec::checksum_of(kBaseline.data(), kBaseline.size(), 0);
  for (std::size_t at = 0; at < jxl.size(); at += 3) {
    std::vector<std::byte> damaged = jxl;
    damaged[at] ^= std::byte{static_cast<std::uint8_t>(1u << (at % 8))};
    Bytes out(kBaseline.size());
    if (lzcodec::rebuild_deflate_streams({recorded}, damaged, out) == lzcodec::Status::kOk) {
      EXPECT_TRUE(out == kBaseline) << "bit flipped at " << at;
    }
  }
  for (const std::size_t cut : {std::size_t{1}, jxl.size() / 2, jxl.size() - 1}) {
    Bytes out(kBaseline.size());
    EXPECT_EQ(lzcodec::write_kept_stream(first(jxl, cut), stream, out), lzcodec::Status::kCorrupt) << cut;
  }
  Bytes longer(kBaseline.size() + 1);
  EXPECT_EQ(lzcodec::write_kept_stream(jxl, stream, longer), lzcodec::Status::kCorrupt);
  constexpr std::size_t kPixels = 128 * 96;
  Bytes out(kBaseline.size());
  EXPECT_EQ(lzcodec::jxl_to_jpeg(jxl, kPixels - 1, out), lzcodec::Status::kCorrupt);
  EXPECT_EQ(lzcodec::jxl_to_jpeg(jxl, kPixels, out), lzcodec::Status::kOk);
  EXPECT_EQ(lzcodec::jpeg_pixel_limit(1), lzcodec::kMaxJpegPixelsPerByte);
  EXPECT_EQ(lzcodec::jpeg_pixel_limit(std::size_t{1} << 30), lzcodec::kMaxJpegPixels);
}

// Max's plan never cuts a JPEG or PNG file apart, even where the data around it changes kind and a
// chunk boundary falls inside it: a stream cut in two is kept by neither block. A plan that does
// not keep them whole cuts each of these.
TEST(RecodedPlan, MaxNeverCutsInsideAnImageFile) {
  const Bytes png = lzpack::test::png_with(lzpack::test::zlib_stream(make_data(DataKind::kText, 60000, 36), 9), {8192});
  for (const Bytes& image : {kBaseline, png}) {
    const Bytes random = make_data(DataKind::kRandom, (2 << 20) - 1000, 34);
    const Bytes text = make_data(DataKind::kText, 2 << 20, 35);
    const Bytes raw = joined({random, image, text});
    const std::size_t start = random.size();
    const std::size_t end = start + image.size();
    const auto cuts_inside = [&](lzcodec::BlockLayout layout) {
      lzcodec::BlockPlanner planner(raw, layout, lzcodec::auto_look());
      lzcodec::PlannedBlock block;
      bool inside = false;
      while (planner.next(block)) inside = inside || (block.offset > start && block.offset < end);
      return inside;
    };
    lzcodec::BlockLayout layout = lzcodec::block_layout_for(lzcodec::Codec::kMax, 9);
    EXPECT_FALSE(cuts_inside(layout)) << image.size();
    layout.whole_image_files = false;
    EXPECT_TRUE(cuts_inside(layout)) << image.size();
  }
}

}  // namespace
