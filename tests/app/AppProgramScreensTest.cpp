// Every screen the program itself reaches without audio or network, pictured by its own Save
// Screenshot: the real page in the real program ("--no-io", a home with three pedals), driven
// by keys as a user drives it. Before each picture the window, read back from X, has to show
// the screen (its tab underlined, or a dialog's backdrop over everything) and hold still; the
// pictures go to program-screenshots in the build tree.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/app/WindowPicture.h"
#include "tests/support/FixturePedal.h"
#include "tests/support/TestFolder.h"

#if defined(STOMPFORGE_PROGRAM) && defined(STOMPFORGE_PROGRAM_SHOTS)
namespace {

namespace fs = std::filesystem;
using plugin::test::Picture;
using plugin::test::ProgramProcess;
using Clock = std::chrono::steady_clock;

constexpr int kPageWidth = 933;
constexpr int kPageHeight = 672;
constexpr uint32_t kFixtureGreen = 0x009933;
constexpr uint32_t kNeutralAccent = 0x8fa3b8;
constexpr uint32_t kBlueAccent = 0x3d8bd9;

// The window as X holds it, only the page's part (the menu bar is above it); empty when the
// window could not be read.
Picture PagePart(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  return plugin::test::WindowPicture(display, window, attributes.height - kPageHeight,
                                     kPageHeight);
}

double ShareChanged(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  long changed = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i] != b.pixels[i];
  return static_cast<double>(changed) / static_cast<double>(a.pixels.size());
}

long CountColour(const Picture& picture, uint32_t colour) {
  long n = 0;
  for (const uint32_t pixel : picture.pixels) n += pixel == colour;
  return n;
}

