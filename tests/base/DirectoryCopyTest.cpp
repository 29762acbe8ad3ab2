/*
 * Each test copies a prepared source tree with CopyDirectoryTree and inspects both the result and
 * the disk. SetUp fills the source with ordinary files, an empty folder, links of several kinds
 * and a pipe, and the tests add what they need before copying. The options carry two callbacks
 * that receive paths relative to the source: one picks entries to leave out, the other picks file
 * links to follow. Many checks use symlink_status, because a plain exists() follows links and
 * would miss a dangling one in the destination.
 */
#include "base/DirectoryCopy.h"

#include <algorithm>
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

// The link targets lie in "elsewhere", beside the source and not in it, so linked content can
// reach the destination only if a link was followed.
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
    // Nothing creates "gone", so following this link fails. The copy is still expected to succeed
    // and list it as skipped.
    fs::create_symlink(tmp_ / "gone", from_ / "dangling");
    // Opening a pipe for reading normally blocks until a writer appears, so a copy that treated it
    // as a file would hang.
    ASSERT_EQ(::mkfifo((from_ / "pipe").c_str(), 0600), 0);
  }

  // This member must stay first: members are initialized in declaration order, and both paths
  // below are built from it.
  TempFolder tmp_;
  const fs::path from_ = tmp_ / "from";
  // SetUp does not create "deep", so a test that does not prepare the destination also relies on
  // the copy to make missing parent folders.
  const fs::path to_ = tmp_ / "deep/to";
};

// Directory iteration has no fixed order, so collected paths are sorted before they are compared.
// Uppercase sorts before lowercase, which puts "NAM/..." ahead of "dangling".
std::vector<fs::path> Sorted(std::vector<fs::path> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// This is also false for a path that does not exist, so the tests pair it with a check that the
// entry is really there.
bool IsLink(const fs::path& p) {
  return fs::is_symlink(fs::symlink_status(p));
}

TEST_F(DirectoryCopy, CopiesFoldersAndFilesAndSkipsAndReportsEveryLink) {
  WriteFile(to_ / "config.json", "old");
  // The relative target resolves to the link itself, so following it ends in an error, which must
  // not fail the whole copy.
  fs::create_symlink("loop", from_ / "loop");
  const DirectoryCopyResult result = CopyDirectoryTree(from_, to_);
  ASSERT_TRUE(result.isCopied);
  EXPECT_EQ(ReadFile(to_ / "config.json"), "{}");
  EXPECT_EQ(ReadFile(to_ / "NAM/Clean/Gain_1.nam"), "capture");
  EXPECT_TRUE(fs::is_directory(to_ / "empty"));
  for (const char* left : {"NAM/Linked.nam", "linked-folder", "dangling", "loop", "pipe"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / left))) << left;
  // The pipe is left out of the copy but is missing from this list, since it is no link.
  EXPECT_EQ(Sorted(result.skippedLinks),
            (std::vector<fs::path>{"NAM/Linked.nam", "dangling", "linked-folder", "loop"}));
  EXPECT_EQ(ReadFile(from_ / "NAM/Clean/Gain_1.nam"), "capture");
}

TEST_F(DirectoryCopy, FollowsOnlyTheFileLinksTheCallerAsksFor) {
  WriteFile(tmp_ / "private/key.txt", "secret");
  fs::create_symlink(tmp_ / "private/key.txt", from_ / "NAM/key.nam.txt");
  // The name matches the callback's ".nam" rule but the target is a folder, so the type of the
  // target has to decide before the name does.
  fs::create_symlink(tmp_ / "elsewhere/folder", from_ / "NAM/Folder.nam");
  std::vector<fs::path> asked;
  DirectoryCopyOptions options;
  options.followFileLink = [&](const fs::path& relative) {
    asked.push_back(relative);
    // extension() takes only the last suffix: "key.nam.txt" gives ".txt" and is refused, although
    // ".nam" is part of its name.
    return relative.extension() == ".nam";
  };
  const DirectoryCopyResult result = CopyDirectoryTree(from_, to_, options);
  ASSERT_TRUE(result.isCopied);
  EXPECT_FALSE(IsLink(to_ / "NAM/Linked.nam"));
  EXPECT_EQ(ReadFile(to_ / "NAM/Linked.nam"), "linked");
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / "NAM/key.nam.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / "NAM/Folder.nam")));
  // Only links to regular files are asked about; the rest are skipped without asking.
  EXPECT_EQ(Sorted(asked), (std::vector<fs::path>{"NAM/Linked.nam", "NAM/key.nam.txt"}));
  EXPECT_EQ(Sorted(result.skippedLinks), (std::vector<fs::path>{"NAM/Folder.nam", "NAM/key.nam.txt",
                                                                "dangling", "linked-folder"}));
}

TEST_F(DirectoryCopy, LeavesOutTheEntriesTheCallerNamesWithEverythingBelowThem) {
  WriteFile(from_ / ".journal", "left");
  WriteFile(from_ / ".staging/NAM/Gain_2.nam", "left");
  WriteFile(from_ / "NAM/.journal", "kept: only the top entry is named");
  std::vector<fs::path> asked;
  DirectoryCopyOptions options;
  options.leaveOut = [&](const fs::path& relative) {
    asked.push_back(relative);
    // The whole relative path is compared, so "NAM/.journal" does not match and is copied.
    return relative == ".journal" || relative == ".staging";
  };
  const DirectoryCopyResult result = CopyDirectoryTree(from_, to_, options);
  ASSERT_TRUE(result.isCopied);
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / ".journal")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(to_ / ".staging")));
  EXPECT_EQ(ReadFile(to_ / "NAM/.journal"), "kept: only the top entry is named");
  EXPECT_EQ(ReadFile(to_ / "NAM/Clean/Gain_1.nam"), "capture");
  // Nothing below a left-out folder is visited.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), fs::path(".staging/NAM")), 0);
}

