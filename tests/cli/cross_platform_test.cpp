// Files cross the platforms: what the Linux programs compress, the Windows programs restore byte
// for byte under wine, and the other way round: every codec, and the default on each kind of data
// it codes differently (text, markup, binary data, executable code). And deflate streams kept
// inflated, which the Windows build must deflate again exactly as the Linux build's zlib did, and
// JPEG images kept as JPEG XL, which its libjxl must recode and rebuild as the Linux build's does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "deflate_streams.h"
#include "little_endian.h"
#include "support/deflate_streams.h"
#include "support/jpeg_images.h"
#include "support/method_payload.h"
#include "support/programs.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

namespace {

using lzpack::test::DataKind;
using lzpack::test::Programs;
using lzpack::test::ProcessResult;
using lzpack::test::read_file;
using lzpack::test::TempFolder;
using lzpack::test::write_file;

const Programs kLinux{LZPACK_BIN_DIR, "", ""};
const Programs kWindows{LZPACK_WINDOWS_BIN_DIR, ".exe", LZPACK_WINE};

struct Setting {
  const char* name;
  std::vector<std::string> numbers;  // the codec and level arguments; none for the default
  DataKind data;
  bool codes_bzip3;  // its blocks are bzip3's, which a Windows build without bzip3 cannot restore
  std::size_t bytes = 1 << 20;
};

// A compact payload whose one block is coded with a built-in dictionary starts with this byte,
// after the file's 8-byte length header: both builds must carry the very same dictionary.
constexpr std::byte kCompactDictionaryBlock{0xCB};

const Setting kSettings[] = {
    {"none", {"0", "9"}, DataKind::kMixed, false},       {"lz4", {"1", "9"}, DataKind::kMixed, false},
    {"zstd", {"2", "9"}, DataKind::kMixed, false},       {"brotli", {"3", "9"}, DataKind::kMixed, false},
    {"lzma", {"4", "9"}, DataKind::kMixed, false},       {"bzip3", {"5", "5"}, DataKind::kMixed, true},
    {"lzma_x86", {"6", "9"}, DataKind::kMixed, false},   {"auto5", {"7", "5"}, DataKind::kMixed, false},
    {"ppmd", {"8", "5"}, DataKind::kMixed, false},       {"lzma_bcj2", {"9", "9"}, DataKind::kCode, false},
    {"default_text", {}, DataKind::kText, false},        {"default_markup", {}, DataKind::kMarkup, false},
    {"default_binary", {}, DataKind::kMixed, false},     {"default_code", {}, DataKind::kCode, false},
    {"zstd_small_text", {"2", "9"}, DataKind::kText, false, 3000},
};

enum class Direction { kLinuxToWindows, kWindowsToLinux };

using CrossCase = std::tuple<Direction, Setting>;
class CrossPlatform : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CrossPlatform, RestoresOnTheOtherPlatform) {
  const auto [direction, setting] = GetParam();
  const bool to_windows = direction == Direction::kLinuxToWindows;
  const Programs& packer = to_windows ? kLinux : kWindows;
  const Programs& unpacker = to_windows ? kWindows : kLinux;
  const TempFolder folder;
  const auto original = lzpack::test::make_data(setting.data, setting.bytes, 5);
  write_file(folder / "in.dat", original);

  std::vector<std::string> arguments = {"in.dat", "out.lzp"};
  arguments.insert(arguments.end(), setting.numbers.begin(), setting.numbers.end());
  const ProcessResult packed = packer.run("lzpack", arguments, folder.path().string());
  ASSERT_EQ(packed.status, 0) << packed.out;
  if (setting.bytes <= 128 * 1024) {
    EXPECT_EQ(read_file(folder / "out.lzp").at(8), kCompactDictionaryBlock);
  }
  const ProcessResult restored = unpacker.run("lzunpack", {"out.lzp", "out.dat"}, folder.path().string());
  EXPECT_EQ(restored.err, "");

