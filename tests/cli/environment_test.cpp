// Black-box tests of what a run is started with: standard streams closed or going nowhere, an
// output that is where standard output goes, an output reached through a link, and a file-size
// limit. Each run must end with status 0 and exactly the right file, or with a failure status and
// nothing left that looks whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/programs.h"
#include "support/temp_folder.h"
#include "support/test_data.h"

namespace {

using lzpack::test::DataKind;
using lzpack::test::make_data;
using lzpack::test::ProcessResult;
using lzpack::test::ProcessSetup;
using lzpack::test::read_file;
using lzpack::test::TempFolder;
using lzpack::test::write_file;
using Bytes = std::vector<std::byte>;
namespace fs = std::filesystem;

// Descriptors, pipes and resource limits are POSIX matters: these run the native build only.
std::string program(const std::string& name) {
  return lzpack::test::programs_from_environment(LZPACK_BIN_DIR).path(name);
}

class Environment : public ::testing::Test {
 protected:
  void SetUp() override {
    original_ = make_data(DataKind::kMixed, 300000, 12);
    write_file(path("in.dat"), original_);
    ASSERT_EQ(run("lzpack", {"in.dat", "in.lzp"}).status, 0);
    packed_ = read_file(path("in.lzp"));
  }

  ProcessResult run(const std::string& name, std::vector<std::string> arguments, const ProcessSetup& setup = {}) {
    arguments.insert(arguments.begin(), program(name));
    lzpack::test::StartedProcess process = lzpack::test::start_process(arguments, folder_.path().string(), setup);
    return lzpack::test::finish_process(process);
  }

  // Whether `name` holds a compressed file that restores exactly the original.
  bool restores_original(const std::string& name) {
    fs::remove(path("check.dat"));
    return run("lzunpack", {name, "check.dat"}).status == 0 && read_file(path("check.dat")) == original_;
  }

  std::string path(const std::string& name) const { return folder_ / name; }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(path(name))); }

  TempFolder folder_;
  Bytes original_;
  Bytes packed_;
};

TEST_F(Environment, StandardOutputThatNobodyReadsDoesNotStopTheRun) {
  ProcessSetup setup;
  setup.output_reader_gone = true;
  EXPECT_EQ(run("lzpack", {"in.dat", "out.lzp"}, setup).status, 0);
  EXPECT_TRUE(restores_original("out.lzp"));
  EXPECT_EQ(run("lzunpack", {"in.lzp", "out.dat"}, setup).status, 0);
  EXPECT_TRUE(read_file(path("out.dat")) == original_);
}

TEST_F(Environment, StartedWithoutStandardStreamsTheLinesStayOutOfTheData) {
  ProcessSetup setup;
  setup.without_standard_streams = true;
  EXPECT_EQ(run("lzpack", {"in.dat", "out.lzp"}, setup).status, 0);
  EXPECT_TRUE(read_file(path("out.lzp")) == packed_);
  EXPECT_EQ(run("lzunpack", {"in.lzp", "out.dat"}, setup).status, 0);
  EXPECT_TRUE(read_file(path("out.dat")) == original_);
}

// The programs find their libraries where they were built or installed, never in the folder they
// are run from: a file there named like one of them is neither loaded nor in the way.
TEST_F(Environment, FilesNamedLikeLibrariesInTheWorkingFolderAreIgnored) {
  for (const char* name : {"liblzcodec.so.1", "libc.so.6", "libm.so.6", "libstdc++.so.6"}) {
    write_file(path(name), make_data(DataKind::kText, 64, 1));
  }
  EXPECT_EQ(run("lzpack", {"in.dat", "out.lzp"}).status, 0);
  EXPECT_TRUE(read_file(path("out.lzp")) == packed_);
  EXPECT_EQ(run("lzunpack", {"in.lzp", "out.dat"}).status, 0);
  EXPECT_TRUE(read_file(path("out.dat")) == original_);
}

TEST_F(Environment, OutputWhereStandardOutputGoesIsRefused) {
  struct Case {
    const char* program;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"lzpack", "in.dat", "out"},
      {"lzpack", "in.dat", "/dev/stdout"},
      {"lzunpack", "in.lzp", "out"},
      {"lzunpack", "in.lzp", "/dev/stdout"},
  };
  for (const Case& c : cases) {
    ProcessSetup setup;
    setup.output_file = "out";
    EXPECT_EQ(run(c.program, {c.input, c.output}, setup).status, 1) << c.program << " " << c.output;
    EXPECT_EQ(fs::file_size(path("out")), 0u) << c.program << " " << c.output << ": neither lines nor data";
  }
}

// A failed run empties the file it wrote, whatever name it reached it by. A symbolic link stays,
// naming the emptied file; a hard link's own name is removed, and its other names find the file
// empty.
TEST_F(Environment, FailedRunThroughALinkLeavesNothingThatLooksWhole) {
  Bytes damaged = packed_;
  damaged[damaged.size() / 2] ^= std::byte{0x40};
  write_file(path("damaged.lzp"), damaged);
  struct Case {
    const char* program;
    std::vector<std::string> arguments;  // the output is always "link"
  };
  const Case cases[] = {
      {"lzpack", {"in.dat", "link", "99"}},  // an unknown codec
      {"lzunpack", {"damaged.lzp", "link"}},
  };
  for (const Case& c : cases) {
    write_file(path("target"), packed_);
    fs::create_symlink("target", path("link"));
    EXPECT_EQ(run(c.program, c.arguments).status, 1) << c.program;
    EXPECT_TRUE(fs::is_symlink(path("link"))) << c.program;
    EXPECT_EQ(fs::file_size(path("target")), 0u) << c.program;
    fs::remove(path("link"));

    write_file(path("target"), packed_);
    fs::create_hard_link(path("target"), path("link"));
    EXPECT_EQ(run(c.program, c.arguments).status, 1) << c.program;
    EXPECT_FALSE(exists("link")) << c.program;
    EXPECT_EQ(fs::file_size(path("target")), 0u) << c.program;
  }
}

TEST_F(Environment, FileSizeLimitBelowTheOutputFailsSilently) {
  ProcessSetup setup;
  setup.file_size_limit = 64 * 1024;
  for (const auto& [name, input] : {std::pair{"lzpack", "in.dat"}, std::pair{"lzunpack", "in.lzp"}}) {
    const ProcessResult result = run(name, {input, "out"}, setup);
    EXPECT_EQ(result.status, 1) << name << ": not ended by a signal";
    EXPECT_EQ(result.out, "") << name;
    EXPECT_EQ(result.err, "") << name;
    ASSERT_TRUE(exists("out")) << name << ": made before growing it failed";
    EXPECT_EQ(fs::file_size(path("out")), 0u) << name;
    fs::remove(path("out"));
  }
}

}  // namespace
