// LZ4 block format: the fast compressor, or LZ4 HC.
#include <lz4.h>
#include <lz4hc.h>

#include "backend.h"

namespace lzcodec {
namespace {

// LZ4's API takes int sizes, so both sizes must stay within LZ4_MAX_INPUT_SIZE before the casts
// below.
bool fits_lz4_api(std::size_t raw_bytes, std::size_t coded_bytes) {
  return raw_bytes <= LZ4_MAX_INPUT_SIZE && coded_bytes <= LZ4_MAX_INPUT_SIZE;
}

}  // namespace

// A positive hc_level selects LZ4 HC at that level; zero or below selects the fast coder with the
// given acceleration.
Status lz4_encode(InBytes raw, const Lz4Settings& settings, OutBytes coded, std::size_t& written) {
  if (!fits_lz4_api(raw.size(), coded.size())) return Status::kDoesNotFit;
  const auto* source = reinterpret_cast<const char*>(raw.data());
  auto* destination = reinterpret_cast<char*>(coded.data());
  const int source_bytes = static_cast<int>(raw.size());
  const int capacity = static_cast<int>(coded.size());
  const int result = settings.hc_level > 0
                         ? LZ4_compress_HC(source, destination, source_bytes, capacity, settings.hc_level)
                         : LZ4_compress_fast(source, destination, source_bytes, capacity, settings.acceleration);
  // LZ4 returns 0 when the block does not fit in capacity bytes.
  if (result <= 0) return Status::kDoesNotFit;
  written = static_cast<std::size_t>(result);
  return Status::kOk;
}

// The block format stores no length, so the caller's raw size is the only check.
Status lz4_decode(InBytes coded, OutBytes raw) {
  if (!fits_lz4_api(raw.size(), coded.size())) return Status::kCorrupt;
  const int result = LZ4_decompress_safe(reinterpret_cast<const char*>(coded.data()),
                                         reinterpret_cast<char*>(raw.data()), static_cast<int>(coded.size()),
                                         static_cast<int>(raw.size()));
  // A negative result (malformed input) or a short output both count as corrupt.
  return result == static_cast<int>(raw.size()) ? Status::kOk : Status::kCorrupt;
}

}  // namespace lzcodec
