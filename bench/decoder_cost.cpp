// What decoding costs per byte of payload when the payload is nothing but small blocks: each block
// brings its own decoder state, so a payload of tiny blocks is where the payload's length, not
// the raw length, sets the work. For every coding method, text is cut into the smallest blocks
// that method shrinks, each coded on its own and, for the methods that take history, once more
// with as much history as the format allows; the payload is restored on one thread, and the time
// per byte of payload and raw data printed as a Markdown table. Used by bench/decoder_bounds.py.
//
// Usage: decoder_cost [megabytes of raw data per method, default 2]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "format.h"
#include "lzcodec.h"
#include "method_encoder.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<std::byte>;
using lzcodec::Method;

struct Case {
  const char* name;
  lzcodec::Candidate candidate;
  bool with_history;
  // zpaq blocks but the last hold at least kMinBlockBytes: the format refuses smaller ones.
  std::size_t smallest_block = 32;
};

// The payload of `raw` cut into blocks of `block_bytes`, each coded with `candidate` (and its
// history, where asked for), or empty when the method shrinks too few of them.
Bytes code_in_blocks(const Bytes& raw, std::size_t block_bytes, const Case& test) {
  Bytes payload = {std::byte{lzcodec::kFormatTag}, std::byte{lzcodec::kFormatVersion}};
  std::size_t coded_blocks = 0;
  Bytes coded(block_bytes);
  for (std::size_t offset = 0; offset < raw.size(); offset += block_bytes) {
    const std::size_t size = std::min(block_bytes, raw.size() - offset);
    const std::size_t history = test.with_history ? std::min(offset, lzcodec::kMaxHistoryPerRawByte * size) : 0;
    const lzcodec::InBytes input(&raw[offset], size);
    std::size_t written = 0;
    if (size < 2 || lzcodec::encode_block(test.candidate, input, {&raw[offset - history], history}, 0,
                                          lzcodec::OutBytes(coded.data(), size - 1), written) != lzcodec::Status::kOk) {
      written = 0;
    }
    lzcodec::BlockHeader header;
    header.final = offset + size == raw.size();
    header.raw_size = static_cast<std::uint32_t>(size);
    header.checksum = lzcodec::checksum_of(input.data(), size, offset);
    const lzcodec::InBytes data = written > 0 ? lzcodec::InBytes(coded.data(), written) : input;
    if (written > 0) {
      ++coded_blocks;
      header.method = test.candidate.method;
      header.parameters = test.candidate.parameters;
      if (lzcodec::takes_history(header.method)) header.history_bytes = static_cast<std::uint32_t>(history);
    }
    header.coded_size = static_cast<std::uint32_t>(data.size());
    std::byte encoded[32];
    const std::size_t length = lzcodec::write_block_header(header, encoded);
    payload.insert(payload.end(), encoded, encoded + length);
    payload.insert(payload.end(), data.begin(), data.end());
  }
  return coded_blocks * block_bytes * 10 >= raw.size() * 9 ? payload : Bytes{};
}

// The process's CPU time: decoding runs on one thread and nothing else runs meanwhile, and it
// changes far less than the wall clock on a busy machine.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2;
  const Bytes raw = lzpack::test::make_data(lzpack::test::DataKind::kText, megabytes << 20, 3);
  const Case cases[] = {
      {"lz4", {Method::kLz4, 6, {}}, false},
      {"zstd", {Method::kZstd, 6, {}}, false},
      {"zstd, history", {Method::kZstd, 6, {}}, true},
      {"brotli", {Method::kBrotli, 6, {}}, false},
      {"lzma", {Method::kLzma, 6, {}}, false},
      {"lzma, history", {Method::kLzma, 6, {}}, true},
      {"lzma-x86", {Method::kLzmaX86, 6, {}}, false},
      {"lzma-delta", {Method::kLzmaDelta, 6, {0}}, false},
      {"bzip3", {Method::kBzip3, 9, {}}, false},
      {"ppmd", {Method::kPpmd, 9, {6, 0}}, false},
      {"lzma-bcj2", {Method::kBcj2, 6, {}}, false},
      {"zstd-x86", {Method::kZstdX86, 6, {}}, false},
      {"brotli-x86", {Method::kBrotliX86, 6, {}}, false},
      {"zpaq", {Method::kZpaq, 0, {0, 0}}, false, lzcodec::kMinBlockBytes},
  };
  std::printf("Small blocks of text, %zu MiB per method, restored on one thread (CPU time).\n\n", megabytes);
  std::printf("| method | block bytes | blocks | payload bytes | CPU seconds | ns per payload byte | ns per byte (raw + payload) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  const LZCodecOptions one_thread{1, 0, 0};
  for (const Case& test : cases) {
    // The smallest of these sizes that the method shrinks, block after block.
    Bytes payload;
    std::size_t block_bytes = test.smallest_block;
    for (; block_bytes <= 64 * 1024 && payload.empty(); block_bytes *= 2) payload = code_in_blocks(raw, block_bytes, test);
    block_bytes /= 2;
    if (payload.empty()) {
      std::printf("| %s | - | - | - | - | - | - |\n", test.name);
      continue;
    }
    Bytes restored(raw.size());
    const double start = cpu_seconds();
    const std::int64_t result = OodleLZ_Decompress(payload.data(), static_cast<std::int64_t>(payload.size()), restored.data(),
                                                   static_cast<std::int64_t>(restored.size()), 0, 0, &one_thread, 0, 0, 0,
                                                   0, 0, 0, 0);
    const double seconds = cpu_seconds() - start;
    if (result != static_cast<std::int64_t>(raw.size()) || restored != raw) {
      std::printf("| %s | %zu | failed to restore | | | | |\n", test.name, block_bytes);
      return 1;
    }
    const auto payload_bytes = static_cast<double>(payload.size());
    std::printf("| %s | %zu | %zu | %zu | %.3f | %.1f | %.1f |\n", test.name, block_bytes,
                (raw.size() + block_bytes - 1) / block_bytes, payload.size(), seconds, seconds * 1e9 / payload_bytes,
                seconds * 1e9 / (payload_bytes + static_cast<double>(raw.size())));
  }
  return 0;
}
