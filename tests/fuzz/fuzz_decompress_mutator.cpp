// libFuzzer's own mutations, then, most of the time, the lengths mended: each block's coded size
// kept within the input, the last block marked final (it runs to the end), coded blocks kept
// smaller than their raw size, history kept within the raw data before the block, and the claimed
// raw length set to the sum of the blocks'. A mutated payload then gets past the header checks and
// into a decoder, instead of being refused for a length that no longer adds up. Some of the time
// bytes are appended after the mended payload, or the claim and one block's raw size are inflated,
// so that decoders meet leftover bytes and claims far beyond what their bytes hold; and some of the
// time a chain of small blocks with history is appended, each starting from all the data before it
// or from as much as the format allows, so that decoders meet long chains whose history dwarfs
// them. A block coded with a dictionary names the one this build has, a zpaq block one of its
// models, and one of deflate streams kept inflated an inner method that may code them. Linked into
// the libFuzzer build of fuzz_decompress only; the layouts are those of docs/format.md, version 2.
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

constexpr std::size_t kLengthBytes = 4;
constexpr std::uint8_t kFormatTag = 0xB7;
constexpr std::size_t kPayloadHeaderBytes = 2;
constexpr std::uint8_t kFinalMark = 0x80;
constexpr std::uint8_t kHistoryMark = 0x20;
constexpr std::uint8_t kMethodMask = 0x1F;
constexpr std::uint8_t kCompactMark = 0xC0;
constexpr std::uint8_t kStored = 0;
// Parameter bytes per method, and which methods take history (zstd and lzma).
constexpr std::uint8_t kParameterBytes[] = {0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 0, 1, 2, 2};
constexpr std::uint8_t kMethodCount = sizeof kParameterBytes;
constexpr std::uint8_t kFirstVersionMethods = 8;  // version 1: methods 0 to 7, no history
constexpr bool takes_history(std::uint8_t method) { return method == 2 || method == 4; }
constexpr std::size_t kHistoryBytes = 4;
constexpr std::size_t kSizesBytes = 8;
constexpr std::size_t kChecksumBytes = 4;
constexpr std::uint64_t kSmallClaimBytes = 2 * 1024 * 1024;  // as in fuzz_decompress.cpp
constexpr std::uint32_t kLargeClaimBit = 0x80000000u;
constexpr std::uint32_t kLargeClaimBytes = 64 * 1024 * 1024;
constexpr unsigned kRawMutationOneIn = 4;
constexpr unsigned kAppendOneIn = 8;
constexpr unsigned kInflateOneIn = 16;
constexpr unsigned kChainOneIn = 6;
constexpr std::size_t kMostChainBlocks = 64;
constexpr std::uint64_t kHistoryPerRawByte = 4;  // the format's bound on a block's history
// A block coded with a built-in dictionary: the one identifier this build knows, and at most one
// zstd block of raw bytes. Other identifiers and sizes are refused before any decoder runs.
constexpr std::uint8_t kDictionaryMethod = 11;
constexpr std::uint8_t kTextDictionary = 1;
constexpr std::uint64_t kMaxDictionaryBlockBytes = 128 * 1024;
// A zpaq block names one of the models this build has by its identifier; others are refused
// before any decoder runs.
constexpr std::uint8_t kZpaqMethod = 14;
constexpr std::uint8_t kZpaqModels = 8;
// Deflate streams kept inflated (and JPEG images recoded), and the methods that may code what they
// inflate to.
constexpr std::uint8_t kInflatedMethod = 15;
constexpr std::uint8_t kRecodedMethod = 16;
constexpr std::uint8_t kInflatedInnerMethods[] = {2, 3, 4, 8, 11, 14};

std::uint32_t load_le32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

