/*
 * Checks how folder and resource paths on Linux are derived from HOME, the XDG variables, TMPDIR
 * and the running program's own location. The tests share a fixture that points HOME at a
 * temporary folder, so expected paths are built from that folder or from system defaults such as
 * /etc/xdg. Environment changes act on the whole process, so a variable set midway through a test
 * governs the calls after it. Files to be found are written into the fixture's folder, except the
 * bundle resources, which must lie beside the test executable.
 */
#include "framework/PlatformPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "framework/PlatformFolders_linux.h"
#include "tests/support/TestFolder.h"

namespace plugin {
namespace {

using testsupport::TempFolder;

std::string Text(const UtilString& s) {
  return s.Get();
}

// Points HOME and the XDG variables at a temporary folder for one test.
class PlatformPaths : public ::testing::Test {
 protected:
  // Runs before each test, so an XDG value set by an earlier test can't change the default paths
  // the next one expects. TMPDIR and XDG_RUNTIME_DIR are not reset here; the test that uses them
  // sets or clears both itself.
  void SetUp() override {
    setenv("HOME", mHome.path().string().c_str(), 1);
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      unsetenv(name);
    }
  }
  TempFolder mHome;
};

TEST_F(PlatformPaths, TheTemporaryFolderIsAnAbsoluteTmpdirOrRuntimeFolderWithoutTrailingSlash) {
  struct Case {
    // Null means the variable is unset, which is a separate case from one set to an empty string.
    const char* tmpdir;
    const char* runtime;
    const char* expected;
  } cases[] = {
      {"/var/tmp/x/", "/run/user/1", "/var/tmp/x"},
      {"relative/tmp", "/run/user/1//", "/run/user/1"},
      {"", "relative", "/tmp"},
      {nullptr, nullptr, "/tmp"},
      {"/", nullptr, "/"},
  };
  // A value counts only if it is absolute: "relative/tmp" is passed over for "/run/user/1//",
  // which then loses both trailing slashes. "/" stays whole, since stripping its slash would leave
  // nothing.
  for (const Case& c : cases) {
    for (const auto& [name, value] :
         {std::pair{"TMPDIR", c.tmpdir}, {"XDG_RUNTIME_DIR", c.runtime}}) {
      if (value)
        setenv(name, value, 1);
      else
        unsetenv(name);
    }
    EXPECT_EQ(folders::Temporary(), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST_F(PlatformPaths, UserFoldersFollowHomeAndTheXdgVariables) {
  const std::string home = mHome.path().string();
  UtilString path;
  UserHomePath(path);
  EXPECT_EQ(Text(path), home);
  DesktopPath(path);
  EXPECT_EQ(Text(path), home + "/Desktop");
  SharedMusicPath(path);
  EXPECT_EQ(Text(path), home + "/Music");
  INIPath(path, "Stompforge");
  EXPECT_EQ(Text(path), home + "/.config/Stompforge");
  // The last argument chooses between the user's folder and the system-wide one, here and in
  // VST3PresetsPath.
  AppSupportPath(path, false);
  EXPECT_EQ(Text(path), home + "/.config");
  AppSupportPath(path, true);
  EXPECT_EQ(Text(path), "/etc/xdg");
  VST3PresetsPath(path, "Maker", "Pedal", false);
  EXPECT_EQ(Text(path), home + "/.local/share/Audio/Presets/Maker/Pedal/");
  VST3PresetsPath(path, "Maker", "Pedal", true);
  EXPECT_EQ(Text(path), "/usr/local/share/Audio/Presets/Maker/Pedal/");
  // Text is put in first so that the empty result shows the call clears the path instead of
  // leaving it untouched.
  path.Set("unchanged?");
  AppGroupContainerPath(path, "group.stompforge");
  EXPECT_EQ(Text(path), "");

  setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
  // A relative value is ignored, so the presets path further down is still under .local/share.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // The relative first entry is skipped and the next one loses its trailing slash, which gives
  // /opt/xdg.
  setenv("XDG_CONFIG_DIRS", "relative:/opt/xdg/:/etc/xdg", 1);
  // Written under cfg because the file is looked up in XDG_CONFIG_HOME. The expected paths show
  // $HOME being expanded and the escaped quotes losing their backslashes.
  mHome.Write("cfg/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
              "XDG_MUSIC_DIR=\"/srv/music/\\\"ann\\\"\"\n");
  INIPath(path, "Stompforge");
  EXPECT_EQ(Text(path), home + "/cfg/Stompforge");
  AppSupportPath(path, true);
  EXPECT_EQ(Text(path), "/opt/xdg");
  VST3PresetsPath(path, "Maker", "Pedal", false);
  EXPECT_EQ(Text(path), home + "/.local/share/Audio/Presets/Maker/Pedal/");
  DesktopPath(path);
  EXPECT_EQ(Text(path), home + "/Schreibtisch");
  SharedMusicPath(path);
  EXPECT_EQ(Text(path), "/srv/music/\"ann\"");

  // A file far past what the desktop writes is not read: the folders fall back to the home's.
  mHome.Write("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n" +
                                        std::string(64 * 1024, '#'));
  // The entry at the start of the file is valid, so getting Desktop back shows that an oversized
  // file is dropped whole, not read up to a limit.
  DesktopPath(path);
  EXPECT_EQ(Text(path), home + "/Desktop");
}

// Depends on the build: the executable must have the name checked below, and
// resources/web/index.html must exist beside it.
TEST_F(PlatformPaths, ExecutableAndResourceFoldersAreFoundBesideTheProgram) {
  UtilString path;
  HostPath(path, "com.stompforge.app");
  const std::string exe = Text(path);
  EXPECT_TRUE(exe.ends_with("/framework_platform_paths_tests")) << exe;
  PluginPath(path, "com.stompforge.app");
  // PluginPath keeps the trailing slash, hence the + 1, while BundleResourcePath returns its
  // folder without one.
  EXPECT_EQ(Text(path), exe.substr(0, exe.find_last_of('/') + 1));
  BundleResourcePath(path, "com.stompforge.app");
  EXPECT_EQ(Text(path), exe.substr(0, exe.find_last_of('/')) + "/resources");

  const std::string index = Text(path) + "/web/index.html";
  // The type is compared without regard to case, so both spellings find the same file.
  for (const char* ext : {"html", "HTML"}) {
    UtilString found("stale");
    EXPECT_TRUE(GetResourcePathFromBundle("web/index.html", ext, found, "com.stompforge.app"));
    EXPECT_EQ(Text(found), index);
  }
  UtilString found("stale");
  // The file exists, but its extension doesn't match the requested type. The look-up then fails
  // and also empties the stale result.
  EXPECT_FALSE(GetResourcePathFromBundle("web/index.html", "css", found, "com.stompforge.app"));
  EXPECT_EQ(Text(found), "");
  EXPECT_FALSE(GetResourcePathFromBundle("web/missing.html", "html", found, nullptr));
  EXPECT_FALSE(GetResourcePathFromBundle("web", "html", found, nullptr));

  EXPECT_TRUE(
      LocateResource("web/index.html", "html", found, "com.stompforge.app", nullptr, nullptr));
  EXPECT_EQ(Text(found), index);
}

TEST_F(PlatformPaths, ResourceLookUpKeepsTheFileNamesOwnCase) {
  mHome.Write("res/web/Logo.PNG", "png");
  mHome.Write("res/web/Readme", "text");
  const std::string res = mHome.path().string() + "/res";
  EXPECT_EQ(folders::FindResource(res, "web/Logo.PNG", "png"), res + "/web/Logo.PNG");
  EXPECT_EQ(folders::FindResource(res, "web/Logo.PNG", "PNG"), res + "/web/Logo.PNG");
  // Only the type ignores case. The file name has to match exactly, so this finds nothing although
  // Logo.PNG is there.
  EXPECT_EQ(folders::FindResource(res, "web/logo.png", "png"), "");
  // A name without a dot is found when the whole name is given as the type.
  EXPECT_EQ(folders::FindResource(res, "web/Readme", "web/Readme"), res + "/web/Readme");
  // The type matches in the same way here, so the empty result comes from web being a folder.
  EXPECT_EQ(folders::FindResource(res, "web", "web"), "");
}

TEST_F(PlatformPaths, SharedLocationAndPlainPathsAreTheFallbacks) {
  const std::string art = mHome.Write("Music/Stompforge/Resources/art.png", "png");
  UtilString found;
  // The path searched is the music folder under HOME, then the name in the last argument, then
  // Resources.
  EXPECT_TRUE(GetResourcePathFromSharedLocation("art.png", "PNG", found, "Stompforge"));
  EXPECT_EQ(Text(found), art);
  EXPECT_FALSE(GetResourcePathFromSharedLocation("art.png", "png", found, nullptr));
  // With no bundle copy of art.png to find, LocateResource goes on to the shared location.
  EXPECT_TRUE(LocateResource("art.png", "png", found, nullptr, nullptr, "Stompforge"));
  EXPECT_EQ(Text(found), art);

  const std::string loose = mHome.Write("loose.txt", "x");
  // The last resort takes the name as a plain path and doesn't check the type: a .txt file is
  // found although "png" was asked for.
  EXPECT_TRUE(LocateResource(loose.c_str(), "png", found, nullptr, nullptr, nullptr));
  EXPECT_EQ(Text(found), loose);
  EXPECT_FALSE(LocateResource("", "png", found, nullptr, nullptr, nullptr));
  EXPECT_FALSE(LocateResource((mHome.path().string() + "/none").c_str(), "png", found, nullptr,
                              nullptr, nullptr));
}

TEST_F(PlatformPaths, ProcessKindQuestionsAnswerNoHere) {
  EXPECT_FALSE(AppIsSandboxed());
  EXPECT_FALSE(IsXPCAuHost());
  EXPECT_FALSE(IsOOPAuv3AppExtension());
  // This answer depends on the text alone, so it can be yes in a process that is no extension
  // itself.
  EXPECT_TRUE(IsAUv3AppExtensionBundleID("com.stompforge.app.AUv3"));
  EXPECT_FALSE(IsAUv3AppExtensionBundleID("com.stompforge.app"));
  EXPECT_FALSE(IsAUv3AppExtensionBundleID(nullptr));
}

}  // namespace
}  // namespace plugin
