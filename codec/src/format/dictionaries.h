// The dictionaries built into the library. A payload names the one a block was coded with by its
// identifier, so a stored file depends on the exact bytes of that dictionary for good: an
// identifier is never given to other bytes, and a dictionary is never changed, only added.
#pragma once

#include <cstdint>

#include "status.h"

namespace lzcodec {

// Trained on text of every kind: documentation, configuration, scripts, markup and source
// (dictionaries/train.sh).
inline constexpr std::uint8_t kTextDictionaryId = 1;

// The bytes of dictionary `id`; empty when this build has no dictionary of that identifier.
InBytes builtin_dictionary(std::uint8_t id);

}  // namespace lzcodec
