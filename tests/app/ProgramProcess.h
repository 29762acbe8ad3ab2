#pragma once
// The standalone program as a process: a copy of a program binary beside a "resources" folder
// with a page of the caller's, started with fresh HOME and XDG folders of its own and driven
// by keys, signals and options. Tests and benchmarks share it.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/StuckTestReport.h"
#include "tests/support/TestFolder.h"

namespace plugin::test {

class ProgramProcess {
 public:
  // Copies binary to <folder>/stompforge and writes page to resources/web/index.html beside
  // it. The test program's events go to events.log in the folder.
  ProgramProcess(const char* binary, std::string_view page);
  // Kills a run still going.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  // An environment variable of the run; nullopt removes it.
  void SetEnv(const std::string& name, std::optional<std::string> value) { env_[name] = value; }
  const std::filesystem::path& Dir() const { return dir_.path(); }
  // Replaces the page with a copy of the folder webDir, such as the program's own page.
  void UsePage(const std::filesystem::path& webDir) const;
  // XDG_CONFIG_HOME and XDG_DATA_HOME of the run.
  std::filesystem::path ConfigHome() const { return dir_.path() / "home/.config"; }
  std::filesystem::path DataHome() const { return dir_.path() / "home/.local/share"; }

  // Starts the copy with these arguments, standard error to stderr.txt in the folder.
  bool Start(const std::vector<std::string>& args);
  pid_t Pid() const { return pid_; }

  // The exit status (128 + signal when killed by one), or nullopt when it still runs after
  // timeout (it is then left running).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Signal(int signal) const;
  // Seconds of CPU the running process took so far, user and system; 0 when it does not run.
  double CpuSeconds() const;

  std::vector<std::string> Events() const;
  int Count(const std::string& event) const;
  // The program's start to its loaded page took over 20 s on two loaded cores: 60 s.
  bool WaitForEvent(const std::string& event, int times = 1, int timeoutMs = 60000) const;
  std::string Stderr() const;

  // The main window's X id once it is shown; "" when it was not within 60 s.
  std::string MainWindow() const;
  // The main window's X id once it is shown, focused and the page has the keyboard focus
  // (by a click at this point of the window).
  std::string FocusPage(int x = 200, int y = 300) const;
  // Runs a shell command, stopped after 90 s; its standard output without trailing blanks and
  // line feeds.
  static std::string Run(const std::string& command);
  static void Keys(const std::string& keys);

 private:
  testsupport::TempFolder dir_;
  // Far above the slowest program test (under three minutes on two busy cores), below CTest's
  // timeout.
  testsupport::StuckTestReport stuck_{std::chrono::minutes(7), "The program's standard error",
                                      (dir_.path() / "stderr.txt").string()};
  std::map<std::string, std::optional<std::string>> env_;
  pid_t pid_ = -1;
};

// A picture's pixels as 0xRRGGBB, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

std::optional<Picture> ReadPicture(const std::filesystem::path& path);

// What a test needs to know of a window picture.
struct PngFacts {
  int width = 0;
  int height = 0;
  double largestShare = 1.0;  // of the most common colour
  uint32_t left = 0;          // the colour at the left and right halves' middles
  uint32_t right = 0;
};

PngFacts FactsOf(const Picture& picture);
std::optional<PngFacts> ReadPng(const std::filesystem::path& path);

// A page of two halves in different colours, so that a picture shows it drawn, with the
// functions the framework calls on a page and then `script`.
std::string TwoHalvesPage(std::string_view script);
// That page, which once loaded asks the bridge to unmute the output, as the real page's mute
// button does.
std::string UnmutingPage();
// Whether a picture shows that page's two halves.
bool ShowsTwoHalves(const PngFacts& facts);

}  // namespace plugin::test
