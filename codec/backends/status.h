// The library's one result type, and the views of bytes that every layer passes, from the
// adapters here up to the exported functions (api.cpp), which alone turn a Status into the numbers
// the public header promises.
#pragma once

#include <cstddef>
#include <span>

namespace lzcodec {

enum class Status {
  kOk,
  kDoesNotFit,    // no usable result: it would not fit, or a coder refused the input for another
                  // reason than memory; a block is then stored or coded otherwise
  kCorrupt,       // the bytes do not restore exactly what they claim
  kNoMemory,      // an allocation failed
  kInputChanged,  // the raw data changed while it was being coded
};

// Bytes a call reads, raw or coded alike, and bytes it writes.
using InBytes = std::span<const std::byte>;
using OutBytes = std::span<std::byte>;

}  // namespace lzcodec
