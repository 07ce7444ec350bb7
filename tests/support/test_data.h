// Test inputs generated from a seed: text-like, random, zeros, a mix of them, markup (structured
// text) and something like x86 code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lzpack::test {

enum class DataKind { kText, kRandom, kZeros, kMixed, kMarkup, kCode };

inline const char* name_of(DataKind kind) {
  switch (kind) {
    case DataKind::kText: return "text";
    case DataKind::kRandom: return "random";
    case DataKind::kZeros: return "zeros";
    case DataKind::kMixed: return "mixed";
    case DataKind::kMarkup: return "markup";
    case DataKind::kCode: return "code";
  }
  return "?";
}

inline std::vector<std::byte> make_data(DataKind kind, std::size_t bytes, std::uint32_t seed = 1) {
  static const char* const kWords[] = {"the ",  "block ", "coder ", "of ",    "a ",     "match ",  "window ",
                                       "and ",  "sorted ", "bytes ", "file ", "tables ", "which ", "\n"};
  std::mt19937 random(seed);
  std::vector<std::byte> data;
  data.reserve(bytes);
  auto add_text = [&](std::size_t count) {
    while (count > 0) {
      const std::string word = kWords[random() % std::size(kWords)];
      for (std::size_t i = 0; i < word.size() && count > 0; ++i, --count) data.push_back(static_cast<std::byte>(word[i]));
    }
  };
  // Short instruction runs, each ending in a call to a near target, as x86 code is dense in them.
  auto add_code = [&](std::size_t count) {
    static const std::uint8_t kBody[] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x83, 0xEC, 0x10, 0x8B, 0x45, 0xFC};
    while (count > 0) {
      std::vector<std::uint8_t> piece(kBody, kBody + 1 + random() % std::size(kBody));
      piece.push_back(0xE8);
      const auto target = static_cast<std::uint32_t>(static_cast<std::int32_t>(random() % 65536) - 32768);
      for (int i = 0; i < 4; ++i) piece.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
      for (std::size_t i = 0; i < piece.size() && count > 0; ++i, --count) data.push_back(std::byte{piece[i]});
    }
  };
  // Records in tags, as XML, HTML and the like hold them.
  auto add_markup = [&](std::size_t count) {
    static const char* const kTags[] = {"item", "name", "size", "path", "entry", "value"};
    while (count > 0) {
      const std::string tag = kTags[random() % std::size(kTags)];
      const std::string record = "<" + tag + " id=\"" + std::to_string(random() % 100000) + "\">" +
                                 kWords[random() % std::size(kWords)] + "</" + tag + ">\n";
      for (std::size_t i = 0; i < record.size() && count > 0; ++i, --count) data.push_back(static_cast<std::byte>(record[i]));
    }
  };
  auto add_random = [&](std::size_t count) {
    for (; count > 0; --count) data.push_back(static_cast<std::byte>(random() & 0xFF));
  };
  switch (kind) {
    case DataKind::kText: add_text(bytes); break;
    case DataKind::kRandom: add_random(bytes); break;
    case DataKind::kZeros: data.resize(bytes); break;
    case DataKind::kMarkup: add_markup(bytes); break;
    case DataKind::kCode: add_code(bytes); break;
    case DataKind::kMixed:
      while (data.size() < bytes) {
        const std::size_t left = bytes - data.size();
        const std::size_t run = std::min<std::size_t>(left, 1 + random() % 100000);
        switch (random() % 3) {
          case 0: add_text(run); break;
          case 1: add_random(run); break;
          default: data.resize(data.size() + run); break;
        }
      }
      break;
  }
  return data;
}

}  // namespace lzpack::test
