#include "dictionaries.h"

#include <cstddef>

namespace lzcodec {

// Defined in the source generated from dictionaries/text-1.zdict (cmake/EmbedFile.cmake).
extern const unsigned char kTextDictionary[];
extern const std::size_t kTextDictionary_bytes;

InBytes builtin_dictionary(std::uint8_t id) {
  if (id == kTextDictionaryId) return {reinterpret_cast<const std::byte*>(kTextDictionary), kTextDictionary_bytes};
  return {};
}

}  // namespace lzcodec
