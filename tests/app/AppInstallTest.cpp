// The program as `cmake --install` lays it out: installed into a fresh prefix, it finds its page
// and the pedal template in <prefix>/share/stompforge, with no "resources" folder beside it, and
// its first run leaves the program folder in place.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/app/ProgramProcess.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ShellQuoted;

int ExitStatus(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AppInstall, theInstalledProgramFindsItsPageAndMakesItsFolderAndTheDesktopFindsItsEntry) {
  testsupport::TempFolder folder;
  // A blank in the prefix, as in a user's folder name: the entry's path is quoted.
  const fs::path prefix = folder / "my prefix";
  ASSERT_EQ(
      ExitStatus(ShellQuoted(CMAKE_COMMAND) + " --install " + ShellQuoted(STOMPFORGE_BUILD_DIR) +
                 " --prefix " + ShellQuoted(prefix.string()) + " >" +
                 ShellQuoted((folder / "install.txt").string()) + " 2>&1"),
      0)
      << ReadFile(folder / "install.txt");
  for (const char* file :
       {"bin/stompforge", "share/stompforge/web/index.html",
        "share/stompforge/web/template/background.png", "share/applications/stompforge.desktop",
        "share/icons/hicolor/scalable/apps/stompforge.svg"})
    EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
  EXPECT_FALSE(fs::exists(prefix / "bin/resources"));
  const std::string entry = ReadFile(prefix / "share/applications/stompforge.desktop");
  // The whole installed path: a desktop whose PATH lacks <prefix>/bin still starts it.
  EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin/stompforge").string() + "\"\n"),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=stompforge\n"), std::string::npos) << entry;

  const fs::path home = folder / "home", shot = folder / "shot.png", err = folder / "stderr.txt";
  fs::create_directories(home);
  const std::string environment = "HOME=" + ShellQuoted(home.string()) + " XDG_DATA_HOME=" +
                                  ShellQuoted((home / ".local/share").string()) +
                                  " XDG_CONFIG_HOME=" + ShellQuoted((home / ".config").string()) +
                                  " XDG_CACHE_HOME=" + ShellQuoted((home / ".cache").string()) +
                                  " TMPDIR=" + ShellQuoted(home.string());
  // Started from elsewhere, as a desktop starts it: nothing may be found from the working folder.
  EXPECT_EQ(ExitStatus("cd " + ShellQuoted(home.string()) + " && env " + environment + " " +
                       ShellQuoted((prefix / "bin/stompforge").string()) + " --screenshot " +
                       ShellQuoted(shot.string()) + " 2>" + ShellQuoted(err.string())),
            0)
      << ReadFile(err);
  EXPECT_EQ(ReadFile(err).find("not found"), std::string::npos) << ReadFile(err);
  // The page drawn, not the empty view of a page that did not load.
  const std::optional<plugin::test::PngFacts> facts = plugin::test::ReadPng(shot);
  ASSERT_TRUE(facts) << ReadFile(err);
  EXPECT_EQ(facts->width, 933);
  EXPECT_LE(facts->largestShare, 0.95);
  // The program folder that the Library names is there after the first run.
  for (const char* made : {"Pedals", "Appearance", "Control Assets", "settings.json"})
    EXPECT_TRUE(fs::exists(home / ".local/share/Stompforge" / made)) << made;
}

}  // namespace
