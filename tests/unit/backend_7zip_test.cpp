// The adapters over 7-Zip's code, PPMd and BCJ2 + LZMA2: round trips through buffers fenced by
// unreadable pages, encoders that must stop at the end of the space they are given, and a table
// of damaged blocks per method, each of which must come back kCorrupt without a read or write
// outside its buffers and without allocating what its claims ask for. And 7-Zip's x86 branch
// converter against liblzma's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "backend.h"
#include "little_endian.h"
#include "support/guarded_buffer.h"
#include "support/test_data.h"

namespace {

using lzcodec::Status;
using lzpack::test::DataKind;
using lzpack::test::make_data;
using lzpack::test::name_of;
using lzpack::test::Flush;
using lzpack::test::GuardedBuffer;
using Bytes = std::vector<std::byte>;

enum class Method { kPpmd, kBcj2 };

// Level 5 in the first field, which the tests below read as `preset`, with the other two fields at
// false and 0; the BCJ2 helpers use it for every BCJ2 block.
constexpr lzcodec::LzmaPreset kBcj2Preset = {5, false, 0};
// Six 32-bit fields: the call and jump byte counts at offsets 0 and 4, then the four stream
// lengths at 8, 12, 16 and 20, so 6 * 4 = 24.
constexpr std::size_t kBcj2HeaderBytes = 24;
constexpr std::uint32_t kMiB = std::uint32_t{1} << 20;


// Encode and decode both call this with the raw size, so a decoder given the same `raw_bytes` gets
// the order and memory the block was coded with. For a 1-byte block the limit is
// kPpmdMinMemoryBytes, so the memory is that minimum. For a 1 MiB block the limit is 16 MiB, which
// is also the cap.
lzcodec::PpmdParameters ppmd_parameters_for(std::size_t raw_bytes) {
  return {6, std::min(16 * kMiB, lzcodec::ppmd_memory_limit(raw_bytes))};
}

// Dispatches to the adapter for `method`; `written` is only meaningful when the result is kOk.
Status encode(Method method, lzcodec::InBytes raw, lzcodec::OutBytes coded, std::size_t& written) {
  return method == Method::kPpmd ? lzcodec::ppmd_encode(raw, ppmd_parameters_for(raw.size()), coded, written)
                                 : lzcodec::bcj2_encode(raw, kBcj2Preset, coded, written);
}

// Codes `raw` from a fenced buffer into a fenced one with room for some growth.
Bytes encode_guarded(Method method, const Bytes& raw) {
  // The input is exactly the raw size, so any read past its fenced end lands on the guard page.
  GuardedBuffer input(raw.size());
  input.fill(raw.data(), raw.size());
  // Room for 25% growth plus 4096 bytes. For 65536 raw bytes that is 65536 + 16384 + 4096 = 86016,
  // enough that kDoesNotFit here would be a failure of the test rather than of the data.
  GuardedBuffer coded(raw.size() + raw.size() / 4 + 4096);
  std::size_t written = 0;
  const Status status = encode(method, {input.data(), input.size()}, {coded.data(), coded.size()}, written);
  // An empty result stands for failure; callers assert it is not empty before using it.
  if (status != Status::kOk) return {};
  return Bytes(coded.data(), coded.data() + written);
}

// Decodes from a buffer of exactly the coded bytes into one of exactly `raw_bytes`, each with its
// `flush` end against its guard page.
template <typename Decode>
Status decode_guarded(const Bytes& coded, std::size_t raw_bytes, Flush flush, Bytes* restored, Decode decode) {
  // Both buffers are sized exactly, so an over-read of the coded bytes or an over-write of the
  // output at the `flush` end faults instead of passing silently.
  GuardedBuffer input(coded.size(), flush);
  input.fill(coded.data(), coded.size());
  GuardedBuffer output(raw_bytes, flush);
  const Status status = decode(lzcodec::InBytes(input.data(), input.size()), lzcodec::OutBytes(output.data(), output.size()));
  // The output is copied back even when decoding failed, so a caller may compare it only after
  // checking the status.
  if (restored != nullptr) restored->assign(output.data(), output.data() + output.size());
  return status;
}

// Derives the PPMd parameters from `raw_bytes` just as `encode` did from the raw size, so a
// correct block decodes with the parameters it was made with.
Status decode_guarded(Method method, const Bytes& coded, std::size_t raw_bytes, Flush flush, Bytes* restored = nullptr) {
  return decode_guarded(coded, raw_bytes, flush, restored, [&](lzcodec::InBytes in, lzcodec::OutBytes out) {
    return method == Method::kPpmd ? lzcodec::ppmd_decode(in, ppmd_parameters_for(raw_bytes), out)
                                   : lzcodec::bcj2_decode(in, out);
  });
}

// Gives the lowercase prefix of the parameterised test names.
const char* name_of(Method method) { return method == Method::kPpmd ? "ppmd" : "bcj2"; }

using RoundTripCase = std::tuple<Method, DataKind, std::size_t>;
class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, RestoresExactly) {
  const auto [method, kind, bytes] = GetParam();
  // The seed is the size itself, so each size gets its own data and a rerun gets the same data.
  const Bytes raw = make_data(kind, bytes, static_cast<std::uint32_t>(bytes));
  const Bytes coded = encode_guarded(method, raw);
  ASSERT_FALSE(coded.empty());
  // Decoding twice, with the data flush against the end guard and then against the start guard,
  // catches reads and writes past either end.
  for (const Flush flush : {Flush::kEnd, Flush::kStart}) {
    Bytes restored;
    ASSERT_EQ(decode_guarded(method, coded, raw.size(), flush, &restored), Status::kOk);
    EXPECT_TRUE(restored == raw);
  }
}

