// zlib's raw deflate streams, inflated and deflated again at given settings.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "backend.h"

// zlib-ng's compatible mode deflates differently from zlib at the same settings: streams kept
// inflated by one would not rebuild with the other.
#ifdef ZLIBNG_VERSION
#error "lzcodec rebuilds deflate streams with zlib itself, not zlib-ng"
#endif

namespace lzcodec {
namespace {

// How much the inflated copy grows at a time, and the bytes deflate_gives compares at a time.
constexpr std::size_t kFirstInflatedBytes = 64 * 1024;
constexpr std::size_t kCompareChunkBytes = 64 * 1024;

int zlib_strategy(DeflateStrategy strategy) {
  switch (strategy) {
    case DeflateStrategy::kDefault:
      return Z_DEFAULT_STRATEGY;
    case DeflateStrategy::kFiltered:
      return Z_FILTERED;
    case DeflateStrategy::kHuffmanOnly:
      return Z_HUFFMAN_ONLY;
    case DeflateStrategy::kRle:
      return Z_RLE;
    case DeflateStrategy::kFixed:
      return Z_FIXED;
  }
  return Z_DEFAULT_STRATEGY;
}

Bytef* next_in_of(InBytes bytes) { return reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data())); }

// A deflater at `settings` over `inflated`, ended with the object.
class Deflater {
 public:
  Deflater(InBytes inflated, const DeflateSettings& settings) {
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    result_ = deflateInit2(&stream_, settings.level, Z_DEFLATED, -settings.window_bits, settings.memory_level,
                           zlib_strategy(settings.strategy));
    stream_.next_in = next_in_of(inflated);
    stream_.avail_in = static_cast<uInt>(inflated.size());
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (result_ == Z_OK) (void)deflateEnd(&stream_);  // the output is read already; ending only frees
  }
  bool started() const { return result_ == Z_OK; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  int result_ = Z_STREAM_ERROR;
};

}  // namespace

bool deflate_settings_valid(const DeflateSettings& settings) {
  return settings.level >= 1 && settings.level <= 9 && settings.memory_level >= 1 && settings.memory_level <= 9 &&
         settings.window_bits >= kMinDeflateWindowBits && settings.window_bits <= kMaxDeflateWindowBits &&
         static_cast<std::uint8_t>(settings.strategy) <= static_cast<std::uint8_t>(DeflateStrategy::kFixed);
}

const char* linked_zlib_version() { return zlibVersion(); }

bool zlib_version_matches() { return std::strcmp(zlibVersion(), ZLIB_VERSION) == 0; }

Status inflate_stream(InBytes deflated, std::size_t max_inflated, std::vector<std::byte>& inflated,
                      std::size_t& consumed) {
  if (deflated.size() > UINT_MAX) deflated = deflated.first(UINT_MAX);
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return Status::kNoMemory;
  stream.next_in = next_in_of(deflated);
  stream.avail_in = static_cast<uInt>(deflated.size());
  Status status = Status::kCorrupt;
  try {
    inflated.assign(std::min(max_inflated, kFirstInflatedBytes), std::byte{0});
    std::size_t produced = 0;
    for (;;) {
      if (produced == inflated.size()) {
        if (inflated.size() == max_inflated) break;
        inflated.resize(std::min(max_inflated, 2 * inflated.size()));
      }
      const std::size_t room = std::min<std::size_t>(inflated.size() - produced, UINT_MAX);
      stream.next_out = reinterpret_cast<Bytef*>(inflated.data() + produced);
      stream.avail_out = static_cast<uInt>(room);
      const int result = inflate(&stream, Z_NO_FLUSH);
      produced += room - stream.avail_out;
      if (result == Z_STREAM_END) {
        inflated.resize(produced);
        consumed = deflated.size() - stream.avail_in;
        status = Status::kOk;
        break;
      }
      if (result == Z_MEM_ERROR) {
        status = Status::kNoMemory;
        break;
      }
      // Anything else but room wanted for more output is a stream that is damaged or cut short.
      if (result != Z_OK && !(result == Z_BUF_ERROR && stream.avail_out == 0)) break;
      if (stream.avail_out != 0 && stream.avail_in == 0) break;
    }
  } catch (const std::bad_alloc&) {
    status = Status::kNoMemory;
  }
  (void)inflateEnd(&stream);  // only frees
  return status;
}

Status deflate_gives(InBytes inflated, const DeflateSettings& settings, InBytes expected, bool& same) {
  same = false;
  if (!deflate_settings_valid(settings) || inflated.size() > UINT_MAX) return Status::kOk;
  Deflater deflater(inflated, settings);
  if (!deflater.started()) return Status::kNoMemory;
  z_stream& stream = deflater.stream();
  std::byte chunk[kCompareChunkBytes];
  std::size_t compared = 0;
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    const int result = deflate(&stream, Z_FINISH);
    const std::size_t produced = sizeof chunk - stream.avail_out;
    if (produced > expected.size() - compared || std::memcmp(chunk, expected.data() + compared, produced) != 0) {
      return Status::kOk;
    }
    compared += produced;
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) return Status::kOk;
  }
  same = compared == expected.size();
  return Status::kOk;
}

Status deflate_exactly(InBytes inflated, const DeflateSettings& settings, OutBytes deflated) {
  if (!deflate_settings_valid(settings) || inflated.size() > UINT_MAX || deflated.size() > UINT_MAX) {
    return Status::kCorrupt;
  }
  Deflater deflater(inflated, settings);
  if (!deflater.started()) return Status::kNoMemory;
  z_stream& stream = deflater.stream();
  stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
  stream.avail_out = static_cast<uInt>(deflated.size());
  // With all the input given and Z_FINISH, deflate stops at the stream's end or when the output is
  // full, and an output filled to its last byte may stop it just before it notices the end: one
  // byte more of room then tells a stream of exactly that length from a longer one.
  const int result = deflate(&stream, Z_FINISH);
  if (result == Z_STREAM_END) return stream.avail_out == 0 ? Status::kOk : Status::kCorrupt;
  if (result != Z_OK || stream.avail_out != 0) return Status::kCorrupt;
  Bytef spare = 0;
  stream.next_out = &spare;
  stream.avail_out = 1;
  return deflate(&stream, Z_FINISH) == Z_STREAM_END && stream.avail_out == 1 ? Status::kOk : Status::kCorrupt;
}

std::uint32_t adler32_of(InBytes bytes, std::uint32_t running) {
  return static_cast<std::uint32_t>(adler32_z(running, next_in_of(bytes), bytes.size()));
}

std::uint32_t crc32_of(InBytes bytes, std::uint32_t running) {
  return static_cast<std::uint32_t>(crc32_z(running, next_in_of(bytes), bytes.size()));
}

}  // namespace lzcodec
