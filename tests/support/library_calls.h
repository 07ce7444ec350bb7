// The library's exported functions as the tests call them, over byte vectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lzcodec.h"
#include "support/guarded_buffer.h"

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

// Restores `payload` into an output area of exactly `raw_length` bytes between two unreadable
// pages, and copies what it holds then into `restored` where given; returns the library's result.
inline std::int64_t decompress_guarded(const std::vector<std::byte>& payload, std::size_t raw_length,
                                       std::vector<std::byte>* restored = nullptr) {
  GuardedBuffer input(payload.size());
  input.fill(payload.data(), payload.size());
  GuardedBuffer output(raw_length);
  const std::int64_t result = OodleLZ_Decompress(input.data(), static_cast<std::int64_t>(payload.size()), output.data(),
                                                 static_cast<std::int64_t>(raw_length), 0, 0, nullptr, 0, 0, 0, 0, 0, 1, 0);
  if (restored != nullptr) restored->assign(output.data(), output.data() + raw_length);
  return result;
}

}  // namespace lzpack::test