std::string round_trip_name(const ::testing::TestParamInfo<RoundTripCase>& info) {
  const auto [method, kind, bytes] = info.param;
  // Names have the form method_kind_size, one per combination of the three parameters.
  return std::string(name_of(method)) + "_" + name_of(kind) + "_" + std::to_string(bytes);
}

// Sizes around a page, one past 64 KiB, and a few MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Combine(::testing::Values(Method::kPpmd, Method::kBcj2),
                                            ::testing::Values(DataKind::kText, DataKind::kRandom, DataKind::kZeros, DataKind::kCode),
                                            ::testing::Values(std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                                              std::size_t{4097}, std::size_t{65537},
                                                              std::size_t{3 * kMiB + 1})),
                         round_trip_name);

TEST(Ppmd, ParametersAtTheirBoundsRoundTrip) {
  // A 1 MiB model at order 64 fills up and starts over many times in a MiB of text.
  const Bytes raw = make_data(DataKind::kText, kMiB, 11);
  // This fixes the third case below at 16 MiB, the largest memory a 1 MiB block may use.
  ASSERT_EQ(lzcodec::ppmd_memory_limit(raw.size()), 16 * kMiB);
  // The cases are the smallest order and the largest order, each with the smallest model, and
  // order 8 with the full limit, so both the order bounds and the memory bounds are exercised.
  const lzcodec::PpmdParameters cases[] = {{lzcodec::kPpmdMinOrder, lzcodec::kPpmdMinMemoryBytes},
                                           {lzcodec::kPpmdMaxOrder, lzcodec::kPpmdMinMemoryBytes},
                                           {8, lzcodec::ppmd_memory_limit(raw.size())}};
  for (const lzcodec::PpmdParameters& parameters : cases) {
    // A plain vector is enough here; only the decode side goes through fenced buffers.
    Bytes coded(raw.size() + 4096);
    std::size_t written = 0;
    ASSERT_EQ(lzcodec::ppmd_encode(raw, parameters, coded, written), Status::kOk) << parameters.order;
    // Shrinking to `written` gives the decoder exactly the coded bytes, so the guard page sits
    // right after them.
    coded.resize(written);
    Bytes restored;
    EXPECT_EQ(decode_guarded(coded, raw.size(), Flush::kEnd, &restored,
                             [&](lzcodec::InBytes in, lzcodec::OutBytes out) {
                               return lzcodec::ppmd_decode(in, parameters, out);
                             }),
              Status::kOk)
        << parameters.order;
    EXPECT_TRUE(restored == raw) << parameters.order;
  }
}

