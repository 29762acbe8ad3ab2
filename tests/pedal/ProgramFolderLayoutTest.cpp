// The program folder made at the start, wherever the rules of ProgramFolder() put it, around
// whatever the user already has there.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "pedal/ProgramFolderLayout.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// Runs the layout twice for each row, since a program start has to cope both with a missing folder
// and with one from an earlier start. The settings are compared as text, so even a rewrite with
// the same values but other spacing would fail.
TEST(ProgramFolderLayout, isMadeWhereTheProgramFolderIsAndKeepsWhatIsThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& data)> before;
    const char* folder;    // below the data home, or the test folder for "moved"
    const char* settings;  // what settings.json holds afterwards
  };
  const Case cases[] = {
      {"a first start", [](const fs::path&) {}, "Stompforge", "{}"},
      {"settings of the user's",
       [](const fs::path& data) {
         // The space after the colon would be lost if the file were parsed and written again.
         WriteFile(data / "Stompforge/settings.json", R"({"modelSize": 0.5})");
       },
       "Stompforge", R"({"modelSize": 0.5})"},
      {"an unreadable settings file",
       [](const fs::path& data) { WriteFile(data / "Stompforge/settings.json", "{not json"); },
       "Stompforge", "{not json"},
      {"only the legacy folder",
       [](const fs::path& data) { fs::create_directories(data / "Tonevault"); }, "Tonevault", "{}"},
      {"a moved program folder",
       [](const fs::path& data) {
         // The pointer file stays in the default folder and names a place that does not exist yet;
         // the layout has to be made there, parents included.
         WriteFile(data / "Stompforge/programfolder.txt", (data / "Moved/Stompforge").string());
       },
       "Moved/Stompforge", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder home;
    testsupport::UseHome(home.path());
    const fs::path data = home / ".local/share";
    c.before(data);
    ASSERT_TRUE(MakeProgramFolderLayout());
    const fs::path folder = data / c.folder;
    for (const char* sub : {"Pedals", "Appearance", "Control Assets"})
      EXPECT_TRUE(fs::is_directory(folder / sub)) << sub;
    EXPECT_EQ(ReadFile(folder / "settings.json"), c.settings);
    // A second start finds it all in place.
    ASSERT_TRUE(MakeProgramFolderLayout());
    EXPECT_EQ(ReadFile(folder / "settings.json"), c.settings);
  }
}

// A chosen folder may lie on a disk that is not there at the moment. Making its path would put an
// empty folder where the user's pedals are expected.
TEST(ProgramFolderLayout, leavesAPedalsFolderChosenElsewhereAlone) {
  TempFolder home;
  testsupport::UseHome(home.path());
  const fs::path chosen = home / "unplugged-disk/Pedals";
  WriteFile(home / ".local/share/Stompforge/settings.json",
            R"({"pedalsFolder": ")" + chosen.string() + R"("})");
  ASSERT_TRUE(MakeProgramFolderLayout());
  // The program folder gets its own "Pedals" even though the settings point elsewhere.
  EXPECT_TRUE(fs::is_directory(home / ".local/share/Stompforge/Pedals"));
  // Checks the parent of the chosen folder, so that a half-made path is noticed too.
  EXPECT_FALSE(fs::exists(home / "unplugged-disk"));
}

TEST(ProgramFolderLayout, saysWhatItCouldNotMake) {
  TempFolder home;
  testsupport::UseHome(home.path());
  // A plain file under the name makes creating the folder fail.
  WriteFile(home / ".local/share/Stompforge/Pedals", "a file where the folder goes");
  // The capture has to start before the call, as the message goes to stderr and the return value
  // only says that something failed.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(MakeProgramFolderLayout());
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the folder " + (home / ".local/share/Stompforge/Pedals").string() +
                      " could not be made"),
            std::string::npos)
      << said;
}

}  // namespace
