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

}  // namespace lzcodec
