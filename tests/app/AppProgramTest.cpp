// The standalone program as a process: a copy of the test program sits beside a "resources"
// folder with a test page; each case starts it with temporary HOME and XDG folders and drives
// it by keys, signals and options.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/app/WindowPicture.h"
#include "tests/support/TestFolder.h"

namespace {

using plugin::test::Picture;
using plugin::test::PngFacts;
using plugin::test::ReadPng;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two halves of different colours, a message for each Escape and Return, one once loaded.
const std::string kTestPage = plugin::test::TwoHalvesPage(R"JS(
function send(m) { window.webkit.messageHandlers.callback.postMessage(m); }
document.addEventListener('keydown', function (e) {
  if (e.key === 'Escape' || e.key === 'Enter') send({key: e.key});
});
window.addEventListener('load', function () { send({loaded: true}); });
)JS");

// Two buttons, a message for each that takes the focus.
const std::string kFocusPage = plugin::test::TwoHalvesPage(R"JS(
function send(m) { window.webkit.messageHandlers.callback.postMessage(m); }
for (const id of ['first', 'second']) {
  const button = document.createElement('button');
  button.textContent = id;
  button.addEventListener('focus', function () { send({focus: id}); });
  document.body.append(button);
}
window.addEventListener('load', function () { send({loaded: true}); });
)JS");

class Program : public plugin::test::ProgramProcess {
 public:
  explicit Program(const char* binary = STOMPFORGE_TEST_PROGRAM, std::string_view page = kTestPage)
      : ProgramProcess(binary, page) {}

  void Start(const std::vector<std::string>& args) { ASSERT_TRUE(ProgramProcess::Start(args)); }

  // Each part of the program went once: window (with its editor), host and plug-in.
  void ExpectTornDownOnce() const {
    EXPECT_EQ(Count("made"), 1);
    EXPECT_EQ(Count("editor opened"), 1);
    EXPECT_EQ(Count("editor closed"), 1);
    EXPECT_EQ(Count("destroyed"), 1);
    const std::vector<std::string> events = Events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "destroyed");
  }
};

// A screenshot run in WebKit's compositing mode draws in software here; on a machine loaded
// far past its cores its first load, picture and teardown together took over 30 s.
constexpr auto kExitWait = std::chrono::seconds(60);
const std::string kLoaded = "page {\"loaded\":true}";

void ExpectPageShot(const fs::path& png) {
  const std::optional<PngFacts> facts = ReadPng(png);
  ASSERT_TRUE(facts) << png;
  EXPECT_EQ(facts->width, 933);
  EXPECT_EQ(facts->height, 672);
  EXPECT_LE(facts->largestShare, 0.95);
  EXPECT_TRUE(plugin::test::ShowsTwoHalves(*facts))
      << std::hex << facts->left << " " << facts->right;
}

// A "--no-io --screenshot" run in one of WebKit's drawing modes, to its end; the picture's path.
fs::path RunScreenshot(Program& program, bool compositing) {
  if (compositing) {
    program.SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", std::nullopt);
  } else {
    program.SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  }
  const fs::path out = program.Dir() / "out.png";
  program.Start({"--no-io", "--screenshot", out.string()});
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
  return out;
}

TEST(AppProgram, ScreenshotRunPicturesThePageInBothDrawingModes) {
  for (const bool compositing : {false, true}) {
    SCOPED_TRACE(compositing ? "compositing" : "no compositing");
    Program program;
    const fs::path out = RunScreenshot(program, compositing);
    SCOPED_TRACE(program.Stderr());
    ExpectPageShot(out);
    program.ExpectTornDownOnce();
    EXPECT_EQ(program.Stderr().find("could not save"), std::string::npos);
  }
}

#ifdef STOMPFORGE_PROGRAM
// The program itself, with the engine's plug-in, whose editor loads the page from the
// "resources" folder beside the program.
TEST(AppProgram, RealProgramScreenshotRunAndSigterm) {
  for (const bool compositing : {false, true}) {
    SCOPED_TRACE(compositing ? "compositing" : "no compositing");
    Program program(STOMPFORGE_PROGRAM);
    const fs::path out = RunScreenshot(program, compositing);
    const std::optional<PngFacts> facts = ReadPng(out);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->width, 933);
    EXPECT_EQ(facts->height, 672);
  }
  Program program(STOMPFORGE_PROGRAM);
  program.Start({"--no-io"});
  EXPECT_FALSE(program.FocusPage().empty());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// The program with the real page beside it and a pedal in the default pedals folder.
