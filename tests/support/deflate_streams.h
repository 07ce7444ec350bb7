// Deflate streams made with zlib at test time, in the wrappers method 15 finds: zlib's, gzip's
// and PNG's IDAT chunks. Needs zlib linked into the test.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace lzpack::test {

inline constexpr int kStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};

// `window_bits` as deflateInit2 takes it: 8 to 15 for zlib's wrapper, −15 to −9 for none, 16 more
// for gzip's. `flush_every` above 0 flushes the stream that often, as some writers do.
inline std::vector<std::byte> deflated_with(const std::vector<std::byte>& raw, int level, int window_bits,
                                            int memory_level, int strategy, std::size_t flush_every = 0) {
  z_stream stream{};
  (void)deflateInit2(&stream, level, Z_DEFLATED, window_bits, memory_level, strategy);  // settings of our own
  std::vector<std::byte> out(deflateBound(&stream, static_cast<uLong>(raw.size())) + 64 * (raw.size() / 1024 + 1));
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  std::size_t at = 0;
  do {
    const std::size_t piece = flush_every == 0 ? raw.size() - at : std::min(flush_every, raw.size() - at);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(raw.data() + at));
    stream.avail_in = static_cast<uInt>(piece);
    at += piece;
    (void)deflate(&stream, at == raw.size() ? Z_FINISH : Z_SYNC_FLUSH);  // the output has room for all
  } while (at < raw.size());
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::vector<std::byte> zlib_stream(const std::vector<std::byte>& raw, int level, int memory_level = 8,
                                          int strategy = Z_DEFAULT_STRATEGY) {
  return deflated_with(raw, level, 15, memory_level, strategy);
}

// A gzip member with a file name, as gzip writes one.
inline std::vector<std::byte> gzip_member_named(const std::vector<std::byte>& raw, const std::string& name) {
  const std::vector<std::byte> deflated = deflated_with(raw, 9, -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::byte> member = {std::byte{0x1F}, std::byte{0x8B}, std::byte{8}, std::byte{0x08}, std::byte{0},
                                   std::byte{0},    std::byte{0},    std::byte{0}, std::byte{2},    std::byte{3}};
  for (const char c : name) member.push_back(static_cast<std::byte>(c));
  member.push_back(std::byte{0});
  member.insert(member.end(), deflated.begin(), deflated.end());
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size())));
  for (const std::uint32_t field : {crc, static_cast<std::uint32_t>(raw.size())}) {
    for (int shift = 0; shift < 32; shift += 8) member.push_back(static_cast<std::byte>(field >> shift));
  }
  return member;
}

inline void append_u32_big_endian(std::vector<std::byte>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(value >> shift));
}

inline void append_chunk(std::vector<std::byte>& png, const char* type, const std::byte* data, std::size_t bytes) {
  append_u32_big_endian(png, static_cast<std::uint32_t>(bytes));
  const std::size_t typed = png.size();
  for (int i = 0; i < 4; ++i) png.push_back(static_cast<std::byte>(type[i]));
  png.insert(png.end(), data, data + bytes);
  append_u32_big_endian(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(&png[typed]),
                                                              static_cast<uInt>(png.size() - typed))));
}

// A PNG whose image data is `zlib_stream`, cut into IDAT chunks of the sizes given in turn (the
// last repeated), as PNG writers cut it.
inline std::vector<std::byte> png_with(const std::vector<std::byte>& zlib_stream,
                                       std::initializer_list<std::size_t> chunk_sizes) {
  std::vector<std::byte> png = {std::byte{0x89}, std::byte{'P'},  std::byte{'N'},  std::byte{'G'},
                                std::byte{0x0D}, std::byte{0x0A}, std::byte{0x1A}, std::byte{0x0A}};
  const std::vector<std::byte> header(13, std::byte{1});
  append_chunk(png, "IHDR", header.data(), header.size());
  std::size_t at = 0;
  auto size = chunk_sizes.begin();
  while (at < zlib_stream.size()) {
    const std::size_t bytes = std::min(*size, zlib_stream.size() - at);
    append_chunk(png, "IDAT", &zlib_stream[at], bytes);
    at += bytes;
    if (size + 1 != chunk_sizes.end()) ++size;
  }
  append_chunk(png, "IEND", nullptr, 0);
  return png;
}

inline std::vector<std::byte> joined(std::initializer_list<std::vector<std::byte>> parts) {
  std::vector<std::byte> all;
  for (const std::vector<std::byte>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace lzpack::test
