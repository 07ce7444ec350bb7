// Test inputs generated from a seed: text-like, random, zeros, a mix of them, markup (structured
// text) and something like x86 code. Every test and the fuzz seeds take their data from here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
  // Compiled-code-like bytes: short instructions, and every few of them a near call (e8), jump
  // (e9) or conditional jump (0f 8x) to one of a few dozen places in the code, whose relative
  // targets differ at every call site while the absolute ones repeat, as BCJ2 expects of code.
  auto add_code = [&](std::size_t count) {
    static const std::vector<std::vector<std::uint8_t>> kShortInstructions = {
        {0x55}, {0x5d}, {0xc3}, {0x48, 0x89, 0xe5}, {0x48, 0x8b, 0x45, 0xf8}, {0x31, 0xc0}, {0x48, 0x83, 0xec, 0x20},
        {0x89, 0x7d, 0xfc}, {0x8b, 0x45, 0xfc}, {0x48, 0x8d, 0x3d}, {0x0f, 0xb6, 0xc0}, {0x90}};
    const std::size_t start = data.size();
    std::vector<std::uint32_t> targets(40);
    for (std::uint32_t& target : targets) target = static_cast<std::uint32_t>(random() % std::max<std::size_t>(count, 1));
    auto add_branch = [&](std::initializer_list<std::uint8_t> opcode) {
      for (const std::uint8_t byte : opcode) data.push_back(std::byte{byte});
      const auto end = static_cast<std::uint32_t>(data.size() - start + 4);
      const std::uint32_t relative = targets[random() % targets.size()] - end;
      for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::byte>(relative >> (8 * i)));
    };
    while (data.size() - start < count) {
      switch (random() % 10) {
        case 0: case 1: case 2: add_branch({0xe8}); break;
        case 3: add_branch({0xe9}); break;
        case 4: add_branch({0x0f, static_cast<std::uint8_t>(0x84 + random() % 2)}); break;
        default:
          for (const std::uint8_t byte : kShortInstructions[random() % kShortInstructions.size()]) {
            data.push_back(std::byte{byte});
          }
      }
    }
    data.resize(start + count);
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
