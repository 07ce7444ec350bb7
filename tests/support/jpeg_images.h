// Two small JPEG images of ours, a synthetic picture that cjpeg coded at quality 90, baseline and
// progressive (tests/data): whole JPEG files for the method that recodes them.
#pragma once

#include <cstddef>
#include <vector>

namespace lzpack::test {

extern const unsigned char k_baseline_jpeg[];
extern const std::size_t k_baseline_jpeg_bytes;
extern const unsigned char k_progressive_jpeg[];
extern const std::size_t k_progressive_jpeg_bytes;

inline std::vector<std::byte> jpeg_image(const unsigned char* data, std::size_t bytes) {
  const auto* first = reinterpret_cast<const std::byte*>(data);
  return std::vector<std::byte>(first, first + bytes);
}
inline std::vector<std::byte> baseline_jpeg() { return jpeg_image(k_baseline_jpeg, k_baseline_jpeg_bytes); }
inline std::vector<std::byte> progressive_jpeg() { return jpeg_image(k_progressive_jpeg, k_progressive_jpeg_bytes); }

}  // namespace lzpack::test