TEST(Ppmd, MemoryLimitFollowsTheBlock) {
  // The limit grows with the block and is clamped at both ends: the minimum for 1 byte, 16 MiB for
  // 1 MiB, and the maximum from 16 MiB up to 2^40 bytes.
  EXPECT_EQ(lzcodec::ppmd_memory_limit(1), lzcodec::kPpmdMinMemoryBytes);
  EXPECT_EQ(lzcodec::ppmd_memory_limit(kMiB), 16 * kMiB);
  EXPECT_EQ(lzcodec::ppmd_memory_limit(16 * kMiB), lzcodec::kPpmdMaxMemoryBytes);
  EXPECT_EQ(lzcodec::ppmd_memory_limit(std::size_t{1} << 40), lzcodec::kPpmdMaxMemoryBytes);
}

TEST(Ppmd, EncoderRefusesWhatItsDecoderWould) {
  const Bytes raw = make_data(DataKind::kText, 4096, 5);
  Bytes coded(8192);
  std::size_t written = 0;
  // Orders 1 and 65, a memory one byte under a MiB, and 2 MiB. The encoder reports each as
  // kDoesNotFit, the same status it gives when space runs out.
  const lzcodec::PpmdParameters refused[] = {{1, kMiB}, {65, kMiB}, {6, kMiB - 1}, {6, 2 * kMiB}};
  for (const lzcodec::PpmdParameters& parameters : refused) {
    EXPECT_EQ(lzcodec::ppmd_encode(raw, parameters, coded, written), Status::kDoesNotFit)
        << parameters.order << " " << parameters.memory_bytes;
  }
}

TEST(Bcj2, EveryLevelRoundTrips) {
  const Bytes raw = make_data(DataKind::kCode, 100000, 9);
  // Levels 0, 6 and 9, the last with its second field set, cover the fast, middle and top presets.
  for (const lzcodec::LzmaPreset preset : {lzcodec::LzmaPreset{0}, lzcodec::LzmaPreset{6}, lzcodec::LzmaPreset{9, true}}) {
    const std::uint32_t level = preset.preset;
    // The output space is only the raw size. Generated code compresses, so each level has to fit
    // in it.
    Bytes coded(raw.size());
    std::size_t written = 0;
    ASSERT_EQ(lzcodec::bcj2_encode(raw, preset, coded, written), Status::kOk) << level;
    coded.resize(written);
    Bytes restored;
    EXPECT_EQ(decode_guarded(Method::kBcj2, coded, raw.size(), Flush::kEnd, &restored), Status::kOk) << level;
    EXPECT_TRUE(restored == raw) << level;
  }
}

TEST(Bcj2, MovesBranchTargetsOutOfCodeOnly) {
  std::size_t written = 0;
  for (const DataKind kind : {DataKind::kCode, DataKind::kText}) {
    const Bytes raw = make_data(kind, 100000, 4);
    Bytes coded(raw.size());
    // `coded` is not resized, but only its 8 header bytes are read, and they lie well inside it.
    ASSERT_EQ(lzcodec::bcj2_encode(raw, kBcj2Preset, coded, written), Status::kOk);
    // The first two header fields count the bytes moved into the call and jump streams. Code must
    // move more than 4000 of each, and text must move none.
    const std::uint32_t call_bytes = lzcodec::load_u32(coded.data());
    const std::uint32_t jump_bytes = lzcodec::load_u32(coded.data() + 4);
    if (kind == DataKind::kCode) {
      EXPECT_GT(call_bytes, 4000u);
      EXPECT_GT(jump_bytes, 4000u);
    } else {
      EXPECT_EQ(call_bytes + jump_bytes, 0u);
    }
  }
}