void store_le32(std::uint8_t* out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A raw size that the block's coded size can stand for: equal for a stored block, larger for a
// coded one.
std::uint64_t plausible_raw(std::uint8_t method, std::uint64_t raw, std::size_t coded) {
  if (method == kStored) return coded;
  if (method == kDictionaryMethod && raw > kMaxDictionaryBlockBytes) raw = coded + 1 + raw % 64;
  return raw > coded ? raw : coded + 1 + raw % 64;
}

// Names the dictionary or a zpaq model this build has, or an inner method that may code deflate
// streams kept inflated (and what that method's parameter names), in a block whose parameter
// bytes start at `parameter`.
void mend_parameters(std::uint8_t method, std::uint8_t* data, std::size_t size, std::size_t parameter) {
  if (parameter >= size) return;
  if (method == kDictionaryMethod) data[parameter] = kTextDictionary;
  if (method == kZpaqMethod) data[parameter] %= kZpaqModels;
  if (method == kInflatedMethod || method == kRecodedMethod) {
    data[parameter] = kInflatedInnerMethods[data[parameter] % sizeof kInflatedInnerMethods];
    mend_parameters(data[parameter], data, size, parameter + 1);
  }
}

// Where a mended payload's final block is, for appending a chain after it.
struct FinalBlock {
  std::size_t at = 0;     // 0: there is none
  std::size_t fixed = 0;  // its kind, parameters and history field
  std::uint64_t raw = 0;
};

// Mends the blocks from `position` on; returns the raw bytes they add up to, in `first_sized`
// where the first block's raw size field is (0: none), and in `last` the final block.
std::uint64_t mend_blocks(std::uint8_t* data, std::size_t size, std::size_t position, bool first_version,
                          std::size_t& first_sized, FinalBlock& last) {
  std::uint64_t raw_total = 0;
  first_sized = 0;
  while (position < size) {
    std::uint8_t& kind = data[position];
    const auto method = static_cast<std::uint8_t>((kind & kMethodMask) % (first_version ? kFirstVersionMethods : kMethodCount));
    const bool history = !first_version && (kind & kHistoryMark) != 0 && takes_history(method) && raw_total > 0;
    kind = static_cast<std::uint8_t>(method | (kind & kFinalMark) | (history ? kHistoryMark : 0));
    const std::size_t fixed = 1 + kParameterBytes[method] + (history ? kHistoryBytes : 0);
    const std::size_t left = size - position;
    mend_parameters(method, data, size, position + 1);
    if (history && left >= fixed) {
      const std::size_t at = position + fixed - kHistoryBytes;
      store_le32(&data[at], 1 + load_le32(&data[at]) % raw_total);
    }
    // A block whose sizes would not fit, or whose coded bytes would run to the end, becomes the
    // final block, which takes whatever follows.
    bool final = (kind & kFinalMark) != 0 || left < fixed + kSizesBytes + kChecksumBytes;
    if (!final) {
      const std::size_t available = left - fixed - kSizesBytes - kChecksumBytes;
      const std::size_t coded = load_le32(&data[position + fixed + 4]);
      if (coded + fixed + kChecksumBytes + 1 > available) {
        final = true;
      } else {
        const std::uint64_t raw = plausible_raw(method, load_le32(&data[position + fixed]), coded);
        store_le32(&data[position + fixed], raw);
        if (first_sized == 0) first_sized = position + fixed;
        raw_total += raw;
        position += fixed + kSizesBytes + kChecksumBytes + coded;
        continue;
      }
    }
    kind |= kFinalMark;
    if (left < fixed + kChecksumBytes) break;
    const std::size_t coded = left - fixed - kChecksumBytes;
    const std::uint64_t raw = plausible_raw(method, data[position + fixed], coded);
    raw_total += raw;
    last = {position, fixed, raw};
    break;
  }
  return raw_total;
}

std::uint64_t mend_compact(std::uint8_t* data, std::size_t size, std::size_t position) {
  const auto method = static_cast<std::uint8_t>((data[position] & kMethodMask) % kMethodCount);
  data[position] = static_cast<std::uint8_t>(kCompactMark | method);
  mend_parameters(method, data, size, position + 1);
  const std::size_t fixed = 1 + kParameterBytes[method] + kChecksumBytes;
  if (size - position < fixed) return 0;
  const std::size_t coded = size - position - fixed;
  return plausible_raw(method, data[position + 1], coded);
}

// Makes the final block an inner one (its sizes written out), then appends a chain of zstd or
// lzma blocks with history after it, the last of them final. Each chain block takes its coded
// bytes from the start of the old final block's, so that decoders see real stream openings, and
// restores a little more than it holds, or, some of the time, far more. Returns the new size and
// adds the chain's raw bytes to `raw_total`.
std::size_t append_chain(std::uint8_t* data, std::size_t size, std::size_t max_size, const FinalBlock& last,
                         unsigned seed, std::uint64_t& raw_total) {
  const std::size_t sizes_at = last.at + last.fixed;
  const std::size_t old_coded_at = sizes_at + kChecksumBytes;
  if (last.at == 0 || size < old_coded_at || size + kSizesBytes > max_size) return size;
  const std::size_t old_coded = size - old_coded_at;
  std::copy_backward(data + sizes_at, data + size, data + size + kSizesBytes);
  size += kSizesBytes;
  store_le32(&data[sizes_at], last.raw);
  store_le32(&data[sizes_at + 4], old_coded);
  data[last.at] &= static_cast<std::uint8_t>(~kFinalMark);
  const std::uint8_t* const pattern = data + sizes_at + kSizesBytes + kChecksumBytes;

  const std::uint8_t method = (seed >> 5) % 2 == 0 ? 2 : 4;
  const bool whole_history = (seed >> 6) % 2 == 0;
  const bool inflated = (seed >> 7) % 4 == 0;
  const std::size_t coded = 1 + (seed >> 9) % 24;
  const std::size_t count = 1 + (seed >> 14) % kMostChainBlocks;
  for (std::size_t i = 0; i < count; ++i) {
    const bool final = i + 1 == count;
    const std::size_t header = 1 + kHistoryBytes + (final ? 0 : kSizesBytes) + kChecksumBytes;
    if (size + header + coded > max_size) break;
    const std::uint64_t raw = inflated ? (coded << 16) : coded + 1 + (seed >> 19) % 64;
    const std::uint64_t history = whole_history ? raw_total : std::min(raw_total, kHistoryPerRawByte * raw);
    std::uint8_t* at = data + size;
    *at++ = static_cast<std::uint8_t>(method | kHistoryMark | (final ? kFinalMark : 0));
    store_le32(at, history);
    at += kHistoryBytes;
    if (!final) {
      store_le32(at, raw);
      store_le32(at + 4, coded);
      at += kSizesBytes;
    }
    store_le32(at, seed * 2654435761u + i);
    at += kChecksumBytes;
    for (std::size_t b = 0; b < coded; ++b) at[b] = b < old_coded ? pattern[b] : static_cast<std::uint8_t>(seed >> b);
    size += header + coded;
    raw_total += raw;
    if (final) break;
  }
  // A chain cut short by the room left has no final block: the payload then does not add up.
  return size;
}

std::size_t mend_lengths(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed) {
  const std::size_t start = kLengthBytes;
  std::size_t first_sized = 0;
  std::uint64_t raw_total = 0;
  if ((data[start] & 0xE0) == kCompactMark) {
    raw_total = mend_compact(data, size, start);
  } else {
    const bool first_version = data[start] == kFormatTag && data[start + 1] == 1;
    data[start] = kFormatTag;
    data[start + 1] = first_version ? 1 : 2;
    FinalBlock last;
    raw_total = mend_blocks(data, size, start + kPayloadHeaderBytes, first_version, first_sized, last);
    if (!first_version && seed / kRawMutationOneIn % kChainOneIn == 2) {
      size = append_chain(data, size, max_size, last, seed, raw_total);
    }
  }
  if (raw_total <= kSmallClaimBytes) {
    store_le32(data, raw_total);
  } else if (raw_total <= kLargeClaimBytes) {
    store_le32(data, kLargeClaimBit | raw_total);
  }

  // Inflated: the claim far beyond the blocks', and one block's raw size with it.
  if (seed / kRawMutationOneIn % kInflateOneIn == 0) {
    const std::uint32_t inflated = kLargeClaimBytes / (1 + seed % 64);
    store_le32(data, kLargeClaimBit | inflated);
    if (first_sized != 0) store_le32(&data[first_sized], inflated / 2);
  }
  // Bytes left over after the payload, which no decoder may take as its own.
  if (seed / kRawMutationOneIn % kAppendOneIn == 1 && size < max_size) {
    const std::size_t extra = std::min<std::size_t>(max_size - size, 1 + seed % 32);
    std::fill(data + size, data + size + extra, static_cast<std::uint8_t>(seed >> 8));
    size += extra;
  }
  return size;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed % kRawMutationOneIn != 0 && size >= kLengthBytes + kPayloadHeaderBytes) {
    size = mend_lengths(data, size, max_size, seed);
  }
  return size;
}