class RealPageProgram : public Program {
 public:
  RealPageProgram() : Program(STOMPFORGE_PROGRAM) {
    UsePage(STOMPFORGE_WEB_DIR);
    testsupport::WriteFile(DataHome() / "Stompforge/Pedals/Gain/config.json",
                           R"({"name": "Gain"})");
    fs::create_directories(DataHome() / "Stompforge/Pedals/Gain/NAM");
  }

  std::string Settings() const {
    return testsupport::ReadFile(DataHome() / "Stompforge/settings.json");
  }

  // Clicks a screen's tab in the page's top bar (window points: the menu bar is above the
  // page), which focuses the screen's heading, then presses the keys; again while the
  // settings lack the text, since the page may still be starting.
  bool DriveUntilStored(const std::string& window, int tabX, const std::string& keys,
                        const std::string& typed, const std::string& stored) const {
    for (int attempt = 0; attempt < 20; ++attempt) {
      Run("xdotool mousemove --window " + window + " " + std::to_string(tabX) + " 43 click 1");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Keys(keys);
      if (!typed.empty()) Run("xdotool type --delay 60 '" + typed + "'; xdotool key Return");
      for (int poll = 0; poll < 10; ++poll) {
        if (Settings().find(stored) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  }
};

// Page actions driven by keyboard and mouse reach the program, which stores them in its
// settings: an accent colour typed into the Settings field (stored in capitals), then a
// favourite toggled in the library, which keeps the colour.
TEST(AppProgram, RealPageStoresTypedAccentAndToggledFavourite) {
  RealPageProgram program;
  program.Start({"--no-io"});
  const std::string window = program.FocusPage();
  ASSERT_FALSE(window.empty()) << program.Stderr();
  // Settings: the heading, seven swatches, then the field.
  EXPECT_TRUE(program.DriveUntilStored(window, 546, "Tab Tab Tab Tab Tab Tab Tab Tab ctrl+a",
                                       "#3d8bd9", "\"accentColor\": \"#3D8BD9\""))
      << program.Settings() << program.Stderr();
  // Library: the heading, three folder buttons, the favourites filter, then the pedal's star.
  EXPECT_TRUE(program.DriveUntilStored(window, 247, "Tab Tab Tab Tab Tab space", "", "\"Gain\""))
      << program.Settings() << program.Stderr();
  EXPECT_NE(program.Settings().find("#3D8BD9"), std::string::npos) << program.Settings();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

constexpr uint32_t kPageColour = 0x15171b;  // the page's own background

// The window's picture once `shows` holds for it, or nullopt after 30 s.
std::optional<Picture> WaitForPicture(Display* display, const std::string& window,
                                      const std::function<bool(const Picture&)>& shows) {
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < end) {
    Picture now = plugin::test::WindowPicture(display, static_cast<Window>(std::stoul(window)));
    if (!now.pixels.empty() && shows(now)) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return std::nullopt;
}

// The window resized from outside, as a window manager would, larger and smaller than it
// started: the page covers the client area to its far corners every time.
TEST(AppProgram, RealPageFillsTheWindowAtEverySize) {
  RealPageProgram program;
  program.SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  program.Start({"--no-io"});
  const std::string window = program.MainWindow();
  ASSERT_FALSE(window.empty()) << program.Stderr();
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  // Wholly on the screen, where X can read all of it.
  Program::Run("xdotool windowmove --sync " + window + " 0 0");
  for (const auto& [width, height] : {std::pair{1200, 900}, {700, 500}, {1280, 1024}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    Program::Run("xdotool windowsize " + window + " " + std::to_string(width) + " " +
                 std::to_string(height));
    const auto filled = [&](const Picture& p) {
      return p.width == width && p.height == height && p.At(width - 3, height - 3) == kPageColour &&
             p.At(3, height - 3) == kPageColour && p.At(width - 3, height * 2 / 3) == kPageColour;
    };
    EXPECT_TRUE(WaitForPicture(display.get(), window, filled)) << program.Stderr();
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// The most pixels that changed in one row between two pictures of the same size.
long MostChangedInARow(const Picture& a, const Picture& b) {
  long most = 0;
  for (int y = 0; y < a.height; ++y) {
    long changed = 0;
    for (int x = 0; x < a.width; ++x) changed += a.At(x, y) != b.At(x, y);
    most = std::max(most, changed);
  }
  return most;
}

// Capture names are made of underscores: a text field shows them, not a gap where a space
// would be. New pedal's name field, left by Tab each time so that no caret blinks in it.
TEST(AppProgram, RealPageTextFieldShowsUnderscores) {
  RealPageProgram program;
  program.SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  program.Start({"--no-io"});
  const std::string window = program.FocusPage();
  ASSERT_FALSE(window.empty()) << program.Stderr();
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  Program::Run("xdotool windowmove --sync " + window + " 0 0");
  // Two pictures alike a second apart: the page has drawn what the last keys did.
  const auto drawn = [&](const std::function<bool(const Picture&)>& shows) {
    Picture last;
    return WaitForPicture(display.get(), window, [&](const Picture& p) {
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      const bool still = p.width == last.width && MostChangedInARow(p, last) < 3;
      last = p;
      return still && shows(p);
    });
  };
  ASSERT_TRUE(drawn([](const Picture& p) { return p.At(3, p.height - 3) == kPageColour; }));
  // The New pedal tab focuses its heading; the name field comes next.
  Program::Run("xdotool mousemove --window " + window + " 341 43 click 1");
  ASSERT_TRUE(drawn([](const Picture&) { return true; }));
  const auto typeInName = [&](char c) {
    Program::Keys("Tab ctrl+a");
    Program::Run("xdotool type --delay 30 '" + std::string(20, c) + "'");
    Program::Keys("Tab");
    return drawn([](const Picture&) { return true; });
  };
  const std::optional<Picture> spaces = typeInName(' ');
  ASSERT_TRUE(spaces);
  Program::Keys("shift+Tab shift+Tab");
  const std::optional<Picture> underscores = typeInName('_');
  ASSERT_TRUE(underscores);
  ASSERT_EQ(spaces->width, underscores->width);
  // Twenty underscores make one line of changed pixels (a caret elsewhere changes a column).
  EXPECT_GE(MostChangedInARow(*spaces, *underscores), 60);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}
#endif

TEST(AppProgram, UnwritableScreenshotPathGivesOneLineAndFailure) {
  Program program;
  const fs::path blocker = program.Dir() / "file";
  testsupport::WriteFile(blocker, "a regular file");
  const fs::path out = blocker / "out.png";
  program.Start({"--screenshot", out.string()});
  const std::optional<int> status = program.Wait(kExitWait);
  ASSERT_TRUE(status);
  EXPECT_NE(*status, 0);
  const std::string err = program.Stderr();
  EXPECT_NE(err.find("could not save the screenshot to " + out.string() + "\n"), std::string::npos)
      << err;
  EXPECT_EQ(testsupport::ReadFile(blocker), "a regular file");
  program.ExpectTornDownOnce();
}

// What the window manager sends when the window's close button is pressed.
bool PressCloseButton(const std::string& windowId) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = static_cast<Window>(std::stoul(windowId));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return sent != 0;
}

constexpr int kCtrlQ = 0;
constexpr int kCloseButton = -1;

struct Road {
  const char* name;
  int signal;  // or kCtrlQ, kCloseButton
};

// Ends the run by each road: everything goes once and the status is 0.
void ExpectQuitRoads(std::initializer_list<Road> roads) {
  for (const Road road : roads) {
    SCOPED_TRACE(road.name);
    Program program;
    program.Start({"--no-io"});
    ASSERT_TRUE(program.WaitForEvent(kLoaded)) << program.Stderr();
    if (road.signal > 0) {
      program.Signal(road.signal);
    } else {
      const std::string window = program.FocusPage();
      ASSERT_FALSE(window.empty());
      if (road.signal == kCtrlQ) {
        Program::Keys("ctrl+q");
      } else {
        ASSERT_TRUE(PressCloseButton(window));
      }
    }
    EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
    program.ExpectTornDownOnce();
  }
}

TEST(AppProgram, SignalsAndTheCloseButtonEndTheRunCleanly) {
  ExpectQuitRoads(
      {Road{"SIGTERM", SIGTERM}, Road{"SIGINT", SIGINT}, Road{"close button", kCloseButton}});
}

// Escape and Return reach the focused page once each, past the window's dialog keys.
TEST(AppProgram, EscapeAndReturnReachThePageOnce) {
  Program program;
  program.Start({"--no-io"});
  ASSERT_TRUE(program.WaitForEvent(kLoaded)) << program.Stderr();
  ASSERT_FALSE(program.FocusPage().empty());
  Program::Keys("Escape Return");
  EXPECT_TRUE(program.WaitForEvent("page {\"key\":\"Escape\"}"));
  EXPECT_TRUE(program.WaitForEvent("page {\"key\":\"Enter\"}"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(program.Count("page {\"key\":\"Escape\"}"), 1);
  EXPECT_EQ(program.Count("page {\"key\":\"Enter\"}"), 1);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
  program.ExpectTornDownOnce();
}

// Shift+Tab from the keyboard, which WebKitGTK names "Unidentified", moves the focus back in
// the page instead of going to the program as a key of its own.
TEST(AppProgram, ShiftTabMovesTheFocusBackInThePage) {
  Program program(STOMPFORGE_TEST_PROGRAM, kFocusPage);
  program.Start({"--no-io"});
  ASSERT_TRUE(program.WaitForEvent(kLoaded)) << program.Stderr();
  ASSERT_FALSE(program.FocusPage().empty());
  Program::Keys("Tab");
  ASSERT_TRUE(program.WaitForEvent("page {\"focus\":\"first\"}"));
  Program::Keys("Tab");
  ASSERT_TRUE(program.WaitForEvent("page {\"focus\":\"second\"}"));
  Program::Keys("shift+Tab");
  EXPECT_TRUE(program.WaitForEvent("page {\"focus\":\"first\"}", 2));
  for (const std::string& event : program.Events())
    for (const char* tab : {"\"keyCode\":9,", "\"keyCode\":9}"})
      EXPECT_EQ(event.find(tab), std::string::npos) << event;
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// The menu keys while the page has the focus reach the windowing layer's key equivalents.
TEST(AppProgram, QuitKeyWithThePageFocused) {
  ExpectQuitRoads({Road{"Ctrl+Q", kCtrlQ}});
}

// Audio Settings and Save Screenshot by their keys with the page focused; the
// "Open it?" box then waits, and SIGTERM closes it as its close button would and ends the run.
TEST(AppProgram, MenuKeysWithThePageFocused) {
  Program program;
  program.Start({"--no-io"});
  ASSERT_TRUE(program.WaitForEvent(kLoaded)) << program.Stderr();
  ASSERT_FALSE(program.FocusPage().empty());
  Program::Keys("ctrl+comma");
  EXPECT_TRUE(program.WaitForEvent("preferences"));
  // A chord no menu owns comes back from the page unused and does nothing (no reload).
  Program::Keys("ctrl+r");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(program.Count(kLoaded), 1);
  // Save Screenshot: the file appears in TMPDIR and the "Open it?" box waits; SIGTERM closes
  // the box as its close button would and the program still ends cleanly.
  Program::Keys("ctrl+shift+s");
  const fs::path tmp = program.Dir() / "tmp";
  const auto end = Clock::now() + std::chrono::seconds(20);
  std::optional<fs::path> shot;
  while (!shot && Clock::now() < end) {
    // The finished picture only: the program writes a temporary file first and renames it.
    for (const auto& entry : fs::directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("Stompforge_screenshot_") &&
          entry.path().extension() == ".png")
        shot = entry.path();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(shot) << "no screenshot in " << tmp;
  // The box comes once the picture is whole (the page's part is drawn in after the window's).
  EXPECT_EQ(Program::Run("timeout 20 xdotool search --sync --onlyvisible --name "
                         "'^Screenshot Saved$' | wc -l"),
            "1");
  ExpectPageShot(*shot);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
  program.ExpectTornDownOnce();
}

}  // namespace
