#include "deflate_settings_search.h"

#include <algorithm>
#include <array>

namespace lzcodec {
namespace {

// The guesses in the order they are made, without repeats: most streams come from zlib's defaults
// (memory level 8, the default strategy) at the level and window the header names.
class Guesses {
 public:
  void add(int level, int memory_level, int window_bits, DeflateStrategy strategy) {
    const DeflateSettings settings{level, memory_level, window_bits, strategy};
    if (count_ == kMaxSettingsGuesses) return;
    for (int i = 0; i < count_; ++i) {
      const DeflateSettings& made = items_[static_cast<std::size_t>(i)];
      if (made.level == level && made.memory_level == memory_level && made.window_bits == window_bits &&
          made.strategy == strategy) {
        return;
      }
    }
    items_[static_cast<std::size_t>(count_++)] = settings;
  }
  const DeflateSettings* begin() const { return items_.data(); }
  const DeflateSettings* end() const { return items_.data() + count_; }

 private:
  std::array<DeflateSettings, kMaxSettingsGuesses> items_{};
  int count_ = 0;
};

Guesses guesses_for(const DeflateHints& hints) {
  constexpr int kUsualMemoryLevel = 8;
  const int window = hints.window_bits;
  Guesses guesses;
  const auto each_level = [&](auto add_level) {
    for (int level = hints.lowest_level; level <= hints.highest_level; ++level) add_level(level);
    for (int level = 1; level <= 9; ++level) add_level(level);
  };
  each_level([&](int level) { guesses.add(level, kUsualMemoryLevel, window, DeflateStrategy::kDefault); });
  // Huffman-only and run-length streams come out the same at every level. zlib's header names
  // the lowest levels for them and for fixed codes, whatever level they were made at.
  guesses.add(hints.highest_level, kUsualMemoryLevel, window, DeflateStrategy::kHuffmanOnly);
  guesses.add(hints.highest_level, kUsualMemoryLevel, window, DeflateStrategy::kRle);
  // PNG writers filter their rows and deflate them with zlib's filtered strategy.
  each_level([&](int level) { guesses.add(level, kUsualMemoryLevel, window, DeflateStrategy::kFiltered); });
  each_level([&](int level) { guesses.add(level, 9, window, DeflateStrategy::kDefault); });
  each_level([&](int level) { guesses.add(level, kUsualMemoryLevel, window, DeflateStrategy::kFixed); });
  for (int other_window = kMaxDeflateWindowBits; other_window >= kMinDeflateWindowBits; --other_window) {
    guesses.add(hints.highest_level, kUsualMemoryLevel, other_window, DeflateStrategy::kDefault);
  }
  for (const int memory_level : {7, 6, 5, 4, 3, 2, 1}) {
    for (int level = hints.lowest_level; level <= hints.highest_level; ++level) {
      guesses.add(level, memory_level, window, DeflateStrategy::kDefault);
    }
  }
  return guesses;
}

}  // namespace

Status find_deflate_settings(InBytes inflated, InBytes deflated, const DeflateHints& hints, DeflateSettings& settings,
                             bool& found) {
  found = false;
  for (const DeflateSettings& guess : guesses_for(hints)) {
    const Status status = deflate_gives(inflated, guess, deflated, found);
    if (status != Status::kOk) return status;
    if (found) {
      settings = guess;
      return Status::kOk;
    }
  }
  return Status::kOk;
}

}  // namespace lzcodec
