// Writes the fuzz targets' seed corpora, made by our own compressor so that the fuzzers start from
// payloads of every codec and level rather than having to discover the format:
//   <out>/fuzz_decompress/  raw length (4 bytes, little-endian) + payload
//   <out>/fuzz_roundtrip/   codec, level, options (one byte each) + data
// The inputs are generated from fixed seeds, so every run writes the same files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deflate_streams.h"
#include "dictionaries.h"
#include "lzcodec.h"
#include "support/deflate_streams.h"
#include "support/jpeg_images.h"
#include "support/library_calls.h"
#include "support/method_payload.h"
#include "support/test_data.h"

namespace {

namespace fs = std::filesystem;
using lzpack::test::DataKind;
using lzpack::test::compress;
using lzpack::test::make_data;
using Bytes = std::vector<std::byte>;

constexpr int kCodecCount = 11;
constexpr int kAutoCodec = 7;
constexpr int kMaxCodec = 10;
constexpr std::size_t kLengthBytes = 4;
constexpr std::size_t kCompactHeaderBytes = 5;
constexpr std::uint8_t kCompactDeltaKind = 0xC0 | 7;
// Options byte of the round trip target: one thread, 64 KiB blocks.
constexpr std::uint8_t kSmallBlocksOneThread = (1 << 2) | 1;

bool write(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

class SeedWriter {
 public:
  explicit SeedWriter(const fs::path& out) : decompress_(out / "fuzz_decompress"), roundtrip_(out / "fuzz_roundtrip") {
    fs::create_directories(decompress_);
    fs::create_directories(roundtrip_);
  }

  // A payload for the decompression target; `edit` may rewrite it before it is written.
  template <typename Edit>
  bool payload(const std::string& name, int codec, int level, const Bytes& raw, const LZCodecOptions& options,
               Edit edit) {
    Bytes payload = compress(codec, level, raw, &options);
    if (payload.empty()) return false;
    edit(payload);
    return write_decompress_seed(name, raw, payload);
  }

  // A payload whose blocks of `block_bytes` are all coded with `candidate`, for methods no codec
  // picks by itself.
  bool payload(const std::string& name, const lzcodec::Candidate& candidate, const Bytes& raw,
               std::size_t block_bytes) {
    const Bytes payload = lzpack::test::payload_coded_with(candidate, raw, block_bytes);
    return !payload.empty() && write_decompress_seed(name, raw, payload);
  }

  bool payload(const std::string& name, int codec, int level, const Bytes& raw, const LZCodecOptions& options) {
    return payload(name, codec, level, raw, options, [](Bytes&) {});
  }

  bool roundtrip(const std::string& name, int codec, int level, std::uint8_t options, const Bytes& raw) {
    Bytes seed = {static_cast<std::byte>(codec), static_cast<std::byte>(level), std::byte{options}};
    seed.insert(seed.end(), raw.begin(), raw.end());
    return write(roundtrip_ / (name + ".bin"), seed);
  }

 private:
  bool write_decompress_seed(const std::string& name, const Bytes& raw, const Bytes& payload) {
    Bytes seed(kLengthBytes);
    for (std::size_t i = 0; i < kLengthBytes; ++i) seed[i] = static_cast<std::byte>(raw.size() >> (8 * i));
    seed.insert(seed.end(), payload.begin(), payload.end());
    return write(decompress_ / (name + ".bin"), seed);
  }

  fs::path decompress_;
  fs::path roundtrip_;
};

bool write_seeds(const fs::path& out) {
  SeedWriter seeds(out);
  const LZCodecOptions one_thread{1, 0, 0};
  const LZCodecOptions small_blocks{1, 0, 64 * 1024};
  const Bytes text = make_data(DataKind::kText, 4000);
  const Bytes mixed = make_data(DataKind::kMixed, 6000, 5);
  const Bytes code = make_data(DataKind::kCode, 5000, 7);
  const Bytes long_text = make_data(DataKind::kText, 140000, 9);

  bool ok = true;
  for (int codec = 0; codec < kCodecCount; ++codec) {
    for (const int level : {0, 5, 9}) {
      const std::string name = "codec" + std::to_string(codec) + "-level" + std::to_string(level);
      ok = ok && seeds.payload(name + "-text", codec, level, text, one_thread);
      ok = ok && seeds.roundtrip(name + "-text", codec, level, 1, Bytes(text.begin(), text.begin() + 1500));
    }
  }
  ok = ok && seeds.payload("auto-level9-mixed", kAutoCodec, 9, mixed, one_thread);
  ok = ok && seeds.payload("auto-level6-code", kAutoCodec, 6, code, one_thread);
  ok = ok && seeds.payload("auto-level4-blocks", kAutoCodec, 4, long_text, small_blocks);
  ok = ok && seeds.payload("bzip3-level1-blocks", 5, 1, long_text, small_blocks);
  // No level codes a block with the delta filter, so a compact lzma payload is relabelled as one
  // (with a parameter byte, distance 4): its checksum then fails, but the delta decoder runs.
  ok = ok && seeds.payload("lzma-relabelled-delta", 4, 5, text, one_thread, [](Bytes& payload) {
    if (payload.size() < kCompactHeaderBytes) return;
    payload[0] = std::byte{kCompactDeltaKind};
    payload.insert(payload.begin() + 1, std::byte{3});
  });
  // Payloads of the format's first version, as files written before the second still hold them:
  // a header, then blocks whose methods know nothing of history.
  ok = ok && seeds.payload("first-version-lzma-blocks", 4, 5, long_text, small_blocks, [](Bytes& payload) {
    payload[1] = std::byte{1};
  });
  // Blocks that start from the block before them: auto level 3 chains 64 KiB blocks in pairs.
  const Bytes chained_text = make_data(DataKind::kText, 5 * 64 * 1024, 13);
  ok = ok && seeds.payload("auto-level3-chained", kAutoCodec, 3, chained_text, small_blocks);
  ok = ok && seeds.roundtrip("auto-level3-chained", kAutoCodec, 3, kSmallBlocksOneThread, chained_text);
  ok = ok && seeds.payload("default-code", kAutoCodec, 9, make_data(DataKind::kCode, 20000, 14), one_thread);
  // x86 code converted before zstd or brotli codes it, in one block and in blocks of 2000 bytes.
  for (const auto& [method, name] : {std::pair{lzcodec::Method::kZstdX86, "zstd-x86"},
                                     std::pair{lzcodec::Method::kBrotliX86, "brotli-x86"}}) {
    ok = ok && seeds.payload(std::string(name) + "-level5-code", {method, 5, {}}, code, code.size());
    ok = ok && seeds.payload(std::string(name) + "-level9-blocks", {method, 9, {}}, code, 2000);
  }
  // Deflate streams kept inflated: a zlib stream, a gzip member and a PNG's IDAT chunks, in one
  // block over zstd and over lzma.
  const Bytes streams = lzpack::test::joined({lzpack::test::zlib_stream(text, 6), mixed,
                                lzpack::test::gzip_member_named(long_text, "text"),
                                lzpack::test::png_with(lzpack::test::zlib_stream(code, 9, 8, 1), {1000})});
  for (const auto& [inner, name] : {std::pair{lzcodec::Method::kZstd, "zstd"}, std::pair{lzcodec::Method::kLzma, "lzma"}}) {
    const lzcodec::Candidate candidate{lzcodec::Method::kInflated, 5, lzcodec::inflated_parameters(inner, 0)};
    ok = ok && seeds.payload(std::string("inflated-") + name + "-streams", candidate, streams, streams.size());
  }
  // JPEG images kept as JPEG XL beside a deflate stream, over lzma.
  const Bytes images = lzpack::test::joined({lzpack::test::baseline_jpeg(), mixed, lzpack::test::progressive_jpeg(),
                                             lzpack::test::zlib_stream(text, 6)});
  const lzcodec::Candidate recoded{lzcodec::Method::kRecoded, 5, lzcodec::inflated_parameters(lzcodec::Method::kLzma, 0)};
  ok = ok && seeds.payload("recoded-lzma-images", recoded, images, images.size());
  // A small gzip file kept inflated under the built-in dictionary.
  const Bytes gzip_file = lzpack::test::gzip_member_named(make_data(DataKind::kText, 3000, 15), "notes");
  const lzcodec::Candidate over_dictionary{
      lzcodec::Method::kInflated, 9,
      lzcodec::inflated_parameters(lzcodec::Method::kZstdDictionary, lzcodec::kTextDictionaryId)};
  ok = ok && seeds.payload("inflated-dictionary-gzip", over_dictionary, gzip_file, gzip_file.size());
  // zpaq's x86 model, which max picks for code, and in blocks of the smallest size a zpaq block
  // but the last may have, each model whose tables a block that small may have (text, binary,
  // binary after the x86 conversion).
  ok = ok && seeds.payload("max-level0-code", kMaxCodec, 0, code, one_thread);
  for (const std::uint8_t model : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{4}}) {
    ok = ok && seeds.payload("zpaq-model" + std::to_string(model) + "-blocks", {lzcodec::Method::kZpaq, 0, {model, 0}},
                             long_text, lzcodec::kMinBlockBytes);
  }
  ok = ok && seeds.roundtrip("auto-level9-mixed", kAutoCodec, 9, 1, mixed);
  ok = ok && seeds.roundtrip("auto-level6-code", kAutoCodec, 6, 1, code);
  // Just past one block: two blocks, yet short enough to keep the strongest levels quick.
  ok = ok && seeds.roundtrip("auto-level3-blocks", kAutoCodec, 3, kSmallBlocksOneThread,
                             Bytes(long_text.begin(), long_text.begin() + 70000));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds output-folder\n");
    return 2;
  }
  try {
    if (!write_seeds(argv[1])) {
      std::fprintf(stderr, "fuzz_seeds: could not write every seed\n");
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
