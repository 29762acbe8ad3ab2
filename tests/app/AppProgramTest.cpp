// The standalone program as a process: a copy of the test program sits beside a "resources"
// folder with a test page; each case starts it with temporary HOME and XDG folders and drives
// it by keys, signals and options.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Two halves of different colours, a message for each Escape and Return, one once loaded.
constexpr const char* kTestPage = R"HTML(<!doctype html>
<html><head><style>
html, body { margin: 0; height: 100%; background: #3366cc; }
#right { position: fixed; left: 50%; top: 0; right: 0; bottom: 0; background: #cc6633; }
</style></head><body><div id="right"></div><script>
function SPVFD() {} function SCVFD() {} function SCMFD() {} function SAMFD() {} function SMMFD() {}
function send(m) { window.webkit.messageHandlers.callback.postMessage(m); }
document.addEventListener('keydown', function (e) {
  if (e.key === 'Escape' || e.key === 'Enter') send({key: e.key});
});
window.addEventListener('load', function () { send({loaded: true}); });
</script></body></html>
)HTML";

class Program {
 public:
  // A copy of the test program beside resources/web/index.html, and fresh HOME and XDG folders.
  explicit Program(const char* binary = STOMPFORGE_TEST_PROGRAM) {
    fs::copy_file(binary, dir_ / "stompforge");
    testsupport::WriteFile(dir_ / "resources" / "web" / "index.html", kTestPage);
    const fs::path home = dir_ / "home";
    env_["HOME"] = home.string();
    env_["XDG_CONFIG_HOME"] = (home / ".config").string();
    env_["XDG_DATA_HOME"] = (home / ".local/share").string();
    env_["XDG_CACHE_HOME"] = (home / ".cache").string();
    env_["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
    env_["TMPDIR"] = (dir_ / "tmp").string();
    env_["STOMPFORGE_TEST_LOG"] = (dir_ / "events.log").string();
    // GTK's accessibility bridge keeps two strings for ever when it finds no bus.
    env_["NO_AT_BRIDGE"] = "1";
    for (const char* sub : {"home/.config", "home/.local/share", "home/.cache", "tmp"})
      fs::create_directories(dir_ / sub);
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
  }
  ~Program() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void SetEnv(const std::string& name, std::optional<std::string> value) { env_[name] = value; }
  const fs::path& Dir() const { return dir_.path(); }

  void Start(const std::vector<std::string>& args) {
    std::map<std::string, std::optional<std::string>> all;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const size_t eq = entry.find('=');
      if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env_) all[name] = value;
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : all)
      if (value) envStrings.push_back(name + "=" + *value);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{(dir_ / "stompforge").string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string errPath = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit status, or nullopt when it still runs after timeout (it is then killed).
  std::optional<int> Wait(std::chrono::seconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(dir_ / "events.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const std::string& line : Events()) n += line == event ? 1 : 0;
    return n;
  }
  bool WaitForEvent(const std::string& event, int times = 1, int timeoutMs = 20000) const {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      if (Count(event) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string Stderr() const { return testsupport::ReadFile(dir_ / "stderr.txt"); }

  // The main window's X id once it is shown, focused and the page has the keyboard focus.
  std::string FocusPage() const {
    const std::string id = Run("timeout 20 xdotool search --sync --onlyvisible --pid " +
                               std::to_string(pid_) + " --name '^Stompforge$' | head -1");
    if (id.empty()) return id;
    Run("xdotool windowactivate --sync " + id + " 2>/dev/null || xdotool windowfocus --sync " +
        id);
    Run("xdotool mousemove --window " + id + " 200 300 click 1");
    return id;
  }
  static std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
      ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  static void Keys(const std::string& keys) { Run("xdotool key --delay 80 " + keys); }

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

 private:
  testsupport::TempFolder dir_;
  std::map<std::string, std::optional<std::string>> env_;
  pid_t pid_ = -1;
};

constexpr auto kExitWait = std::chrono::seconds(30);
const std::string kLoaded = "page {\"loaded\":true}";

struct PngFacts {
  int width = 0;
  int height = 0;
  double largestShare = 1.0;  // of the most common colour
  uint32_t left = 0;          // the colour at the left and right halves' middles
  uint32_t right = 0;
};

std::optional<PngFacts> ReadPng(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    g_clear_error(&error);
    return std::nullopt;
  }
  PngFacts facts;
  facts.width = gdk_pixbuf_get_width(pixbuf);
  facts.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  auto at = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  };
  std::map<uint32_t, long> counts;
  for (int y = 0; y < facts.height; ++y)
    for (int x = 0; x < facts.width; ++x) ++counts[at(x, y)];
  long most = 0;
  for (const auto& [colour, n] : counts) most = std::max(most, n);
  facts.largestShare = static_cast<double>(most) / (facts.width * facts.height);
  facts.left = at(facts.width / 4, facts.height / 2);
  facts.right = at(facts.width * 3 / 4, facts.height / 2);
  g_object_unref(pixbuf);
  return facts;
}

void ExpectPageShot(const fs::path& png) {
  const std::optional<PngFacts> facts = ReadPng(png);
  ASSERT_TRUE(facts) << png;
  EXPECT_EQ(facts->width, 933);
  EXPECT_EQ(facts->height, 672);
  EXPECT_LE(facts->largestShare, 0.95);
  EXPECT_EQ(facts->left, 0x3366ccu);
  EXPECT_EQ(facts->right, 0xcc6633u);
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
    ExpectPageShot(out);
    program.ExpectTornDownOnce();
    EXPECT_EQ(program.Stderr().find("could not save"), std::string::npos);
  }
}

#ifdef STOMPFORGE_PROGRAM
// The program itself, with the engine's plug-in: its editor does not load the page yet, so
// the picture is taken once the wait for a first load has ended.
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

struct Road {
  const char* name;
  int signal;  // 0: Ctrl+Q
};

// Ends the run by each road: everything goes once and the status is 0.
void ExpectQuitRoads(std::initializer_list<Road> roads) {
  for (const Road road : roads) {
    SCOPED_TRACE(road.name);
    Program program;
    program.Start({"--no-io"});
    ASSERT_TRUE(program.WaitForEvent(kLoaded)) << program.Stderr();
    if (road.signal) {
      program.Signal(road.signal);
    } else {
      ASSERT_FALSE(program.FocusPage().empty());
      Program::Keys("ctrl+q");
    }
    EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
    program.ExpectTornDownOnce();
  }
}

TEST(AppProgram, SignalsEndTheRunCleanly) {
  ExpectQuitRoads({Road{"SIGTERM", SIGTERM}, Road{"SIGINT", SIGINT}});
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

// The menu keys while the page has the focus reach the windowing layer's key equivalents.
TEST(AppProgram, QuitKeyWithThePageFocused) {
  ExpectQuitRoads({Road{"Ctrl+Q", 0}});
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
    for (const auto& entry : fs::directory_iterator(tmp))
      if (entry.path().filename().string().starts_with("Stompforge_screenshot_")) shot = entry.path();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(shot) << "no screenshot in " << tmp;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Program::Run("xdotool search --onlyvisible --name '^Screenshot Saved$' | wc -l"), "1");
  ExpectPageShot(*shot);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(kExitWait), 0) << program.Stderr();
  program.ExpectTornDownOnce();
}

}  // namespace
