// One adapter per coding library, each turning its library's conventions into Status (status.h):
// - Encoders write at most `coded.size()` bytes. kOk: `written` bytes hold the block. kDoesNotFit:
//   no usable result, because it would not fit or because the library refused the input for any
//   reason but memory; the caller stores the block or takes another candidate's result.
//   kNoMemory: an allocation failed; the whole run fails.
// - Decoders fill `raw` exactly from exactly the `coded` bytes, or return kCorrupt: for damaged or
//   hostile bytes, for bytes left over or missing, and for a claim that would need more memory
//   than the block's budget (budget_allocator.h). They never allocate beyond that budget, never
//   read outside `coded` or `history`, and never write outside `raw`.
// `history`, where an adapter takes it, is raw data that came just before the block: the encoder
// may refer to it and the decoder must be given the same bytes.
//
// Encoders take their library's own settings, in the library's terms; which settings each of the
// library's levels means is the codec table's to say (codec_table.h), not an adapter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "status.h"

namespace lzcodec {

// The fast coder at `acceleration` (1 and up, faster and weaker), or with hc_level above 0 the
// high-compression coder at that level (1 to 12).
struct Lz4Settings {
  int acceleration = 1;
  int hc_level = 0;
};
Status lz4_encode(InBytes raw, const Lz4Settings& settings, OutBytes coded, std::size_t& written);
Status lz4_decode(InBytes coded, OutBytes raw);

// zstd's compression level (1 to 22) and whether long-distance matching runs, with a window over
// the whole block; and the most its match tables may take (0: as the level has them), which they
// keep to by indexing fewer positions, the window staying as it is.
struct ZstdSettings {
  int level = 3;
  bool long_matching = false;
  std::size_t memory_limit = 0;
};
Status zstd_encode(InBytes raw, InBytes history, const ZstdSettings& settings, OutBytes coded, std::size_t& written);
Status zstd_decode(InBytes coded, InBytes history, OutBytes raw);
// What zstd's fastest level makes of `raw` with a window over all of it and long-distance
// matching: a quick measure of how much far-apart repeats are worth. `raw.size()` when it cannot
// tell.
std::size_t zstd_quick_size(InBytes raw);

// One zstd block, bare: neither frame nor block header, since the payload's block header holds its
// sizes. Coded with `dictionary`, a zstd dictionary (entropy tables and content), which the decoder
// must be given too. Blocks hold at most kZstdBareBlockBytes, zstd's largest block; a block zstd
// would store is kDoesNotFit. The decoder proves the coded bytes were used up exactly, as zstd's
// block decoder ends its sequences' bit stream exactly where the block ends.
inline constexpr std::size_t kZstdBareBlockBytes = 128 * 1024;
Status zstd_dictionary_encode(InBytes raw, InBytes dictionary, int zstd_level, OutBytes coded, std::size_t& written);
Status zstd_dictionary_decode(InBytes coded, InBytes dictionary, OutBytes raw);

// Brotli's quality (0 to 11), the largest window it may take (the window is sized to the block up
// to that; above 24 bits brotli's large-window mode), and its input block size in bits (0:
// brotli's own choice).
struct BrotliSettings {
  int quality = 11;
  int max_window_bits = 24;
  int input_block_bits = 0;
};
Status brotli_encode(InBytes raw, const BrotliSettings& settings, OutBytes coded, std::size_t& written);
Status brotli_decode(InBytes coded, OutBytes raw);

// liblzma's preset (0 to 9), its extreme variant or not, and a nice match length in place of the
// preset's own (0: the preset's); and the most the encoder may take (0: no limit), which it keeps
// to with a smaller dictionary. The decoder's dictionary is the block's size whatever the encoder's
// was: it needs no telling.
struct LzmaPreset {
  std::uint32_t preset = 6;
  bool extreme = false;
  std::uint32_t nice_length = 0;
  std::size_t memory_limit = 0;
};
enum class LzmaFilter : std::uint8_t { kNone, kX86, kDelta };
struct LzmaFilterSettings {
  LzmaFilter filter = LzmaFilter::kNone;
  int delta_distance = 1;  // 1 to 256, for LzmaFilter::kDelta only
};
// History is taken with LzmaFilter::kNone only.
Status lzma_encode(InBytes raw, InBytes history, const LzmaPreset& preset, LzmaFilterSettings filter, OutBytes coded,
                   std::size_t& written);
Status lzma_decode(InBytes coded, InBytes history, LzmaFilterSettings filter, OutBytes raw);

// How a bzip3 block shows where it ends. The library's decoder cannot tell: it takes bytes past
// the end of its stream as zeros, and leaves any after it unread. So the block is followed by a
// 32-bit mark, an XXH32 of the bzip3 bytes, which bytes added, removed or changed then break.
// Blocks of the format's first version have no mark and are read as they are.
enum class Bzip3End { kMarked, kUnmarked };
// The largest bzip3 block: its decoder takes about six times the block, and its context model is
// the slowest per byte after PPMd's, so neither side takes a larger one. Codec 5's strongest
// level makes blocks of this size.
inline constexpr std::size_t kMaxBzip3BlockBytes = 64 * 1024 * 1024;
Status bzip3_encode(InBytes raw, OutBytes coded, std::size_t& written);
Status bzip3_decode(InBytes coded, Bzip3End end, OutBytes raw);
// Whether this build has bzip3 at all: a build without it stores codec 5's blocks and restores none.
bool bzip3_available();

// PPMd var.H with 7-Zip's range coder, as 7-Zip codes it, without an end mark: the block's raw size
// tells the decoder where to stop. The decoder must be given the parameters the encoder used.
inline constexpr int kPpmdMinOrder = 2;
inline constexpr int kPpmdMaxOrder = 64;
inline constexpr std::uint32_t kPpmdMinMemoryBytes = std::uint32_t{1} << 20;
inline constexpr std::uint32_t kPpmdMaxMemoryBytes = std::uint32_t{256} << 20;
struct PpmdParameters {
  int order;                   // symbols of context, kPpmdMinOrder to kPpmdMaxOrder
  std::uint32_t memory_bytes;  // the model's size, kPpmdMinMemoryBytes to ppmd_memory_limit(raw)
};
// The largest model a block of `raw_bytes` may have, which is all its decoder allocates: 16 bytes
// per raw byte, within kPpmdMinMemoryBytes and kPpmdMaxMemoryBytes. High orders fill about that
// much on text before the model starts over, more buys next to nothing, and 7-Zip's own encoder
// stops there too. Callers pick min(their memory, this limit) for a block.
std::uint32_t ppmd_memory_limit(std::size_t raw_bytes);
// kDoesNotFit also for parameters out of bounds or a model above ppmd_memory_limit(raw.size()),
// which the decoder would refuse.
Status ppmd_encode(InBytes raw, const PpmdParameters& parameters, OutBytes coded, std::size_t& written);
// Refuses parameters out of bounds and a model above ppmd_memory_limit(raw.size()) before it
// allocates anything; then takes exactly the model's memory.
Status ppmd_decode(InBytes coded, const PpmdParameters& parameters, OutBytes raw);

// 7-Zip's BCJ2 filter for x86 code, which moves the targets of near calls and jumps out of the
// code into streams of their own, followed by LZMA2: the code, call and jump streams at `preset`
// (the call and jump streams with settings for 32-bit addresses), and the filter's own range-coded
// stream as it is. The coded block starts with the streams' lengths.
Status bcj2_encode(InBytes raw, const LzmaPreset& preset, OutBytes coded, std::size_t& written);
// Checks that the recorded lengths add up to `coded` exactly before it uses any, and that every
// stream is used up exactly; works within decoder_memory_budget(raw.size()).
Status bcj2_decode(InBytes coded, OutBytes raw);

// 7-Zip's x86 branch converter (BCJ), for another coder to run after: where an e8 (near call) or e9
// (near jump) byte is followed by a 32-bit displacement within 16 MiB either way, the displacement
// is made an absolute address, counted from the block's first byte. A block's last four bytes are
// never converted. Any block converts back exactly, whatever it holds, and in place. The caller's
// raw bytes are read-only, so the converted block is a copy: kNoMemory when it cannot be made.
Status x86_branches_to_absolute(InBytes raw, std::vector<std::byte>& converted);
// Undoes x86_branches_to_absolute in place.
void x86_branches_to_relative(OutBytes block);

// zlib's deflate, as raw streams (neither zlib's nor gzip's wrapper): the same bytes deflated
// again at the same settings by the same zlib give the same stream, which is what lets a block keep
// a stream inflated and rebuild it exactly. Another zlib may deflate differently, so the build
// takes the one it was made for (linked_zlib_version, zlib_version_matches).
enum class DeflateStrategy : std::uint8_t { kDefault, kFiltered, kHuffmanOnly, kRle, kFixed };
inline constexpr int kMinDeflateWindowBits = 9;
inline constexpr int kMaxDeflateWindowBits = 15;
struct DeflateSettings {
  int level = 6;          // 1 to 9
  int memory_level = 8;   // 1 to 9
  int window_bits = 15;   // kMinDeflateWindowBits to kMaxDeflateWindowBits
  DeflateStrategy strategy = DeflateStrategy::kDefault;
};
bool deflate_settings_valid(const DeflateSettings& settings);
// The zlib this build deflates with, as zlib names its version.
const char* linked_zlib_version();
// Whether the zlib linked in is the one the build was made for: the version its header named.
bool zlib_version_matches();
// Inflates the raw deflate stream that starts `deflated`, which may go on past its end, into
// `inflated` (replaced), taking at most `max_inflated` bytes. kOk: `consumed` bytes of `deflated`
// held the whole stream. kCorrupt: no complete valid stream, or one that inflates beyond the
// limit. kNoMemory: an allocation failed.
Status inflate_stream(InBytes deflated, std::size_t max_inflated, std::vector<std::byte>& inflated,
                      std::size_t& consumed);
// Whether deflating `inflated` at `settings` gives exactly `expected`. Stops at the first byte that
// differs, so that a search over settings pays little for each wrong guess. kOk and `same`;
// kNoMemory when zlib could not get its state.
Status deflate_gives(InBytes inflated, const DeflateSettings& settings, InBytes expected, bool& same);
// Deflates `inflated` at `settings` into exactly `deflated`: kCorrupt when the stream is not
// exactly that long, or for invalid settings. zlib's state is a few hundred KiB at most.
Status deflate_exactly(InBytes inflated, const DeflateSettings& settings, OutBytes deflated);
// zlib's checksums: Adler-32 (zlib's wrapper) and CRC-32 (gzip's wrapper, PNG's chunks), each
// going on from `running` (1 and 0 to start).
std::uint32_t adler32_of(InBytes bytes, std::uint32_t running = 1);
std::uint32_t crc32_of(InBytes bytes, std::uint32_t running = 0);

// libzpaq's context mixing, with one of our own models (zpaq_models.cpp): the block is coded as
// the data of one ZPAQ segment, its first byte saying "no post-processing", without the four zero
// bytes that end a segment. The model is never read from the coded bytes: the decoder compiles it
// again from what the caller names, so no program that came with a payload ever runs.
enum class ZpaqModel : std::uint8_t { kText, kTextStrong, kBinary, kBinaryStrong, kCode, kCodeStrong };
// The memory a model's coder takes, encoding or decoding alike.
std::size_t zpaq_model_memory(ZpaqModel model);
// The most memory a model may take for a block of `raw_bytes`: a strong model's tables only pay on
// a block large enough to fill them, and a small block must not make its decoder take them. It is
// kZpaqMemoryPerRawByte per raw byte, within 512 MiB and 1 GiB: a block under its floor may still
// name a model its tables are too large for, and only an encoder's choice keeps it from doing so.
inline constexpr std::size_t kZpaqMemoryPerRawByte = 64;
std::size_t zpaq_memory_limit(std::size_t raw_bytes);
// A block restores at most this many raw bytes per coded byte. The models code a long run of one
// byte at over 40,000 to 1, at a few microseconds a byte: a few bytes could make its decoder work
// for minutes before they ran out. What codes smaller than this, an LZ coder codes about as small
// and far faster.
inline constexpr std::size_t kZpaqMaxRawPerCodedByte = 512;
// kDoesNotFit also for a result smaller than kZpaqMaxRawPerCodedByte allows, which the decoder
// would refuse. A model above zpaq_memory_limit(raw.size()) still codes, so that a trial on a
// sample of a large block can try the model that block may have; the decoder refuses such a
// block, so only a block the model fits may be stored with it.
Status zpaq_encode(InBytes raw, ZpaqModel model, OutBytes coded, std::size_t& written);
// Refuses a model above zpaq_memory_limit(raw.size()) and a block that claims more than
// kZpaqMaxRawPerCodedByte raw bytes per coded byte before it allocates anything, a stream that
// asks for post-processing, and one that does not end exactly with `raw` filled.
Status zpaq_decode(InBytes coded, ZpaqModel model, OutBytes raw);

// libjxl's lossless recoding of a JPEG file as JPEG XL: the JPEG's own coefficients, coded anew,
// with what rebuilds the file byte for byte. The encoder takes a whole JPEG file at libjxl's
// `effort` (1 to 9) and gives a JPEG XL file; kDoesNotFit for a JPEG that JPEG XL cannot carry
// exactly, any that libjxl refuses, and one whose JPEG XL file would be larger. The decoder
// rebuilds the JPEG into `jpeg`, which it must fill exactly; it refuses an image of more than
// `max_pixels` before it takes memory for them. libjxl takes its working memory from the system,
// not through an allocator it is given, so the pixel limit is what bounds it. On Linux libjxl
// lies in a library of its own, loaded on the first call (jxl_library.h); where it cannot be
// loaded, the encoder gives kDoesNotFit and the decoder kCorrupt.
Status jpeg_to_jxl(InBytes jpeg, int effort, std::vector<std::byte>& jxl);
Status jxl_to_jpeg(InBytes jxl, std::size_t max_pixels, OutBytes jpeg);

// About what an encoder takes beyond its input and its output, for callers that run several at
// once and keep their sum within a budget.
std::size_t lzma_encoder_memory(std::size_t raw_bytes, std::size_t history_bytes, const LzmaPreset& preset,
                                LzmaFilterSettings filter);
std::size_t zstd_encoder_memory(std::size_t raw_bytes, std::size_t history_bytes, const ZstdSettings& settings);
std::size_t brotli_encoder_memory(std::size_t raw_bytes, const BrotliSettings& settings);
std::size_t bcj2_encoder_memory(std::size_t raw_bytes, const LzmaPreset& preset);
std::size_t zstd_dictionary_encoder_memory(std::size_t raw_bytes, std::size_t dictionary_bytes, int zstd_level);

}  // namespace lzcodec
