/*
 * Checks how the captures below a folder are listed, as names relative to it and as paths, and
 * what copying such a folder does with symbolic links. Each test builds its own small tree in a
 * temporary folder and compares complete lists, so a wrong order or an extra entry fails as well
 * as a missing one. A path that is not a folder gives an empty list, while an error met inside a
 * folder is thrown.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pedal/StompforgeFileUtils.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

namespace {

// The files are empty because the listing is tested by name alone. Parent folders are left to
// WriteFile, and an empty list creates nothing, not even the folder itself.
void MakeFiles(const fs::path& folder, const Names& files) {
  for (const std::string& file : files) WriteFile(folder / file, "");
}

TEST(PedalCaptureListing, ListsCapturesAtEveryDepthInByteOrder) {
  struct Case {
    const char* what;
    Names files;
    Names expected;
  };
  // Names compare as whole strings, byte by byte: '.' is 0x2E and '/' is 0x2F, so A.nam precedes
  // A/b.nam, where comparing paths part by part would put folder A first. Tone_10 precedes Tone_2
  // because '1' is below '2'.
  const std::vector<Case> cases = {
      {"extension in any case; other files, a bare .nam and folders are not captures",
       {"Drive_3.NAM", "drive_1.nam", "notes.txt", ".nam", "old.nam/readme.txt"},
       {"Drive_3.NAM", "drive_1.nam"}},
      {"nested folders keep their levels",
       {"Dark/Drive_3.nam", "Bright/Drive_3.nam"},
       {"Bright/Drive_3.nam", "Dark/Drive_3.nam"}},
      {"the full stop sorts before the slash", {"A/b.nam", "A.nam"}, {"A.nam", "A/b.nam"}},
      {"only the last extension counts", {"x.b.nam", "x.nam.bak"}, {"x.b.nam"}},
      {"byte order: upper case first, digits as text",
       {"a.nam", "B.nam", "Tone_2.nam", "Tone_10.nam"},
       {"B.nam", "Tone_10.nam", "Tone_2.nam", "a.nam"}},
      {"bytes above 0x7F sort after ASCII", {"\xC3\xA9.nam", "z.nam"}, {"z.nam", "\xC3\xA9.nam"}},
      {"only other files", {"notes.txt", "Sub/readme.md"}, {}},
      {"nothing at all", {}, {}},
  };
  for (const Case& c : cases) {
    TempFolder tmp;
    const fs::path folder = tmp / "captures";
    // Needed for the case without files, which would otherwise test a missing folder instead of an
    // empty one.
    fs::create_directories(folder);
    MakeFiles(folder, c.files);
    EXPECT_EQ(StompforgeFileUtils::NamFileNames(folder), c.expected) << c.what;
    std::vector<fs::path> expectedPaths;
    for (const std::string& name : c.expected) expectedPaths.push_back(folder / name);
    EXPECT_EQ(StompforgeFileUtils::NamFilePaths(folder), expectedPaths) << c.what;
  }
}

TEST(PedalCaptureListing, GivesNothingForWhatIsNotAFolder) {
  TempFolder tmp;
  WriteFile(tmp / "Gain_1.nam", "");
  // The second path has a capture's name but is a file, so it is no folder to list; the empty path
  // must not throw either.
  for (const fs::path& p : {tmp / "missing", tmp / "Gain_1.nam", fs::path()}) {
    EXPECT_TRUE(StompforgeFileUtils::NamFileNames(p).empty()) << p;
    EXPECT_TRUE(StompforgeFileUtils::NamFilePaths(p).empty()) << p;
  }
}

TEST(PedalCaptureListing, NamesAreLexicalWhateverTheFolderIsCalled) {
  TempFolder tmp;
  MakeFiles(tmp / "c", {"Sub/A.nam", "B.nam"});
  const Names expected = {"B.nam", "Sub/A.nam"};
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(tmp / "c/"), expected);
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(tmp / "c/../c"), expected);
  // The path keeps the folder as the caller spelled it, with "c/../c" not shortened; path equality
  // compares the text, so a normalised result would fail. Sub/A.nam is last because 'B' sorts
  // before 'S'.
  EXPECT_EQ(StompforgeFileUtils::NamFilePaths(tmp / "c/../c").back(), tmp / "c/../c/Sub/A.nam");
}

TEST(PedalCaptureListing, FollowsLinksToFilesUnderTheirOwnNamesButNotLinksToFolders) {
  TempFolder tmp;
  const fs::path folder = tmp / "captures";
  MakeFiles(tmp / "elsewhere", {"Target_1.nam", "Deep/Inner.nam"});
  MakeFiles(folder, {"Own.nam"});
  fs::create_symlink(tmp / "elsewhere/Target_1.nam", folder / "Linked_1.nam");
  // If the walk entered this link, LinkedFolder/Inner.nam would appear in the list.
  fs::create_symlink(tmp / "elsewhere/Deep", folder / "LinkedFolder");
  fs::create_symlink(tmp / "gone.nam", folder / "Dangling.nam");
  // The link's own name decides: its target ends in .nam, but the link does not, so it is not
  // listed.
  fs::create_symlink(tmp / "elsewhere/Target_1.nam", folder / "link-without-extension");
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(folder), (Names{"Linked_1.nam", "Own.nam"}));
  EXPECT_EQ(StompforgeFileUtils::NamFilePaths(folder).front(), folder / "Linked_1.nam");

  // A copy made for a new pedal by quick setup lists the same names; an import's copy keeps
  // no link and says which it left out.
  using CaptureLinks = StompforgeFileUtils::CaptureLinks;
  std::vector<fs::path> skipped;
  ASSERT_TRUE(StompforgeFileUtils::CopyDirectoryContents(folder, tmp / "copy",
                                                         CaptureLinks::kFollow, &skipped));
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(tmp / "copy"),
            StompforgeFileUtils::NamFileNames(folder));
  // Sorted so that the check does not depend on the order in which the copy met the entries.
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped,
            (std::vector<fs::path>{"Dangling.nam", "LinkedFolder", "link-without-extension"}));

  // The same list is passed again with three entries still in it. Exactly four are expected
  // afterwards, so the call has to replace the old content, not add to it.
  ASSERT_TRUE(StompforgeFileUtils::CopyDirectoryContents(folder, tmp / "import",
                                                         CaptureLinks::kSkip, &skipped));
  EXPECT_EQ(StompforgeFileUtils::NamFileNames(tmp / "import"), (Names{"Own.nam"}));
  std::sort(skipped.begin(), skipped.end());
  EXPECT_EQ(skipped, (std::vector<fs::path>{"Dangling.nam", "LinkedFolder", "Linked_1.nam",
                                            "link-without-extension"}));
}

TEST(PedalCaptureListing, RaisesAnErrorMetDuringTheWalk) {
  TempFolder tmp;
  const fs::path folder = tmp / "captures";
  MakeFiles(folder, {"Sub/A.nam"});
  // The link points to itself, so resolving it fails with an error, unlike the dangling link
  // above, whose target is merely absent and which is left out quietly. The listing must throw,
  // not return Sub/A.nam alone.
  fs::create_symlink("Loop.nam", folder / "Sub/Loop.nam");
  EXPECT_THROW(StompforgeFileUtils::NamFileNames(folder), fs::filesystem_error);
  EXPECT_THROW(StompforgeFileUtils::NamFilePaths(folder), fs::filesystem_error);
}

}  // namespace