// The x86 branch converter is what methods 12 and 13 store, so it must make exactly what method 6's
// filter, liblzma's, makes at start offset 0 (the LZMA2 stream of filtered bytes, read back without
// the filter, holds them), including on the last bytes of a block; and it must convert back to
// the bytes it was given, whatever they are.
TEST(X86Converter, MakesWhatLiblzmasFilterMakesAndConvertsBack) {
  // Four thousand bytes of code, then an opcode and a full 4-byte displacement that end exactly at
  // the block's end.
  Bytes jump_at_end = make_data(DataKind::kCode, 4000, 12);
  for (const int byte : {0xE9, 0x10, 0x00, 0x00, 0x00}) jump_at_end.push_back(static_cast<std::byte>(byte));
  // A call opcode followed by only three of its four displacement bytes; the converter must leave
  // it as it is.
  const Bytes call_cut_short = {std::byte{0x90}, std::byte{0xE8}, std::byte{0x10}, std::byte{0x00}, std::byte{0x00}};
  struct Case {
    const char* what;
    Bytes raw;
  };
  const Case cases[] = {
      {"code", make_data(DataKind::kCode, kMiB + 3, 11)},
      {"a jump in the last five bytes", jump_at_end},
      {"a call cut short by the end", call_cut_short},
      {"calls' opcodes only", Bytes(4099, std::byte{0xE8})},
      {"random bytes", make_data(DataKind::kRandom, 65537, 13)},
  };
  for (const Case& test : cases) {
    Bytes converted;
    ASSERT_EQ(lzcodec::x86_branches_to_absolute(test.raw, converted), Status::kOk) << test.what;
    // Twice the input plus 4096 bytes, so random data also fits after LZMA2 coding.
    Bytes coded(2 * test.raw.size() + 4096);
    std::size_t written = 0;
    // The x86 filter is the only entry in the filter list, so liblzma filters the bytes and then
    // LZMA2 codes them.
    ASSERT_EQ(lzcodec::lzma_encode(test.raw, {}, {0}, {lzcodec::LzmaFilter::kX86}, coded, written), Status::kOk)
        << test.what;
    coded.resize(written);
    Bytes filtered(test.raw.size());
    // Decoding with an empty filter list undoes only LZMA2, leaving the bytes exactly as liblzma's
    // filter made them.
    ASSERT_EQ(lzcodec::lzma_decode(coded, {}, {}, filtered), Status::kOk) << test.what;
    EXPECT_TRUE(converted == filtered) << test.what;

    // Converting back happens in place, and must restore even the random bytes and cut-off
    // branches exactly.
    lzcodec::x86_branches_to_relative(converted);
    EXPECT_TRUE(converted == test.raw) << test.what;
  }
}

// The encoders write nothing past the space they are given, and say when the block does not fit.
class TooLittleSpace : public ::testing::TestWithParam<Method> {};

