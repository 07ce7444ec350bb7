#include "deflate_settings_search.h"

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

// zlib writes the level into its wrappers' headers (zlib's FLEVEL, gzip's XFL) and info-zip into
// zip's flags: a stream made with zlib at another level than its header names is rare, and each
// wrong guess costs zlib's work up to the end of its first deflate block, so the guesses keep to
// the levels named. Those headers name the lowest levels for the strategies that ignore the level
// (Huffman only, run-length) and for fixed codes, which may have been made at any level.
Guesses guesses_for(const DeflateHints& hints) {
  constexpr int kUsualMemoryLevel = 8;
  const int window = hints.window_bits;
  Guesses guesses;
  const auto each_named_level = [&](auto add_level) {
    for (int level = hints.lowest_level; level <= hints.highest_level; ++level) add_level(level);
  };
  // zlib's defaults first; PNG writers filter their rows and use zlib's filtered strategy; gzip's
  // and zip's users often take zlib's largest memory level.
  for (const DeflateStrategy strategy : {DeflateStrategy::kDefault, DeflateStrategy::kFiltered}) {
    for (const int memory_level : {kUsualMemoryLevel, 9}) {
      each_named_level([&](int level) { guesses.add(level, memory_level, window, strategy); });
    }
  }
  if (hints.lowest_level == 1) {
    guesses.add(1, kUsualMemoryLevel, window, DeflateStrategy::kHuffmanOnly);
    guesses.add(1, kUsualMemoryLevel, window, DeflateStrategy::kRle);
    for (int level = 1; level <= 9; ++level) guesses.add(level, kUsualMemoryLevel, window, DeflateStrategy::kFixed);
  }
  // Smaller memory levels are rare: tried at one level only. The window is zlib's header's, or
  // 15 for gzip and zip, whose writers take zlib's largest.
  for (const int memory_level : {7, 6, 5, 4, 3, 2, 1}) {
    guesses.add(hints.highest_level, memory_level, window, DeflateStrategy::kDefault);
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