  if (to_windows && setting.codes_bzip3 && !LZPACK_WINDOWS_HAS_BZIP3) {
    EXPECT_EQ(restored.status, 1);
    EXPECT_TRUE(restored.out.ends_with("\nr=0\n")) << restored.out;
    EXPECT_FALSE(std::filesystem::exists(folder / "out.dat"));
    return;
  }
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_TRUE(restored.out.ends_with("\nr=" + std::to_string(original.size()) + "\n")) << restored.out;
  EXPECT_TRUE(read_file(folder / "out.dat") == original);
}

TEST(CrossPlatformInflated, WindowsRestoresDeflateStreamsKeptInflated) {
  using lzpack::test::zlib_stream;
  const auto text = lzpack::test::make_data(DataKind::kText, 200000, 6);
  const auto markup = lzpack::test::make_data(DataKind::kMarkup, 100000, 7);
  const auto original = lzpack::test::joined({lzpack::test::gzip_member_named(text, "text"), zlib_stream(markup, 1),
                                              lzpack::test::png_with(zlib_stream(text, 9, 8, Z_FILTERED), {8192})});
  const lzcodec::Candidate candidate{lzcodec::Method::kInflated, 5,
                                     lzcodec::inflated_parameters(lzcodec::Method::kLzma, 0)};
  const auto payload = lzpack::test::payload_coded_with(candidate, original, original.size());
  ASSERT_FALSE(payload.empty());
  std::vector<std::byte> file(8 + payload.size());
  lzcodec::store_u32(file.data(), static_cast<std::uint32_t>(original.size()));
  std::copy(payload.begin(), payload.end(), file.begin() + 8);
  const TempFolder folder;
  write_file(folder / "in.lzp", file);
  const ProcessResult restored = kWindows.run("lzunpack", {"in.lzp", "out.dat"}, folder.path().string());
  EXPECT_EQ(restored.status, 0) << restored.out;
  EXPECT_TRUE(read_file(folder / "out.dat") == original);
}

// JPEG images kept as JPEG XL: max on each platform writes the same file, which the other
// restores; the Windows build's libjxl rebuilds each image as the Linux build's does.
TEST(CrossPlatformRecoded, JpegImagesRecodedAlikeAndRestoredOnBothPlatforms) {
  const auto original = lzpack::test::joined({lzpack::test::make_data(DataKind::kRandom, 3000, 8),
                                              lzpack::test::baseline_jpeg(), lzpack::test::progressive_jpeg()});
  const TempFolder folder;
  write_file(folder / "in.dat", original);
  for (const Programs* packer : {&kLinux, &kWindows}) {
    const std::string name = packer == &kLinux ? "linux" : "windows";
    const ProcessResult packed = packer->run("lzpack", {"in.dat", name + ".lzp", "10", "9"}, folder.path().string());
    ASSERT_EQ(packed.status, 0) << name << ": " << packed.out;
  }
  const auto file = read_file(folder / "linux.lzp");
  EXPECT_TRUE(file == read_file(folder / "windows.lzp"));
  // A compact payload of one block of method 16.
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(file[8], std::byte{0xC0 | static_cast<std::uint8_t>(lzcodec::Method::kRecoded)});
  EXPECT_LT(file.size(), original.size());
  for (const Programs* unpacker : {&kLinux, &kWindows}) {
    const std::string name = unpacker == &kLinux ? "linux" : "windows";
    std::filesystem::remove(folder / "out.dat");
    const ProcessResult restored = unpacker->run("lzunpack", {"linux.lzp", "out.dat"}, folder.path().string());
    EXPECT_EQ(restored.status, 0) << name << ": " << restored.out;
    EXPECT_TRUE(read_file(folder / "out.dat") == original) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, CrossPlatform,
    ::testing::Combine(::testing::Values(Direction::kLinuxToWindows, Direction::kWindowsToLinux),
                       ::testing::ValuesIn(kSettings)),
    [](const ::testing::TestParamInfo<CrossCase>& test_case) {
      const Setting& setting = std::get<1>(test_case.param);
      return std::string(std::get<0>(test_case.param) == Direction::kLinuxToWindows ? "linux_to_windows"
                                                                                     : "windows_to_linux") +
             "_" + setting.name;
    });

}  // namespace