TEST_P(TooLittleSpace, DoesNotFit) {
  const Method method = GetParam();
  // Text for PPMd, and code for BCJ2 so that its call and jump streams are not empty.
  const Bytes raw = make_data(method == Method::kPpmd ? DataKind::kText : DataKind::kCode, 65536, 2);
  // The size one roomy encode needs. The loop below relies on every encode of the same input
  // producing the same size.
  const std::size_t needed = encode_guarded(method, raw).size();
  ASSERT_GT(needed, kBcj2HeaderBytes);
  // Zero space, one byte, one byte short of the BCJ2 header, the header alone, half, and one byte
  // short must each give kDoesNotFit; exactly `needed` must give kOk. The guard page after `coded`
  // catches any write past `space`.
  for (const std::size_t space : {std::size_t{0}, std::size_t{1}, kBcj2HeaderBytes - 1, kBcj2HeaderBytes, needed / 2,
                                  needed - 1, needed}) {
    GuardedBuffer input(raw.size());
    input.fill(raw.data(), raw.size());
    GuardedBuffer coded(space);
    std::size_t written = 0;
    const Status status = encode(method, {input.data(), input.size()}, {coded.data(), coded.size()}, written);
    EXPECT_EQ(status, space == needed ? Status::kOk : Status::kDoesNotFit) << space;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, TooLittleSpace, ::testing::Values(Method::kPpmd, Method::kBcj2),
                         [](const ::testing::TestParamInfo<Method>& method) { return std::string(name_of(method.param)); });

// A label for failure messages and the change it makes to a copy of a good block.
struct Damage {
  const char* what;
  std::function<void(Bytes&)> apply;
};

// Each damage starts from a fresh copy of the good block, so the damages never add up. Each
// damaged block is decoded with both flush ends, and each must come back kCorrupt.
void expect_all_corrupt(Method method, const Bytes& coded, std::size_t raw_bytes, const std::vector<Damage>& damages) {
  for (const Damage& damage : damages) {
    Bytes damaged = coded;
    damage.apply(damaged);
    for (const Flush flush : {Flush::kEnd, Flush::kStart}) {
      EXPECT_EQ(decode_guarded(method, damaged, raw_bytes, flush), Status::kCorrupt) << damage.what;
    }
  }
}

// XOR with 0x10 flips bit 4 of one byte. `at` throws rather than writing out of range when `at` is
// past the end.
void flip(Bytes& bytes, std::size_t at) { bytes.at(at) ^= std::byte{0x10}; }

Bytes random_bytes(std::size_t count, std::uint32_t seed) {
  return lzpack::test::make_data(DataKind::kRandom, count, seed);
}

TEST(Ppmd, DamagedBlocksAreCorrupt) {
  const Bytes raw = make_data(DataKind::kText, 65536, 3);
  const Bytes coded = encode_guarded(Method::kPpmd, raw);
  // More than 100 coded bytes keeps the first byte, byte 2, the middle and the last byte apart.
  ASSERT_GT(coded.size(), 100u);
  // Checking that the undamaged block decodes shows that each kCorrupt below comes from its
  // damage.
  ASSERT_EQ(decode_guarded(Method::kPpmd, coded, raw.size(), Flush::kEnd), Status::kOk);
  const std::size_t middle = coded.size() / 2;
  expect_all_corrupt(Method::kPpmd, coded, raw.size(),
                     {
                         {"empty", [](Bytes& c) { c.clear(); }},
                         {"one trailing byte", [](Bytes& c) { c.push_back(std::byte{0}); }},
                         {"many trailing bytes", [](Bytes& c) { c.resize(c.size() + 1000, std::byte{0x5a}); }},
                         {"cut by one", [](Bytes& c) { c.pop_back(); }},
                         {"cut in half", [](Bytes& c) { c.resize(c.size() / 2); }},
                         {"flipped bit in the first byte", [](Bytes& c) { flip(c, 0); }},
                         {"flipped bit in the range coder's start", [](Bytes& c) { flip(c, 2); }},
                         {"flipped bit in the middle", [&](Bytes& c) { flip(c, middle); }},
                         {"flipped bit in the last byte", [](Bytes& c) { flip(c, c.size() - 1); }},
                         {"replaced by random bytes", [](Bytes& c) { c = random_bytes(c.size(), 17); }},
                         {"random bytes after a zero", [](Bytes& c) {
                            c = random_bytes(c.size(), 18);
                            c[0] = std::byte{0};
                          }},
                     });
}

TEST(Ppmd, ParametersOutOfBoundsOrOtherThanCodedAreCorrupt) {
  const Bytes raw = make_data(DataKind::kText, 65536, 3);
  const Bytes coded = encode_guarded(Method::kPpmd, raw);
  // Orders just outside the bounds and a negative order; memory under the minimum, zero, over the
  // block's limit, at and over the maximum, and all ones; then orders 5 and 16 with a MiB. None of
  // these matches what the block was coded with (order 6), and each must be refused as kCorrupt.
  const lzcodec::PpmdParameters cases[] = {
      {lzcodec::kPpmdMinOrder - 1, kMiB},
      {lzcodec::kPpmdMaxOrder + 1, kMiB},
      {-1, kMiB},
      {6, lzcodec::kPpmdMinMemoryBytes - 1},
      {6, 0},
      {6, lzcodec::ppmd_memory_limit(raw.size()) + 4},
      {6, lzcodec::kPpmdMaxMemoryBytes},
      {6, lzcodec::kPpmdMaxMemoryBytes + 4},
      {6, 0xFFFFFFFF},
      {5, kMiB},
      {16, kMiB},
  };
  for (const lzcodec::PpmdParameters& parameters : cases) {
    EXPECT_EQ(decode_guarded(coded, raw.size(), Flush::kEnd, nullptr,
                             [&](lzcodec::InBytes in, lzcodec::OutBytes out) {
                               return lzcodec::ppmd_decode(in, parameters, out);
                             }),
              Status::kCorrupt)
        << parameters.order << " " << parameters.memory_bytes;
  }
}

// Where each of a BCJ2 block's fields and streams lies, read as the layout in backend_bcj2.cpp.
struct Bcj2Layout {
  // The four streams follow the header back to back in the order of their length fields. For
  // example, the code stream starts at 24 and the call stream at 24 + length[0].
  explicit Bcj2Layout(const Bytes& coded) {
    std::size_t at = kBcj2HeaderBytes;
    for (std::size_t stream = 0; stream < 4; ++stream) {
      start[stream] = at;
      // Stream `stream`'s length is header field 2 + stream, at byte 8 + 4 * stream.
      length[stream] = lzcodec::load_u32(coded.data() + 8 + 4 * stream);
      at += length[stream];
    }
  }
  std::size_t start[4]{};   // code, call, jump, range-coded
  std::size_t length[4]{};
};

// `field` counts 4-byte fields. The addition wraps at 32 bits, so a change of 0xFFFFFFFF subtracts
// one and 0xFFFFFFFC subtracts four.
void add_to_field(Bytes& coded, std::size_t field, std::uint32_t change) {
  lzcodec::store_u32(coded.data() + 4 * field, lzcodec::load_u32(coded.data() + 4 * field) + change);
}

TEST(Bcj2, DamagedBlocksAreCorrupt) {
  const Bytes raw = make_data(DataKind::kCode, 65536, 3);
  const Bytes coded = encode_guarded(Method::kBcj2, raw);
  ASSERT_EQ(decode_guarded(Method::kBcj2, coded, raw.size(), Flush::kEnd), Status::kOk);
  const Bcj2Layout layout(coded);
  // More than 8 bytes per stream keeps the middle flips, cuts and inserts inside each stream and
  // clear of its neighbours.
  for (const std::size_t length : layout.length) ASSERT_GT(length, 8u) << "every stream has bytes to damage";
  // Stream indices as in Bcj2Layout; header fields 0 and 1 hold the call and jump counts, and
  // stream s's length is field 2 + s.
  const std::size_t code = 0, call = 1, jump = 2, range_coded = 3;
  const std::size_t call_length = 0, jump_length = 1;
  auto middle_of = [&](std::size_t stream) { return layout.start[stream] + layout.length[stream] / 2; };
  // Removes a stream's last byte or adds one after it, and says so in its length, so that the
  // lengths still add up and the stream's own decoder has to notice.
  auto cut_stream = [&](std::size_t stream) {
    return [&, stream](Bytes& c) {
      // Drops the stream's last byte and lowers its length field by one (adding 0xFFFFFFFF), so
      // the lengths still add up to the block's size.
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(layout.start[stream] + layout.length[stream] - 1));
      add_to_field(c, 2 + stream, 0xFFFFFFFF);
    };
  };
  auto extend_stream = [&](std::size_t stream) {
    return [&, stream](Bytes& c) {
      // Inserts a zero right after the stream's last byte and raises its length by one, which
      // shifts the later streams but keeps the sum consistent.
      c.insert(c.begin() + static_cast<std::ptrdiff_t>(layout.start[stream] + layout.length[stream]), std::byte{0});
      add_to_field(c, 2 + stream, 1);
    };
  };
  expect_all_corrupt(
      Method::kBcj2, coded, raw.size(),
      {
          {"empty", [](Bytes& c) { c.clear(); }},
          {"header only", [](Bytes& c) { c.resize(kBcj2HeaderBytes); }},
          {"cut inside the header", [](Bytes& c) { c.resize(kBcj2HeaderBytes - 1); }},
          {"one trailing byte", [](Bytes& c) { c.push_back(std::byte{0}); }},
          {"many trailing bytes", [](Bytes& c) { c.resize(c.size() + 1000, std::byte{0x5a}); }},
          {"cut by one", [](Bytes& c) { c.pop_back(); }},
          {"flipped bit in the code stream", [&](Bytes& c) { flip(c, middle_of(code)); }},
          {"flipped bit in the call stream", [&](Bytes& c) { flip(c, middle_of(call)); }},
          {"flipped bit in the jump stream", [&](Bytes& c) { flip(c, middle_of(jump)); }},
          {"flipped bit in the range-coded stream", [&](Bytes& c) { flip(c, middle_of(range_coded)); }},
          {"flipped bit in the range coder's start", [&](Bytes& c) { flip(c, layout.start[range_coded]); }},
          {"flipped bit at the very end", [](Bytes& c) { flip(c, c.size() - 1); }},
          {"code stream cut by one", cut_stream(code)},
          {"call stream cut by one", cut_stream(call)},
          {"jump stream cut by one", cut_stream(jump)},
          {"range-coded stream cut by one", cut_stream(range_coded)},
          {"code stream with a byte more", extend_stream(code)},
          {"call stream with a byte more", extend_stream(call)},
          {"jump stream with a byte more", extend_stream(jump)},
          {"range-coded stream with a byte more", extend_stream(range_coded)},
          {"call and jump streams swapped", [&](Bytes& c) {
             // Keeps the header and the code stream, which together are everything before the call
             // stream, then appends jumps, calls and the range-coded stream in that order.
             Bytes swapped(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(layout.start[call]));
             const auto stream_bytes = [&](std::size_t stream) {
               return Bytes(c.begin() + static_cast<std::ptrdiff_t>(layout.start[stream]),
                            c.begin() + static_cast<std::ptrdiff_t>(layout.start[stream] + layout.length[stream]));
             };
             const Bytes calls = stream_bytes(call), jumps = stream_bytes(jump), rest = stream_bytes(range_coded);
             swapped.insert(swapped.end(), jumps.begin(), jumps.end());
             swapped.insert(swapped.end(), calls.begin(), calls.end());
             swapped.insert(swapped.end(), rest.begin(), rest.end());
             // Fields 3 and 4 are the call and jump stream lengths; swapping them keeps the layout
             // consistent with the moved bytes.
             for (std::size_t i = 0; i < 4; ++i) std::swap(swapped[4 * 3 + i], swapped[4 * 4 + i]);
             // Fields 0 and 1, the call and jump byte counts, are swapped too, so only the roles
             // of the two streams differ from a valid block.
             for (std::size_t i = 0; i < 4; ++i) std::swap(swapped[i], swapped[4 + i]);
             c = swapped;
           }},
          {"coded lengths one short", [](Bytes& c) { add_to_field(c, 3, 0xFFFFFFFF); }},
          {"coded lengths one long", [](Bytes& c) { add_to_field(c, 5, 1); }},
          {"call length not a multiple of 4", [&](Bytes& c) { add_to_field(c, call_length, 1); }},
          {"jump length four more", [&](Bytes& c) { add_to_field(c, jump_length, 4); }},
          {"call length four less", [&](Bytes& c) { add_to_field(c, call_length, 0xFFFFFFFC); }},
          {"call and jump longer than the block", [&](Bytes& c) {
             // A call count of 65536 plus a jump count of 4 claim more than the block's 65536 raw
             // bytes.
             lzcodec::store_u32(c.data(), 65536);
             lzcodec::store_u32(c.data() + 4, 4);
           }},
          {"huge call length", [](Bytes& c) { lzcodec::store_u32(c.data(), 0xFFFFFFFC); }},
          {"huge call and jump lengths that wrap", [](Bytes& c) {
             // Each count alone is 2^31, and together they make 2^32, which is 0 in 32 bits.
             lzcodec::store_u32(c.data(), 0x80000000);
             lzcodec::store_u32(c.data() + 4, 0x80000000);
           }},
          {"huge code stream", [](Bytes& c) { lzcodec::store_u32(c.data() + 8, 0xFFFFFFFF); }},
          {"huge range-coded stream", [](Bytes& c) { lzcodec::store_u32(c.data() + 20, 0xFFFFFFFF); }},
          {"coded lengths that wrap to the right sum", [](Bytes& c) {
             // Adding 2^31 to two lengths adds 2^32 to their sum, which wraps to the same 32-bit
             // total, while each length becomes huge.
             add_to_field(c, 3, 0x80000000);
             add_to_field(c, 4, 0x80000000);
           }},
          {"random streams under the real lengths", [](Bytes& c) {
             // Noise replaces every stream byte, while the header and its lengths stay as they
             // were.
             const Bytes noise = random_bytes(c.size() - kBcj2HeaderBytes, 19);
             std::copy(noise.begin(), noise.end(), c.begin() + kBcj2HeaderBytes);
           }},
      });
}

