#include "base/DirectoryCopy.h"

#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

class DirectoryCopy : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(from_ / "config.json", "{}");
    WriteFile(from_ / "NAM/Clean/Gain_1.nam", "capture");
    WriteFile(tmp_ / "elsewhere/Linked.nam", "linked");
    WriteFile(tmp_ / "elsewhere/folder/inner.nam", "inner");
    fs::create_directories(from_ / "empty");
    fs::create_symlink(tmp_ / "elsewhere/Linked.nam", from_ / "NAM/Linked.nam");
    fs::create_symlink(tmp_ / "elsewhere/folder", from_ / "linked-folder");
    fs::create_symlink(tmp_ / "gone", from_ / "dangling");
    ASSERT_EQ(::mkfifo((from_ / "pipe").c_str(), 0600), 0);
  }

  TempFolder tmp_;
  const fs::path from_ = tmp_ / "from";
  const fs::path to_ = tmp_ / "deep/to";
};

TEST_F(DirectoryCopy, CopiesFoldersAndFilesAndSkipsTheRest) {
  WriteFile(to_ / "config.json", "old");
  ASSERT_TRUE(CopyDirectoryTree(from_, to_));
  EXPECT_EQ(ReadFile(to_ / "config.json"), "{}");
  EXPECT_EQ(ReadFile(to_ / "NAM/Clean/Gain_1.nam"), "capture");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(to_ / "NAM/Linked.nam")));
  EXPECT_EQ(ReadFile(to_ / "NAM/Linked.nam"), "linked");
  EXPECT_TRUE(fs::is_directory(to_ / "empty"));
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(to_ / "linked-folder")));
  EXPECT_TRUE(fs::is_empty(to_ / "linked-folder"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / "dangling")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / "pipe")));
  EXPECT_EQ(ReadFile(from_ / "NAM/Clean/Gain_1.nam"), "capture");
}

TEST_F(DirectoryCopy, RefusesASourceThatIsNoFolderAndADestinationInsideIt) {
  const std::vector<std::pair<const char*, std::pair<fs::path, fs::path>>> cases = {
      {"missing source", {tmp_ / "missing", tmp_ / "a"}},
      {"a file as source", {from_ / "config.json", tmp_ / "b"}},
      {"the source itself", {from_, from_}},
      {"inside the source", {from_, from_ / "NAM/copy"}},
      {"inside the source, spelled another way", {tmp_ / "elsewhere/../from", from_ / "x/../y"}},
      {"inside the source through a link", {tmp_ / "elsewhere", from_ / "linked-folder/copy"}},
  };
  for (const auto& [what, paths] : cases) {
    EXPECT_FALSE(CopyDirectoryTree(paths.first, paths.second)) << what;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "a"));
  EXPECT_FALSE(fs::exists(tmp_ / "b"));
  EXPECT_FALSE(fs::exists(from_ / "NAM/copy"));
  EXPECT_FALSE(fs::exists(from_ / "y"));
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere/folder/copy"));
}

TEST_F(DirectoryCopy, ReportsErrorsOnTheWayWithoutThrowing) {
  WriteFile(tmp_ / "file", "x");
  EXPECT_FALSE(CopyDirectoryTree(from_, tmp_ / "file"));
  EXPECT_FALSE(CopyDirectoryTree(from_, tmp_ / "file/sub"));

  fs::create_symlink("loop", from_ / "loop");
  bool copied = true;
  EXPECT_NO_THROW(copied = CopyDirectoryTree(from_, to_));
  EXPECT_FALSE(copied);

  // A folder in the place of a file to copy.
  fs::remove(from_ / "loop");
  fs::create_directories(to_ / "config.json/sub");
  EXPECT_FALSE(CopyDirectoryTree(from_, to_));
}

}  // namespace
