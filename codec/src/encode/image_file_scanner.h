// Where an image file lies in a block, read as a decoder reads it, so that a block of other data is
// not taken for one: a JPEG file from its start of image to its end of image, marker by marker; a
// PNG file from its signature to its end chunk, chunk by chunk.
#pragma once

#include <cstddef>

#include "status.h"

namespace lzcodec {

struct ImageScan {
  // The file's bytes from `at`; 0 when no whole file of the kind starts there.
  std::size_t bytes = 0;
  // Where the scan stopped, past `at`. Between them lie the segments and the entropy-coded data it
  // stepped over, in which another file could start only inside a segment (a thumbnail): a caller
  // that goes on from here reads each byte of a block once, and misses at most such a file.
  std::size_t resume_at = 0;
};

// A baseline, extended or progressive JPEG file that starts at `at`: one frame header or more, at
// least one scan, each scan's entropy-coded data running to the next marker, and its end of
// image. Takes time in proportion to the bytes it reads.
ImageScan scan_jpeg_file(InBytes raw, std::size_t at);

// A PNG file that starts at `at`: its signature, then chunks of four letters each, each length
// within the block, up to and with its end chunk (IEND).
ImageScan scan_png_file(InBytes raw, std::size_t at);

// Either kind, by the byte at `at`; whether a byte may start one, for a caller that looks for them.
bool may_start_image_file(std::byte first);
ImageScan scan_image_file(InBytes raw, std::size_t at);

// PNG's layout, which the deflate stream finder reads too: the signature, then chunks, each of a
// big-endian length, a type, the data and a CRC.
inline constexpr std::size_t kPngSignatureBytes = 8;
inline constexpr std::size_t kPngChunkFrameBytes = 12;
bool png_signature_at(InBytes raw, std::size_t at);

}  // namespace lzcodec
