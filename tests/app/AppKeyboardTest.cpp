// The program's window by keyboard alone, under a window manager as a user has it: the real
// page (with a script of the test's own that reports where the keyboard focus is) in the test
// program, whose log the test reads, and the program itself where only its engine opens what
// is tried (the sign-in window).
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/ProgramProcess.h"
#include "tests/app/WindowPicture.h"
#include "tests/support/FixturePedal.h"
#include "tests/support/TestFolder.h"

extern char** environ;

#if defined(STOMPFORGE_TEST_PROGRAM) && defined(STOMPFORGE_PROGRAM) && defined(STOMPFORGE_WEB_DIR)
// Named: the test sources are built together.
namespace appkeyboard {

namespace fs = std::filesystem;
using plugin::test::ProgramProcess;
using Clock = std::chrono::steady_clock;

constexpr auto kExitWait = std::chrono::seconds(30);

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr OpenDisplay() {
  return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay);
}

// A window manager on the test's display for as long as the object lives; it activates new
// windows and gives them the keyboard, as a desktop does.
class WindowManager {
 public:
  WindowManager() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char name[] = "openbox";
    char option[] = "--sm-disable";
    char* argv[] = {name, option, nullptr};
    if (posix_spawnp(&pid_, name, &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~WindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Once it manages the screen (it names its check window on the root).
  bool WaitUntilRunning(Display* display) const {
    const auto end = Clock::now() + std::chrono::seconds(30);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    while (pid_ > 0 && Clock::now() < end) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long left = 0;
      unsigned char* data = nullptr;
      const bool found =
          XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &left, &data) == Success &&
          count == 1;
      if (data) XFree(data);
      if (found) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

// Reports each change of the keyboard's place: "away" while the page does not have the
// keyboard, else the focused element (id, else class, else tag) after the open dialog's id.
constexpr char kFocusReport[] = R"JS(
(function () {
  function place() {
    if (!document.hasFocus()) return 'away';
    var e = document.activeElement;
    if (!e || e === document.body) return 'body';
    var dialog = e.closest('dialog[open]');
    return (dialog ? dialog.id + '>' : '') + (e.id || e.className || e.tagName.toLowerCase());
  }
  var last = '';
  setInterval(function () {
    var now = place();
    if (now !== last) { last = now; PluginSendMsg({ focus: now }); }
  }, 50);
})();
)JS";

// The real page beside the program, with the focus report added.
void UseReportingPage(const ProgramProcess& program) {
  program.UsePage(STOMPFORGE_WEB_DIR);
  const fs::path web = program.Dir() / "resources/web";
  testsupport::WriteFile(web / "js/focus-report.js", kFocusReport);
  std::string index = testsupport::ReadFile(web / "index.html");
  index.replace(index.find("</body>"), 7, "<script src=\"js/focus-report.js\"></script></body>");
  testsupport::WriteFile(web / "index.html", index);
}

class KeyboardProgram : public ProgramProcess {
 public:
  KeyboardProgram() : ProgramProcess(STOMPFORGE_TEST_PROGRAM, "") { UseReportingPage(*this); }

  // The focus last reported; "" before the first report.
  std::string Focus() const {
    std::string last;
    const std::string prefix = "page {\"focus\":\"";
    for (const std::string& line : Events())
      if (line.starts_with(prefix))
        last = line.substr(prefix.size(), line.size() - prefix.size() - 2);
    return last;
  }
  // Waits for the report `place`; false after 20 s.
  bool WaitForFocus(const std::string& place) const {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
      if (Focus() == place) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for a report other than the ones given; that report, or "" after `seconds`.
  std::string WaitForFocusOtherThan(std::initializer_list<std::string> places,
                                    int seconds = 20) const {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
      const std::string now = Focus();
      bool isOther = !now.empty();
      for (const std::string& p : places) isOther = isOther && now != p;
      if (isOther) return now;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
};

// How many windows of the process are shown: an open menu is one of them.
int ShownWindows(pid_t pid) {
  const std::string ids = ProgramProcess::Run("xdotool search --all --onlyvisible --pid " +
                                              std::to_string(pid) + " --name '.*'");
  return ids.empty() ? 0 : static_cast<int>(std::count(ids.begin(), ids.end(), '\n')) + 1;
}

// Waits until `count` windows of the process are shown; false after 20 s.
bool WaitForShownWindows(pid_t pid, int count) {
  for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
    if (ShownWindows(pid) == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A window of another program, to take the keyboard away from the main window.
Window OtherWindow(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0xffffff);
  XStoreName(display, window, "Other window");
  XMapWindow(display, window);
  XFlush(display);
  return window;
}

// The toolkit's focus ring (app/window/ToolkitLook_gtk.cpp) drawn in the window, all of it in its
// right half; waits up to 20 s for the window to draw it.
bool ShowsRingOnTheRight(Display* display, Window window) {
  constexpr uint32_t kRing = 0xeef0f3;
  for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
    const plugin::test::Picture picture = plugin::test::WindowPicture(display, window);
    int count = 0;
    bool isRight = true;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (picture.At(x, y) == kRing) {
          ++count;
          isRight = isRight && x > picture.width / 2;
        }
    if (count >= 40 && isRight) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The program's window on the display, under a window manager as a user has it.
class AppKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display) << "no X display: run under xvfb-run";
    ASSERT_TRUE(wm.WaitUntilRunning(display.get())) << "no window manager (scripts/install-deps)";
  }

  const DisplayPtr display = OpenDisplay();
  WindowManager wm;
};

TEST_F(AppKeyboard, TheKeyboardStartsInThePageGoesRoundInItAndRunsTheMenusAndBoxes) {
  KeyboardProgram program;
  ASSERT_TRUE(program.Start({"--no-io"}));
  // The program's start to its loaded page took over 20 s on two loaded cores.
  ASSERT_FALSE(program.WaitForFocusOtherThan({}, 90).empty()) << "no report\n" << program.Stderr();
  const std::string window = program.MainWindow();
  ASSERT_FALSE(window.empty()) << program.Stderr();

  // 1. At start the page has the keyboard: the first Tab reaches its first control.
  EXPECT_TRUE(program.WaitForFocus("body")) << "at start: " << program.Focus();
  ProgramProcess::Keys("Tab");
  EXPECT_TRUE(program.WaitForFocus("skip")) << "first Tab: " << program.Focus();
  ProgramProcess::Keys("Tab");
  ASSERT_TRUE(program.WaitForFocus("tab-player")) << program.Focus();

  // Before the first control comes the last, and after it the first again.
  ProgramProcess::Keys("shift+Tab shift+Tab");
  const std::string last = program.WaitForFocusOtherThan({"tab-player", "skip"});
  EXPECT_NE(last, "away");
  EXPECT_NE(last, "body");
  ProgramProcess::Keys("Tab");
  EXPECT_TRUE(program.WaitForFocus("skip")) << "Tab after " << last << ": " << program.Focus();
  ProgramProcess::Keys("Tab");
  ASSERT_TRUE(program.WaitForFocus("tab-player")) << program.Focus();

  // Another window takes the keyboard; activated again, the window gives it back to the page
  // where it was.
  const Window other = OtherWindow(display.get());
  ProgramProcess::Run(
      "xdotool search --sync --onlyvisible --name '^Other window$' windowactivate --sync");
  EXPECT_TRUE(program.WaitForFocus("away")) << program.Focus();
  ProgramProcess::Run("xdotool windowactivate --sync " + window);
  EXPECT_TRUE(program.WaitForFocus("tab-player")) << "after activation: " << program.Focus();
  XDestroyWindow(display.get(), other);
  XFlush(display.get());

  // 2. F10 opens the menu bar with the keyboard in the page; Escape closes it and the page
  // has the keyboard again.
  ASSERT_TRUE(WaitForShownWindows(program.Pid(), 1));
  ProgramProcess::Keys("F10");
  EXPECT_TRUE(WaitForShownWindows(program.Pid(), 2)) << "F10 opened no menu";
  ProgramProcess::Keys("Escape");
  EXPECT_TRUE(WaitForShownWindows(program.Pid(), 1)) << "Escape left the menu open";
  ProgramProcess::Keys("Tab");
  EXPECT_TRUE(program.WaitForFocus("tab-library")) << program.Focus();

  // Enter runs the highlighted item: Audio Settings... shows the page's dialog, which has
  // the keyboard; Escape closes it and the keyboard is back where it was.
  ProgramProcess::Keys("F10 Down Down Return");
  EXPECT_TRUE(program.WaitForEvent("preferences")) << "Enter ran no item";
  EXPECT_EQ(program.WaitForFocusOtherThan({"tab-library", "away"}).rfind("audio-dialog>", 0), 0u)
      << program.Focus();
  // Tab and Shift+Tab go round inside the dialog (a Shift+Tab past its first button once left
  // a delete confirmation open with the keyboard nowhere).
  ProgramProcess::Keys("Tab Tab shift+Tab shift+Tab Tab");
  EXPECT_TRUE(program.WaitForFocus("audio-dialog>audio-close")) << program.Focus();
  ProgramProcess::Keys("shift+Tab shift+Tab");
  EXPECT_TRUE(program.WaitForFocus("audio-dialog>audio-close")) << program.Focus();
  ProgramProcess::Keys("Escape");
  EXPECT_TRUE(program.WaitForFocus("tab-library")) << "after the dialog: " << program.Focus();

  // The Screenshot Saved box opens with its Enter button, Yes (the right one), ringed; it
  // closes with Escape.
  ProgramProcess::Keys("ctrl+shift+s");
  const std::string match = " --all --onlyvisible --pid " + std::to_string(program.Pid()) +
                            " --name '^Screenshot Saved$'";
  const std::string box = ProgramProcess::Run("timeout 30 xdotool search --sync" + match);
  ASSERT_FALSE(box.empty());
  EXPECT_TRUE(ShowsRingOnTheRight(display.get(), static_cast<Window>(std::stoul(box))))
      << "no focus shown on Yes";
  ProgramProcess::Keys("Escape");
  bool closed = false;
  for (const auto end = Clock::now() + std::chrono::seconds(20); !closed && Clock::now() < end;) {
    closed = ProgramProcess::Run("xdotool search" + match).empty();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed) << "Escape left the Screenshot Saved box open";
  EXPECT_TRUE(program.WaitForFocus("tab-library")) << "after the box: " << program.Focus();

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// From a fresh start with nothing in the page focused, the audio settings opened by the
// program's menu key and closed by Escape give the keyboard to the screen's heading, and Tab
// goes on inside the page; closed by its Close button, they give it back to the control that
// had it.
TEST_F(AppKeyboard, ADialogOpenedFromNothingLeavesTheKeyboardInThePage) {
  KeyboardProgram program;
  ASSERT_TRUE(program.Start({"--no-io"}));
  ASSERT_FALSE(program.WaitForFocusOtherThan({}, 90).empty()) << "no report\n" << program.Stderr();
  ASSERT_FALSE(program.MainWindow().empty()) << program.Stderr();
  ASSERT_TRUE(program.WaitForFocus("body")) << "at start: " << program.Focus();
  ProgramProcess::Keys("ctrl+comma");
  EXPECT_EQ(program.WaitForFocusOtherThan({"body"}).rfind("audio-dialog>", 0), 0u) << program.Focus();
  ProgramProcess::Keys("Escape");
  EXPECT_TRUE(program.WaitForFocus("heading-player")) << "after the dialog: " << program.Focus();
  ProgramProcess::Keys("Tab");
  const std::string control = program.WaitForFocusOtherThan({"heading-player"});
  EXPECT_NE(control, "away");
  EXPECT_NE(control, "body");

  ProgramProcess::Keys("ctrl+comma");
  EXPECT_EQ(program.WaitForFocusOtherThan({control}).rfind("audio-dialog>", 0), 0u) << program.Focus();
  for (int tab = 0; tab < 4 && program.Focus() != "audio-dialog>audio-close"; ++tab) {
    ProgramProcess::Keys("Tab");
    program.WaitForFocusOtherThan({program.Focus()}, 3);
  }
  ASSERT_EQ(program.Focus(), "audio-dialog>audio-close");
  ProgramProcess::Keys("Return");
  EXPECT_TRUE(program.WaitForFocus(control)) << "after Close: " << program.Focus();
  ProgramProcess::Keys("Tab");
  const std::string next = program.WaitForFocusOtherThan({control});
  EXPECT_NE(next, "away");
  EXPECT_NE(next, "body");
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// Tab past a page's last control: WebKit hands the keyboard to the window, whose content
// widget took it and kept every key from the page. The web view takes it back, and the next
// Tab is in the page again.
TEST_F(AppKeyboard, TabPastThePagesEndComesBackToThePage) {
  KeyboardProgram program;
  testsupport::WriteFile(program.Dir() / "resources/web/index.html",
                         "<!doctype html><html><body><script src=\"js/framework-calls.js\"></script>"
                         "<button id=\"first\">First</button>"
                         "<button id=\"last\">Last</button>"
                         "<script src=\"js/focus-report.js\"></script></body></html>");
  ASSERT_TRUE(program.Start({"--no-io"}));
  ASSERT_FALSE(program.WaitForFocusOtherThan({}, 90).empty()) << "no report\n" << program.Stderr();
  ASSERT_FALSE(program.FocusPage().empty());
  ASSERT_TRUE(program.WaitForFocus("body")) << program.Focus();
  ProgramProcess::Keys("Tab");
  ASSERT_TRUE(program.WaitForFocus("first")) << program.Focus();
  for (int round = 0; round < 2; ++round) {
    ProgramProcess::Keys("Tab");
    ASSERT_TRUE(program.WaitForFocus("last")) << program.Focus();
    ProgramProcess::Keys("Tab");
    EXPECT_FALSE(program.WaitForFocusOtherThan({"last"}).empty());
    // The page has the keyboard again, so a Tab or two reach its first control.
    for (int tab = 0; tab < 3 && program.Focus() != "first"; ++tab) {
      ProgramProcess::Keys("Tab");
      program.WaitForFocusOtherThan({"body", "away"}, 3);
    }
    EXPECT_EQ(program.Focus(), "first") << "the keyboard left the page";
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// A letter typed on a drop-down list picks the option that starts with it. The program's key
// script is in the page only in the program's own web view.
TEST_F(AppKeyboard, ALetterOnAListPicksItsOption) {
  KeyboardProgram program;
  const std::string index = testsupport::ReadFile(program.Dir() / "resources/web/index.html");
  testsupport::WriteFile(program.Dir() / "resources/web/js/list.js", R"JS(
var list = document.createElement('select');
list.id = 'list';
for (var name of ['Amber', 'Kelp', 'Dune']) list.append(new Option(name, name));
list.addEventListener('change', function () { PluginSendMsg({ picked: list.value }); });
document.body.prepend(list);
list.focus();
// A click anywhere gives it the keyboard again.
document.addEventListener('click', function () { list.focus(); });
)JS");
  std::string withList = index;
  withList.replace(withList.find("</body>"), 7, "<script src=\"js/list.js\"></script></body>");
  testsupport::WriteFile(program.Dir() / "resources/web/index.html", withList);
  ASSERT_TRUE(program.Start({"--no-io"}));
  ASSERT_FALSE(program.WaitForFocusOtherThan({}, 90).empty()) << "no report\n" << program.Stderr();
  // By a click, so that only the letter is tried here.
  ASSERT_FALSE(program.FocusPage().empty());
  ASSERT_TRUE(program.WaitForFocus("list")) << program.Focus();
  ProgramProcess::Keys("k");
  EXPECT_TRUE(program.WaitForEvent("page {\"picked\":\"Kelp\"}"));
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

// The program itself: the sign-in window closes with Escape and with Ctrl+W, and the keyboard
// is back on "Sign in" (Return opens the window again).
class SignInProgram : public ProgramProcess {
 public:
  SignInProgram() : ProgramProcess(STOMPFORGE_PROGRAM, "") {
    UsePage(STOMPFORGE_WEB_DIR);
    fixtureWritten = testsupport::WriteFixturePedal(DataHome() / "Stompforge/Pedals");
    SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    // The sign-in page cannot be reached: the window shows the program's own page instead.
    SetEnv("https_proxy", "http://127.0.0.1:9");
  }
  bool fixtureWritten = false;
};

constexpr uint32_t kNeutralAccent = 0x8fa3b8;

// The page has drawn its top bar with the current tab underlined.
bool ShowsTabs(Display* display, Window window) {
  const plugin::test::Picture picture = plugin::test::WindowPicture(display, window);
  long accent = 0;
  for (const uint32_t pixel : picture.pixels) accent += pixel == kNeutralAccent;
  return accent >= 60;
}

TEST_F(AppKeyboard, TheSignInWindowClosesByKeysAndTheKeyboardIsBackOnSignIn) {
  SignInProgram program;
  ASSERT_TRUE(program.fixtureWritten);
  ASSERT_TRUE(program.Start({"--no-io"}));
  const std::string window = program.MainWindow();
  ASSERT_FALSE(window.empty()) << program.Stderr();
  const Window xWindow = static_cast<Window>(std::stoul(window));
  bool drawn = false;
  for (const auto end = Clock::now() + std::chrono::seconds(60); !drawn && Clock::now() < end;) {
    drawn = ShowsTabs(display.get(), xWindow);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(drawn) << program.Stderr();
  const std::string panel =
      " --all --onlyvisible --pid " + std::to_string(program.Pid()) + " --name '^Tone3000 Login$'";
  auto waitForPanel = [&](bool shown, int seconds = 30) {
    for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end;) {
      if (ProgramProcess::Run("xdotool search" + panel).empty() != shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // A click on the TONE3000 tab (window points, below the menu bar), so that only the sign-in
  // window is tried here; its heading has the keyboard, then Tab reaches "Sign in". Again
  // while the page is still starting.
  bool opened = false;
  for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
    ASSERT_FALSE(program.FocusPage(448, 43).empty());
    ProgramProcess::Keys("Tab Return");
    opened = waitForPanel(true, 10);
  }
  ASSERT_TRUE(opened) << "no sign-in window\n" << program.Stderr();
  for (const char* key : {"Escape", "ctrl+w"}) {
    SCOPED_TRACE(key);
    ProgramProcess::Run("xdotool search --sync" + panel + " windowactivate --sync");
    ProgramProcess::Keys(key);
    EXPECT_TRUE(waitForPanel(false)) << key << " left the sign-in window open";
    // Back in the main window on "Sign in": Return opens the sign-in again, once the page has
    // heard that the window is gone (the button waits until then).
    bool reopened = false;
    for (int attempt = 0; attempt < 10 && !reopened; ++attempt) {
      ProgramProcess::Keys("Return");
      reopened = waitForPanel(true, 3);
    }
    EXPECT_TRUE(reopened) << "the keyboard was not back on Sign in";
  }
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
}

}  // namespace appkeyboard
#endif
