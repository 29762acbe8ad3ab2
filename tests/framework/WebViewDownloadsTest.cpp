/*
 * Checks where downloads are put: a folder for each user below the temporary folder, in it a new
 * folder for each download, and in that the cleaned file name. The tests look at the resulting
 * paths and at the real permission bits on disk. They also cover a user folder that already exists
 * with open permissions, as a link or with another owner.
 */
#include "framework/WebViewDownloads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/TestFolder.h"

namespace plugin {
namespace {

using testsupport::TempFolder;

// The folder's name ends in the effective user id, so users sharing a temporary folder get
// different ones.
std::string UserFolder(const TempFolder& folder) {
  return folder.path().string() + "/stompforge-downloads-" + std::to_string(geteuid());
}

TEST(WebViewDownloads, EachDownloadGetsItsOwnPrivateFolder) {
  TempFolder temp;
  std::string first, second;
  // Passed once with a closing slash and once without; neither may produce a double slash in the
  // path.
  ASSERT_TRUE(MakeDownloadPath(temp.path().string() + "/", "capture.nam", first));
  ASSERT_TRUE(MakeDownloadPath(temp.path().string(), "capture.nam", second));
  EXPECT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_TRUE(path.starts_with(UserFolder(temp) + "/")) << path;
    EXPECT_TRUE(path.ends_with("/capture.nam")) << path;
    EXPECT_EQ(path.find("//"), std::string::npos) << path;
  }
  struct stat st {};
  ASSERT_EQ(stat(UserFolder(temp).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string folder = first.substr(0, first.find_last_of('/'));
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WebViewDownloads, AnOpenUserFolderLeftBehindIsMadePrivateAgain) {
  TempFolder temp;
  ASSERT_EQ(mkdir(UserFolder(temp).c_str(), 0700), 0);
  // Set by chmod because the umask would take bits away from the mode given to mkdir.
  ASSERT_EQ(chmod(UserFolder(temp).c_str(), 0777), 0);
  std::string path;
  ASSERT_TRUE(MakeDownloadPath(temp.path().string(), "capture.nam", path));
  struct stat st {};
  ASSERT_EQ(stat(UserFolder(temp).c_str(), &st), 0);
  // The wider mask also covers the set-user-id, set-group-id and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(WebViewDownloads, SuggestedNamesCannotClimbOutOfTheFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"capture.nam", "capture.nam"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a/b/", "download"},
      {"..", "download"},
      {"", "download"},
      {"My Pedal \xC3\xA4.zip", "My Pedal \xC3\xA4.zip"},
  };
  // Only the part after the last slash counts, so "a/b/" leaves nothing and falls back to
  // "download", as ".." does.
  for (const auto& [suggested, safe] : cases) {
    EXPECT_EQ(SafeDownloadName(suggested), safe) << suggested;
  }
}

TEST(WebViewDownloads, RefusesAUserFolderThatIsALinkOrSomeoneElses) {
  TempFolder temp;
  const std::string elsewhere = temp.MakeFolder("elsewhere");
  ASSERT_EQ(symlink(elsewhere.c_str(), UserFolder(temp).c_str()), 0);
  // Filled beforehand, so the check for an empty path shows that a refusal clears it.
  std::string path = "stale";
  EXPECT_FALSE(MakeDownloadPath(temp.path().string(), "a.nam", path));
  EXPECT_TRUE(path.empty());

  // Giving a folder to another user needs root, so this half is skipped for ordinary users. The
  // folder's name ends in 0 to match root's id.
  if (geteuid() == 0) {
    TempFolder other;
    const std::string folder = other.MakeFolder("stompforge-downloads-0");
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakeDownloadPath(other.path().string(), "a.nam", path));
  }
}

}  // namespace
}  // namespace plugin
