// The payload format. All integers are little-endian; docs/format.md is the full description.
//
//   payload  := tag:u8 version:u8 block*          (tag B7; version 1 or 2)
//             | compact                           (version 2, one final block)
//   block    := kind:u8 parameter* [history:u32] [raw_size:u32 coded_size:u32] checksum:u32 coded
//   compact  := (C0 | method):u8 parameter* checksum:u32 coded
//
// `kind` holds the method in its low bits and, in its top bit, the mark of the final block; in
// version 2, bit 5 says that the block was coded with the raw data before it as history, and
// `history` gives how many bytes of it. Methods take a fixed number of parameter bytes (most
// none). The final block stores no sizes: it restores the rest of the raw length from the rest of
// the payload, which keeps tiny payloads tiny. Blocks follow one another with no gaps and restore
// consecutive stretches of the raw data. `checksum` is the low half of XXH3-64 of the block's raw
// bytes, seeded with the block's offset in the raw data, so that blocks in the wrong order are
// caught.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lzcodec {

inline constexpr std::uint8_t kFormatTag = 0xB7;
inline constexpr std::uint8_t kFirstVersion = 1;
inline constexpr std::uint8_t kFormatVersion = 2;
inline constexpr std::size_t kPayloadHeaderBytes = 2;

// Blocks hold 1 byte to kMaxBlockBytes of raw data; coders never make larger ones.
inline constexpr std::size_t kMinBlockBytes = 64 * 1024;
inline constexpr std::size_t kMaxBlockBytes = 256 * 1024 * 1024;
// A block may use at most this much of the raw data before it as history.
inline constexpr std::size_t kMaxHistoryBytes = 256 * 1024 * 1024;
// ... and at most this many times its own raw size. A decoder may have to take its whole history
// in before it restores a byte (liblzma copies it into its window), so a block whose history
// dwarfed it would cost far more than the bytes it restores: a chain of tiny blocks, each naming
// the whole of a large output as its history, would keep a core busy for hours. Bounded so, the
// work on a chain grows with what it restores. The encoder's chains start a block from the one
// before it, which is never more than about twice its size.
inline constexpr std::size_t kMaxHistoryPerRawByte = 4;

// What coded a block. Numbers are stored in payloads: never renumber. Callers choose codecs, whose
// numbers differ (codec_table.h says why).
enum class Method : std::uint8_t {
  kStored = 0,
  kLz4 = 1,
  kZstd = 2,
  kBrotli = 3,
  kLzma = 4,
  kBzip3Unmarked = 5,  // version 1 only: a bzip3 block cannot show where it ends
  kLzmaX86 = 6,
  kLzmaDelta = 7,  // parameter: delta distance − 1
  kBzip3 = 8,      // a bzip3 block and a mark of its end
  kPpmd = 9,       // parameters: model order, model memory in MiB − 1
  kBcj2 = 10,      // x86 BCJ2 streams, the code and its branch targets coded with LZMA
  kZstdDictionary = 11,  // parameter: a built-in dictionary's identifier; one bare zstd block
  kZstdX86 = 12,         // x86 branches made absolute, then a zstd frame as kZstd's, without history
  kBrotliX86 = 13,       // x86 branches made absolute, then a brotli stream as kBrotli's
  kZpaq = 14,            // parameter: one of our zpaq models' identifier; its arithmetic-coded data
  kInflated = 15,  // parameters: the inner method and its parameter byte; the block's deflate streams
                   // kept inflated (deflate_streams.h), the result coded with the inner method
  kRecoded = 16,   // as kInflated, and the block's JPEG images kept recoded as JPEG XL besides
};
inline constexpr std::uint8_t kMethodCount = 17;
// A block coded with a built-in dictionary holds at most this many raw bytes: it is one zstd block
// without a frame, and zstd's blocks hold no more. Small files are what dictionaries are for.
inline constexpr std::size_t kMaxDictionaryBlockBytes = 128 * 1024;
inline constexpr std::size_t kMaxParameterBytes = 2;

struct BlockHeader {
  Method method = Method::kStored;
  std::array<std::uint8_t, kMaxParameterBytes> parameters{};
  bool final = false;
  std::uint32_t history_bytes = 0;  // raw bytes before the block that its coder saw
  std::uint32_t raw_size = 0;
  std::uint32_t coded_size = 0;
  std::uint32_t checksum = 0;
};

// Parameter bytes that `method` carries.
std::size_t parameter_bytes(Method method);
// Whether `method` can be coded with history (the raw data before the block).
bool takes_history(Method method);

// The payloads a reader knows: the format version, which decides how the block headers after the
// payload header read, and the compact payload of a single block.
enum class FormatVersion { kVersion1, kVersion2, kCompact };

// Reads the payload header: the version and the offset of the first block header (0 for a compact
// payload, whose one header starts the payload). False when the payload is not one we know.
bool read_payload_header(const std::byte* payload, std::size_t payload_bytes, FormatVersion& version,
                         std::size_t& first_block);

// Writes the header of a version 2 payload, kPayloadHeaderBytes long.
void write_payload_header(std::byte* out);

// A payload of one final block without history is written compact: its header is then the
// payload header too. Returns the bytes write_compact_header takes.
std::size_t compact_header_bytes(const BlockHeader& header);
std::size_t write_compact_header(const BlockHeader& header, std::byte* out);

// Bytes that write_block_header takes for `header`.
std::size_t block_header_bytes(const BlockHeader& header);
// Writes `header` at `out`; returns the bytes written.
std::size_t write_block_header(const BlockHeader& header, std::byte* out);

// Reads the block header at `in`, which has `available` bytes up to the end of the payload, for a
// block that starts `raw_left` bytes before the end of the raw data, in a payload of `version`
// (version 1 or 2). A final block's sizes are taken from what is left. Returns the header's
// length, or 0 when it is cut short, names a method or parameter the version does not know, or
// carries sizes that do not fit in what is left.
std::size_t read_block_header(const std::byte* in, std::size_t available, std::size_t raw_left, FormatVersion version,
                              BlockHeader& header);

// Reads the single block header of a compact payload, which starts at the payload's first byte.
std::size_t read_compact_header(const std::byte* in, std::size_t available, std::size_t raw_bytes,
                                BlockHeader& header);

std::uint32_t checksum_of(const std::byte* data, std::size_t bytes, std::uint64_t raw_offset);

}  // namespace lzcodec