// The middle of the accent underline of the current tab in the top bar; none while a dialog's
// backdrop darkens the bar.
std::optional<int> UnderlinedTab(const Picture& page, uint32_t accent) {
  long sum = 0;
  long n = 0;
  for (int y = 0; y < 45 && y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (page.At(x, y) == accent) {
        sum += x;
        ++n;
      }
  if (n < 60) return std::nullopt;
  return static_cast<int>(sum / n);
}

// The tabs' middles in the top bar, in page points: Player, Library, New pedal, TONE3000,
// Settings; a dialog underlines none.
constexpr int kTabMiddles[] = {167, 246, 341, 448, 547};
constexpr int kDialog = -1;

struct Step {
  std::string shot;   // the picture's name; empty for a step between screens
  std::string keys;   // pressed in the page
  std::string typed;  // typed after the keys, then Return
  int tab;            // underlined, or kDialog
  uint32_t accent;
};

// What the screen shows once it is there.
bool Shows(const Picture& page, const Step& step) {
  const std::optional<int> underline = UnderlinedTab(page, step.accent);
  if (step.tab == kDialog) return !underline && CountColour(page, kFixtureGreen) == 0;
  return underline && std::abs(*underline - kTabMiddles[step.tab]) < 30;
}

std::string Repeat(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += (keys.empty() ? "" : " ") + key;
  return keys;
}

class ScreensProgram : public ProgramProcess {
 public:
  ScreensProgram() : ProgramProcess(STOMPFORGE_PROGRAM, "") {
    UsePage(STOMPFORGE_WEB_DIR);
    const fs::path pedals = DataHome() / "Stompforge/Pedals";
    fixtureWritten = testsupport::WriteFixturePedal(pedals);
    for (const char* name : {"Velvet Drive", "Wide Echo"}) {
      testsupport::WriteFile(pedals / name / "config.json",
                             std::string(R"({"name": ")") + name + "\"}");
      fs::create_directories(pedals / name / "NAM");
    }
    // X reads the window back: WebKit must draw the page into it.
    SetEnv("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
  }
  bool fixtureWritten = false;
};

// For the log of a failure.
void WritePicture(const Picture& picture, const fs::path& path) {
  if (picture.pixels.empty()) return;
  GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, picture.width, picture.height);
  const int stride = gdk_pixbuf_get_rowstride(out);
  guchar* pixels = gdk_pixbuf_get_pixels(out);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const uint32_t c = picture.At(x, y);
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>(c >> 16);
      p[1] = static_cast<guchar>(c >> 8);
      p[2] = static_cast<guchar>(c);
    }
  gdk_pixbuf_save(out, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(out);
}

// Polls the window until it shows the step's screen, differs from `before` and has held
// still for a second; nullopt after a minute, when the last picture goes to `failed`.
std::optional<Picture> WaitForScreen(Display* display, Window window, const Picture& before,
                                     const Step& step, const fs::path& failed) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  Picture last;
  int still = 0;
  while (Clock::now() < end) {
    Picture now = PagePart(display, window);
    const bool ready = now.width == kPageWidth && ShareChanged(now, before) > 0.002 &&
                       Shows(now, step) && ShareChanged(now, last) < 0.0005;
    still = ready ? still + 1 : 0;
    if (still >= 5) return now;
    last = std::move(now);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  WritePicture(last, failed);
  return std::nullopt;
}

// The program's Save Screenshot by its key; its "Open it?" box is answered No (the box has
// no Escape). The picture moves to `to`.
void SaveScreenshot(const ScreensProgram& program, const std::string& window, const fs::path& to) {
  ProgramProcess::Keys("ctrl+shift+s");
  const std::string match = " --all --onlyvisible --pid " + std::to_string(program.Pid()) +
                            " --name '^Screenshot Saved$'";
  const std::string box =
      ProgramProcess::Run("timeout 30 xdotool search --sync" + match + " | head -1");
  ASSERT_FALSE(box.empty()) << "no Screenshot Saved box";
  std::optional<fs::path> saved;
  for (const auto& entry : fs::directory_iterator(program.Dir() / "tmp"))
    if (entry.path().filename().string().starts_with("Stompforge_screenshot_"))
      saved = entry.path();
  ASSERT_TRUE(saved) << "no screenshot in " << program.Dir() / "tmp";
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    ProgramProcess::Run("xdotool windowfocus --sync " + box + " key --delay 100 Left space");
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!closed && Clock::now() < end) {
      closed = ProgramProcess::Run("xdotool search" + match).empty();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ASSERT_TRUE(closed) << "the Screenshot Saved box stayed";
  ProgramProcess::Run("xdotool windowfocus --sync " + window);
  fs::copy_file(*saved, to, fs::copy_options::overwrite_existing);
  fs::remove(*saved);
}

int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

TEST(AppProgramScreens, EveryScreenReachedByKeysIsPicturedByTheProgram) {
  ScreensProgram program;
  ASSERT_TRUE(program.fixtureWritten);
  const fs::path shots = STOMPFORGE_PROGRAM_SHOTS;
  fs::remove_all(shots);
  fs::create_directories(shots);
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display) << "no X display: run under xvfb-run";
  XSetErrorHandler(IgnoreXError);
  ASSERT_TRUE(program.Start({"--no-io"}));
  const std::string window = program.MainWindow();
  ASSERT_FALSE(window.empty()) << program.Stderr();
  const Window xWindow = static_cast<Window>(std::stoul(window));

  const uint32_t grey = kNeutralAccent;
  const uint32_t blue = kBlueAccent;
  const std::vector<Step> steps = {
      // After a click on the top bar's name, Tab reaches the Player tab first.
      {"audio-settings", "Tab ctrl+comma", "", kDialog, grey},
      {"", "Escape", "", 0, grey},
      {"library", "Tab Return", "", 1, grey},
      // The heading, three folder buttons, the favourites filter, then the first pedal's
      // star, Play, Edit and Delete.
      {"library-delete-confirmation", Repeat("Tab", 8) + " Return", "", kDialog, grey},
      {"", "Escape", "", 1, grey},
      {"quick-setup-empty", Repeat("shift+Tab", 11) + " Return", "", 2, grey},
      {"tone3000", Repeat("shift+Tab", 3) + " Return", "", 3, grey},
      // Two sign-in buttons and the source, then the search field: signed out, the search
      // asks for the sign-in without going online.
      {"tone3000-search-signed-out", Repeat("Tab", 4), "drive", 3, grey},
      {"", Repeat("shift+Tab", 8) + " Return", "", 1, grey},
      // An edit belongs to the library: its tab stays underlined.
      {"editor", Repeat("Tab", 7) + " Return", "", 1, grey},
      {"settings", Repeat("shift+Tab", 2) + " Return", "", 4, grey},
      // The fifth swatch, then past the colour and background controls and the four notice
      // switches to the check, which is off without consent.
      {"", Repeat("Tab", 5) + " space", "", 4, blue},
      {"settings-notices-off", Repeat("Tab", 11) + " Return", "", 4, blue},
  };

  std::vector<std::pair<std::string, Picture>> taken;
  auto take = [&](const std::string& name, const Picture& shown) {
    SCOPED_TRACE(name);
    const fs::path file = shots / (name + ".png");
    SaveScreenshot(program, window, file);
    const std::optional<Picture> saved = plugin::test::ReadPicture(file);
    ASSERT_TRUE(saved) << file;
    EXPECT_EQ(saved->width, kPageWidth);
    EXPECT_EQ(saved->height, kPageHeight);
    EXPECT_LE(plugin::test::FactsOf(*saved).largestShare, 0.95) << "a flat picture";
    // The program pictured the screen the window showed.
    EXPECT_LT(ShareChanged(*saved, shown), 0.01);
    for (const auto& [other, picture] : taken)
      EXPECT_GT(ShareChanged(*saved, picture), 0.002) << "the same picture as " << other;
    taken.emplace_back(name, *saved);
  };

  // The player with the fixture pedal's picture, which the first state brings.
  const Step player{"player", "", "", 0, grey};
  Picture shown;
  {
    const auto end = Clock::now() + std::chrono::seconds(60);
    std::optional<Picture> seen;
    while (Clock::now() < end) {
      seen = WaitForScreen(display.get(), xWindow, Picture{}, player, shots / "failed.png");
      if (seen && CountColour(*seen, kFixtureGreen) > 20000) break;
      seen.reset();
    }
    ASSERT_TRUE(seen) << "the player never showed the pedal\n" << program.Stderr();
    shown = *seen;
  }
  ASSERT_FALSE(program.FocusPage(60, 43).empty());
  take(player.shot, shown);

  for (const Step& step : steps) {
    SCOPED_TRACE(step.shot.empty() ? step.keys : step.shot);
    ProgramProcess::Keys(step.keys);
    if (!step.typed.empty())
      ProgramProcess::Run("xdotool type --delay 60 '" + step.typed + "'; xdotool key Return");
    const std::optional<Picture> now =
        WaitForScreen(display.get(), xWindow, shown, step, shots / "failed.png");
    ASSERT_TRUE(now) << "the screen did not come: " << shots / "failed.png"
                     << "\n"
                     << program.Stderr();
    shown = *now;
    if (!step.shot.empty()) take(step.shot, shown);
    if (HasFatalFailure()) return;
  }

  // Kept: the deletion was refused; stored: the swatch's colour.
  EXPECT_TRUE(fs::exists(program.DataHome() / "Stompforge/Pedals/Test Pedal/config.json"));
  EXPECT_NE(testsupport::ReadFile(program.DataHome() / "Stompforge/settings.json")
                .find("\"accentColor\": \"#3D8BD9\""),
            std::string::npos);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0) << program.Stderr();
}

}  // namespace
#endif
