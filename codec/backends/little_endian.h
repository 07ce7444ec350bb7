// Little-endian integers, as the payload and the coding libraries' own layouts store them, and
// big-endian ones, as zlib's and PNG's do: explicit byte loads and stores, never pointer casts, so
// that alignment and host order do not matter.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lzcodec {

inline std::uint32_t load_u32(const std::byte* in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
  return value;
}

inline void store_u32(std::byte* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>(value >> (8 * i));
}

inline std::uint32_t load_u32_big_endian(const std::byte* in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint32_t>(in[i]);
  return value;
}

inline void store_u32_big_endian(std::byte* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>(value >> (24 - 8 * i));
}

}  // namespace lzcodec
