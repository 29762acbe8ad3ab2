// The program's command line, which keys go straight to the page, and where the menu's
// screenshots go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/window/Screenshots.h"

namespace plugin {
namespace {

// Puts a program name in front, since argument 0 is not an option. The pointers lead into the
// strings of `args`, so nothing may be added to `args` once the loop has begun. The count passed
// on leaves out the closing null.
AppOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "stompforge");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(AppCommandLine, ReadsScreenshotPathAndNoIO) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    bool noIO;
  };
  // When the option is repeated the last path wins, and a trailing one without a path leaves the
  // earlier path as it was. The final row checks that a space, quotes and `$(x)` come through
  // unchanged.
  const Case cases[] = {
      {{}, "", false},
      {{"--no-io"}, "", true},
      {{"--screenshot", "out.png"}, "out.png", false},
      {{"--screenshot"}, "", false},                               // last argument: ignored
      {{"--no-io", "--screenshot"}, "", true},
      {{"--screenshot", "a.png", "--screenshot", "b.png"}, "b.png", false},
      {{"--screenshot", "a.png", "--screenshot"}, "a.png", false},  // no second path
      {{"--screenshot", "--no-io"}, "--no-io", false},              // the next word is the path
      {{"--verbose", "-x", "file.txt", "--NO-IO"}, "", false},      // unknown: ignored
      {{"--screenshot", "out dir/\"$(x)\".png", "--no-io"}, "out dir/\"$(x)\".png", true},
  };
  for (const Case& c : cases) {
    const AppOptions options = Parse(c.args);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(options.screenshotPath, c.path) << joined;
    EXPECT_EQ(options.noIO, c.noIO) << joined;
  }
}

TEST(AppKeyRouting, OnlyPlainEscapeAndReturnDownOutsideTextGoToThePage) {
  constexpr int kVirt = 1, kShift = 4, kCtrl = 8, kAlt = 16, kSuper = 32;
  struct Case {
    bool text;
    UINT message;
    int key;
    int flags;
    bool delivered;
  };
  // Each refused row differs from a delivered one in a single field, so a failure points at the
  // condition that broke. Escape is delivered with and without `kVirt`.
  const Case cases[] = {
      {false, WM_KEYDOWN, 27, kVirt, true},
      {false, WM_KEYDOWN, 13, kVirt, true},
      {false, WM_KEYDOWN, 27, 0, true},
      {false, WM_KEYUP, 27, kVirt, false},
      {false, WM_KEYUP, 13, kVirt, false},
      {true, WM_KEYDOWN, 27, kVirt, false},
      {true, WM_KEYDOWN, 13, kVirt, false},
      {false, WM_KEYDOWN, 27, kVirt | kShift, false},
      {false, WM_KEYDOWN, 13, kVirt | kCtrl, false},
      {false, WM_KEYDOWN, 13, kVirt | kAlt, false},
      {false, WM_KEYDOWN, 27, kVirt | kSuper, false},
      {false, WM_KEYDOWN, 32, kVirt, false},
      {false, WM_KEYDOWN, 'A', 0, false},
      {false, WM_KEYDOWN, 9, kVirt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsKeyForFocusedView(c.text, c.message, c.key, c.flags), c.delivered)
        << "text " << c.text << " message " << c.message << " key " << c.key << " flags "
        << c.flags;
  }
}

// Sets or unsets TMPDIR for one scope and puts the former state back at its end. The environment
// belongs to the whole process, so no other thread may use it meanwhile.
class ScopedTmpDir {
 public:
  explicit ScopedTmpDir(const char* value) {
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv or
    // unsetenv.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    if (value) {
      setenv("TMPDIR", value, 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  ~ScopedTmpDir() {
    if (old_) {
      setenv("TMPDIR", old_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when TMPDIR was unset, which the destructor keeps apart from a variable set to "".
  std::optional<std::string> old_;
};

TEST(AppScreenshotPath, TemporaryFolderWithOneSeparatorAndNothingCut) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 8;
  t.tm_mday = 19;
  t.tm_hour = 7;
  t.tm_min = 5;
  t.tm_sec = 3;
  // `tm_year` counts from 1900 and `tm_mon` from 0, so month 8 is written 09; 7:05:03 is padded to
  // 070503.
  const std::string name = "Stompforge_screenshot_20260919_070503.png";
  // 605 characters, so a path built in a small fixed buffer would come out cut.
  const std::string longFolder = "/tmp/" + std::string(600, 'd');
  struct Case {
    const char* tmpdir;  // null: unset
    std::string folder;
  };
  const Case cases[] = {
      {nullptr, "/tmp/"},
      {"", "/tmp/"},
      {"/tmp", "/tmp/"},
      {"/tmp/", "/tmp/"},
      {"/tmp//", "/tmp/"},
      {"/", "/"},
      {"/tmp/it's \"here\"", "/tmp/it's \"here\"/"},
      {"/tmp/$(touch pwned)", "/tmp/$(touch pwned)/"},
      {longFolder.c_str(), longFolder + "/"},
  };
  for (const Case& c : cases) {
    // Destroyed at the end of each round, so every case starts from the original TMPDIR.
    ScopedTmpDir tmpdir(c.tmpdir);
    EXPECT_EQ(MakeScreenshotPath(t), c.folder + name) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

}  // namespace
}  // namespace plugin
