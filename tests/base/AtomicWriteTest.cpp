/*
 * These tests rewrite files in a fresh temporary folder and then look at three things: the bytes,
 * the permission bits and the number of entries. The count is what exposes a temporary file that
 * outlived the call, whether the replace succeeded or failed.
 */
#include "base/AtomicWrite.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;

namespace {

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so a leftover 04000
// shows up in a comparison with 0755. If stat fails, the zeroed struct yields mode 0.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

size_t EntriesIn(const fs::path& folder) {
  return static_cast<size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(AtomicWrite, ReplacesTheContentAndKeepsAPrivateFilePrivate) {
  testsupport::TempFolder dir;
  const fs::path file = dir / "settings.ini";
  ASSERT_TRUE(ReplaceFileAtomically(file, "first"));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

  ASSERT_TRUE(ReplaceFileAtomically(file, "second"));
  EXPECT_EQ(testsupport::ReadFile(file), "second");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left behind";

  ASSERT_EQ(::chmod(file.c_str(), 06755), 0);
  ASSERT_TRUE(ReplaceFileAtomically(file, "third"));
  EXPECT_EQ(ModeOf(file), 0755u) << "a rewritten file is never setuid or setgid";
}

TEST(AtomicWrite, AFailedReplaceLeavesNothingBehind) {
  testsupport::TempFolder dir;
  fs::create_directory(dir / "folder");
  EXPECT_FALSE(ReplaceFileAtomically(dir / "folder", "bytes")) << "a folder is never replaced";
  EXPECT_FALSE(ReplaceFileAtomically(dir / "missing" / "file", "bytes"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicWrite, ATargetOfTheLongestNameIsReplacedThroughAHiddenMarkedTemporary) {
  testsupport::TempFolder dir;
  // 255 bytes is the usual Linux limit for one name, so a temporary named by adding a suffix to
  // the target's name could not be created here.
  const fs::path file = dir / std::string(255, 'n');
  ASSERT_TRUE(ReplaceFileAtomically(file, "first"));
  ASSERT_TRUE(ReplaceFileAtomically(file, "second"));
  EXPECT_EQ(testsupport::ReadFile(file), "second");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  const std::string temporary = NewTemporaryFileName();
  EXPECT_TRUE(temporary.starts_with(".stompforge-tmp-")) << temporary;
  EXPECT_TRUE(IsTemporaryFileName(temporary));
  EXPECT_FALSE(IsAbandonedTemporaryFile(temporary)) << "this process still runs";
}
