// The library's exported functions as the tests call them, over byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzcodec.h"

namespace lzpack::test {

// The payload of `raw` coded with `codec` at `level`, in a buffer of the size the header asks
// for; empty when the call failed.
inline std::vector<std::byte> compress(int codec, int level, const std::vector<std::byte>& raw,
                                       const LZCodecOptions* options = nullptr) {
  constexpr std::int64_t kPayloadSlackBytes = 4095;
  std::vector<std::byte> payload(2 * raw.size() + kPayloadSlackBytes);
  const std::int64_t written = OodleLZ_Compress(codec, raw.data(), static_cast<std::int64_t>(raw.size()),
                                                payload.data(), level, options, 0, 0, 0, 0);
  if (written < 0) return {};
  payload.resize(static_cast<std::size_t>(written));
  return payload;
}

}  // namespace lzpack::test
