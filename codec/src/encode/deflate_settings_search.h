// Which zlib settings, if any, deflate a stream's inflated bytes back into exactly its deflated
// bytes: the guesses its wrapper's header suggests first, then the ones zlib's users pick most,
// within a bound on the guesses per stream.
#pragma once

#include "backend.h"
#include "status.h"

namespace lzcodec {

// What a stream's wrapper says of how it was made: the levels its header names (zlib's FLEVEL,
// gzip's XFL, zip's flags), and the window its zlib header names (15 for the others).
struct DeflateHints {
  int lowest_level = 6;
  int highest_level = 6;
  int window_bits = kMaxDeflateWindowBits;
};

// Guesses at most this many settings for one stream.
inline constexpr int kMaxSettingsGuesses = 32;

// kOk: `found` is true and `settings` rebuild `deflated` from `inflated` exactly, or no guess
// did. kNoMemory: zlib could not get its state.
Status find_deflate_settings(InBytes inflated, InBytes deflated, const DeflateHints& hints, DeflateSettings& settings,
                             bool& found);

}  // namespace lzcodec