TEST_F(DirectoryCopy, NeverWritesThroughALinkInTheDestination) {
  WriteFile(tmp_ / "victim/config.json", "victim");
  fs::create_directories(tmp_ / "victim/folder");
  fs::create_directories(to_);
  // The three links stand where the copy must put a file, a filled folder and an empty folder.
  // Each has to give way to a real entry while its target stays as it was.
  fs::create_symlink(tmp_ / "victim/config.json", to_ / "config.json");
  fs::create_symlink(tmp_ / "victim/folder", to_ / "NAM");
  fs::create_symlink(tmp_ / "victim/missing", to_ / "empty");

  ASSERT_TRUE(CopyDirectoryTree(from_, to_).isCopied);
  EXPECT_EQ(ReadFile(tmp_ / "victim/config.json"), "victim");
  EXPECT_TRUE(fs::is_empty(tmp_ / "victim/folder"));
  EXPECT_FALSE(fs::exists(tmp_ / "victim/missing"));
  EXPECT_FALSE(IsLink(to_ / "config.json"));
  EXPECT_EQ(ReadFile(to_ / "config.json"), "{}");
  EXPECT_FALSE(IsLink(to_ / "NAM"));
  EXPECT_EQ(ReadFile(to_ / "NAM/Clean/Gain_1.nam"), "capture");
  EXPECT_FALSE(IsLink(to_ / "empty"));
  EXPECT_TRUE(fs::is_directory(to_ / "empty"));
}

TEST_F(DirectoryCopy, KeepsPermissionBitsButNeverSetuidOrSetgid) {
  WriteFile(from_ / "tool", "#!/bin/sh\n");
  // 06750 is setuid and setgid on top of 0750; the copy must arrive with 0750 alone.
  ASSERT_EQ(::chmod((from_ / "tool").c_str(), 06750), 0);
  ASSERT_EQ(::chmod((from_ / "config.json").c_str(), 0600), 0);
  ASSERT_TRUE(CopyDirectoryTree(from_, to_).isCopied);
  struct stat st {};
  ASSERT_EQ(::stat((to_ / "tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  ASSERT_EQ(::stat((to_ / "config.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(DirectoryCopy, RefusesASourceThatIsNoFolderAndADestinationInsideIt) {
  // The last two cases need resolved paths, not compared text. "elsewhere/../from" is the source
  // again, and "x/../y" lies in it although "x" does not exist. "linked-folder/copy" leads to
  // "elsewhere/folder/copy", which is inside the source "elsewhere".
  const std::vector<std::pair<const char*, std::pair<fs::path, fs::path>>> cases = {
      {"missing source", {tmp_ / "missing", tmp_ / "a"}},
      {"a file as source", {from_ / "config.json", tmp_ / "b"}},
      {"the source itself", {from_, from_}},
      {"inside the source", {from_, from_ / "NAM/copy"}},
      {"inside the source, spelled another way", {tmp_ / "elsewhere/../from", from_ / "x/../y"}},
      {"inside the source through a link", {tmp_ / "elsewhere", from_ / "linked-folder/copy"}},
  };
  for (const auto& [what, paths] : cases) {
    EXPECT_FALSE(CopyDirectoryTree(paths.first, paths.second).isCopied) << what;
  }
  // A refusal has to come before anything is created, or an empty destination folder would remain.
  EXPECT_FALSE(fs::exists(tmp_ / "a"));
  EXPECT_FALSE(fs::exists(tmp_ / "b"));
  EXPECT_FALSE(fs::exists(from_ / "NAM/copy"));
  EXPECT_FALSE(fs::exists(from_ / "y"));
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere/folder/copy"));
}

TEST_F(DirectoryCopy, ReportsErrorsOnTheWayWithoutThrowing) {
  WriteFile(tmp_ / "file", "x");
  EXPECT_FALSE(CopyDirectoryTree(from_, tmp_ / "file").isCopied);
  EXPECT_FALSE(CopyDirectoryTree(from_, tmp_ / "file/sub").isCopied);

  // A folder in the place of a file to copy, and a file in the place of a folder.
  fs::create_directories(to_ / "config.json/sub");
  // It starts as true so that a call that throws, and so assigns nothing, fails the check below as
  // well.
  bool isCopied = true;
  EXPECT_NO_THROW(isCopied = CopyDirectoryTree(from_, to_).isCopied);
  EXPECT_FALSE(isCopied);
  EXPECT_TRUE(fs::is_directory(to_ / "config.json/sub"));
  // Clearing the destination removes the first conflict, so the next failure can only come from
  // the file at "NAM".
  fs::remove_all(to_);
  WriteFile(to_ / "NAM", "file");
  EXPECT_FALSE(CopyDirectoryTree(from_, to_).isCopied);
  EXPECT_EQ(ReadFile(to_ / "NAM"), "file");
}

}  // namespace