// Reads the VmPeak line of Linux's /proc/self/status, the process's peak virtual size in KiB, and
// returns 0 when the file cannot be opened. `strtoull` skips the spaces and stops at the unit. If
// the line appears more than once, the last one is kept.
std::size_t peak_virtual_kib() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  std::size_t kib = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmPeak:", 7) == 0) kib = std::strtoull(line + 7, nullptr, 10);
  }
  std::fclose(status);
  return kib;
}

// A claim of more memory than the block's limit fails before anything is allocated. It runs in a
// child process, whose peak address space starts at what it has and shows any allocation since.
TEST(Claims, BeyondTheLimitAllocateNothingLarge) {
  const Bytes raw = make_data(DataKind::kText, 4096, 3);
  const Bytes ppmd_coded = encode_guarded(Method::kPpmd, raw);
  Bytes bcj2_coded = encode_guarded(Method::kBcj2, raw);
  ASSERT_FALSE(ppmd_coded.empty());
  ASSERT_FALSE(bcj2_coded.empty());
  // A call count of 0xFFFFFFFC, far beyond a 4096-byte block, is the BCJ2 claim.
  lzcodec::store_u32(bcj2_coded.data(), 0xFFFFFFFC);
  // EXPECT_EXIT runs the block in a forked child, so the peak measured there starts from that
  // child's own address space. Because of &&, the BCJ2 decode runs only if PPMd refused. The child
  // exits 0 only when both decoders refused, /proc was readable (before > 0), and the peak grew by
  // less than 16 * 1024 KiB = 16 MiB. The "refused 1" pattern is matched against the child's
  // stderr.
  EXPECT_EXIT(
      {
        Bytes out(raw.size());
        const std::size_t before = peak_virtual_kib();
        const bool refused =
            lzcodec::ppmd_decode(ppmd_coded, {6, lzcodec::kPpmdMaxMemoryBytes}, out) == Status::kCorrupt &&
            lzcodec::bcj2_decode(bcj2_coded, out) == Status::kCorrupt;
        const std::size_t grown_kib = peak_virtual_kib() - before;
        std::fprintf(stderr, "refused %d, grown %zu KiB\n", refused ? 1 : 0, grown_kib);
        std::_Exit(refused && before > 0 && grown_kib < 16 * 1024 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "refused 1");
}

}  // namespace
