/*
 * Runs a copy of the program in a temporary folder as a child process, and gives tests the means
 * to watch and drive it. The constructor lays out the folder and environment, Start spawns the
 * child, and Wait or the destructor reaps it; pid_ is above zero only between those two. What the
 * run does is read back from files in the folder, the event log and standard error, while windows
 * and keys go through xdotool in a bounded shell. The free functions make a two-coloured page and
 * measure pictures, so that a test can tell whether the page was drawn.
 */
#include "tests/app/ProgramProcess.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <thread>

#include "tests/support/ShellQuote.h"

extern char** environ;

namespace plugin::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

ProgramProcess::ProgramProcess(const char* binary, std::string_view page) {
  fs::copy_file(binary, dir_ / "stompforge");
  testsupport::WriteFile(dir_ / "resources" / "web" / "index.html", page);
  const fs::path home = dir_ / "home";
  env_["HOME"] = home.string();
  env_["XDG_CONFIG_HOME"] = ConfigHome().string();
  env_["XDG_DATA_HOME"] = DataHome().string();
  env_["XDG_CACHE_HOME"] = (home / ".cache").string();
  env_["XDG_RUNTIME_DIR"] = (dir_ / "run").string();
  env_["TMPDIR"] = (dir_ / "tmp").string();
  env_["STOMPFORGE_TEST_LOG"] = (dir_ / "events.log").string();
  // GTK's accessibility bridge keeps two strings for ever when it finds no bus.
  env_["NO_AT_BRIDGE"] = "1";
  for (const char* sub : {"home/.config", "home/.local/share", "home/.cache", "tmp"})
    fs::create_directories(dir_ / sub);
  // The XDG rules want the runtime folder open to its owner alone, so the permissions are set
  // whatever the umask left.
  fs::create_directories(dir_ / "run");
  fs::permissions(dir_ / "run", fs::perms::owner_all);
}

// Files of the same name are overwritten; others already in the folder stay.
void ProgramProcess::UsePage(const fs::path& webDir) const {
  fs::copy(webDir, dir_ / "resources" / "web",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// SIGKILL can't be caught, so the blocking waitpid that reaps the child soon returns.
ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Call it with no run going: pid_ is overwritten, and Wait and the destructor know only the latest
// child.
bool ProgramProcess::Start(const std::vector<std::string>& args) {
  std::map<std::string, std::optional<std::string>> all;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Split at the first '=', as a value may hold more: "A=b=c" gives A and "b=c".
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Laid over the inherited variables, so a nullopt hides the test's own value and is then left
  // out of envStrings.
  for (const auto& [name, value] : env_) all[name] = value;
  std::vector<std::string> envStrings;
  for (const auto& [name, value] : all)
    if (value) envStrings.push_back(name + "=" + *value);
  std::vector<char*> envp;
  // The pointers go into the strings' own buffers, so envStrings must not grow from here until the
  // spawn; the same holds for argStrings below.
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
  // O_TRUNC empties the file at each start, so Stderr() shows the latest run only. The event log
  // is not emptied here.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // After a failed spawn the pid's value is unspecified, and the destructor must not signal it.
  if (spawned != 0) pid_ = -1;
  return spawned == 0;
}

std::optional<int> ProgramProcess::Wait(std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A reaped pid may be given to another process, so it is forgotten before anything can
      // signal it.
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Without WUNTRACED only an end is reported, so a child that did not exit was killed:
      // SIGKILL, 9, gives 137.
      return 128 + WTERMSIG(status);
    }
    // Checked after the poll, so a timeout of zero still looks once.
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

void ProgramProcess::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

double ProgramProcess::CpuSeconds() const {
  if (pid_ <= 0) return 0.0;
  const std::string text = testsupport::ReadFile("/proc/" + std::to_string(pid_) + "/stat");
  // The fields after the name, which may hold spaces, in brackets; utime and stime are the
  // 14th and 15th.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  double ticks = 0.0;
  // Counting starts at 3 because the pid and the name lie before the bracket. With 100 ticks a
  // second, utime 150 and stime 50 give 2.0 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<std::string> ProgramProcess::Events() const {
  std::vector<std::string> lines;
  std::istringstream in(testsupport::ReadFile(dir_ / "events.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int ProgramProcess::Count(const std::string& event) const {
  const std::vector<std::string> events = Events();
  return static_cast<int>(std::count(events.begin(), events.end(), event));
}

// Counts from the log's beginning, events before the call included: to await a second "x", pass
// times = 2. A timeout of zero returns false without looking.
bool ProgramProcess::WaitForEvent(const std::string& event, int times, int timeoutMs) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (Count(event) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ProgramProcess::Stderr() const {
  return testsupport::ReadFile(dir_ / "stderr.txt");
}

std::string ProgramProcess::MainWindow() const {
  // --all demands both the pid and the exact title, and --sync waits for a match until timeout
  // ends it, which leaves the output empty.
  return Run("timeout 60 xdotool search --sync --all --onlyvisible --pid " + std::to_string(pid_) +
             " --name '^Stompforge$' | head -1");
}

std::string ProgramProcess::FocusPage(int x, int y) const {
  const std::string id = MainWindow();
  if (id.empty()) return id;
  // Activating needs a window manager that supports it; without one, the focus is set directly.
  Run("xdotool windowactivate --sync " + id + " 2>/dev/null || xdotool windowfocus --sync " + id);
  Run("xdotool mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) +
      " click 1");
  return id;
}

// Quoting makes the command one argument of sh, so the time limit covers its pipes and "||" too.
// The exit status is dropped: callers judge by the output, empty also when popen fails.
std::string ProgramProcess::Run(const std::string& command) {
  // xdotool's --sync waits for ever on a window that never gets the focus or never moves.
  const std::string bounded = "timeout -k 5 90 sh -c " + testsupport::ShellQuoted(command);
  std::string out;
  if (FILE* p = ::popen(bounded.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// No window is named, so the keys go to the one with the focus: call FocusPage first.
void ProgramProcess::Keys(const std::string& keys) {
  Run("xdotool key --delay 80 " + keys);
}

// The script follows the empty functions, so it can replace any of them.
std::string TwoHalvesPage(std::string_view script) {
  return std::string(R"HTML(<!doctype html>
<html><head><style>
html, body { margin: 0; height: 100%; background: #3366cc; }
#right { position: fixed; left: 50%; top: 0; right: 0; bottom: 0; background: #cc6633; }
</style></head><body><div id="right"></div><script>
function SPVFD() {} function SCVFD() {} function SCMFD() {} function SAMFD() {} function SMMFD() {}
)HTML") + std::string(script) +
         "</script></body></html>\n";
}

std::string UnmutingPage() {
  return TwoHalvesPage(R"JS(
window.addEventListener('load', function () {
  var call = JSON.stringify({name: 'setOutputMuted', params: [false]});
  window.webkit.messageHandlers.callback.postMessage(
      {msg: 'SAMFUI', msgTag: 1000, ctrlTag: -1, data: btoa(call)});
});
)JS");
}

// Exact colours at one point in each half: at a width of 800, x = 200 and x = 600.
bool ShowsTwoHalves(const PngFacts& facts) {
  return facts.left == 0x3366ccu && facts.right == 0xcc6633u;
}

std::optional<Picture> ReadPicture(const fs::path& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!pixbuf) {
    g_clear_error(&error);
    return std::nullopt;
  }
  Picture picture;
  picture.width = gdk_pixbuf_get_width(pixbuf);
  picture.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      // Rows are stride bytes apart, which may exceed width * channels through padding; a fourth
      // channel, alpha, is skipped.
      const guchar* p = pixels + y * stride + x * channels;
      picture.pixels.push_back((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
    }
  g_object_unref(pixbuf);
  return picture;
}

PngFacts FactsOf(const Picture& picture) {
  PngFacts facts;
  facts.width = picture.width;
  facts.height = picture.height;
  // An empty picture keeps the share of 1.0, like one of a single colour, and At has no pixel to
  // read.
  if (picture.pixels.empty()) return facts;
  std::map<uint32_t, long> counts;
  for (const uint32_t colour : picture.pixels) ++counts[colour];
  long most = 0;
  for (const auto& [colour, n] : counts) most = std::max(most, n);
  facts.largestShare = static_cast<double>(most) / static_cast<double>(picture.pixels.size());
  facts.left = picture.At(picture.width / 4, picture.height / 2);
  facts.right = picture.At(picture.width * 3 / 4, picture.height / 2);
  return facts;
}

std::optional<PngFacts> ReadPng(const fs::path& path) {
  const std::optional<Picture> picture = ReadPicture(path);
  if (!picture) return std::nullopt;
  return FactsOf(*picture);
}

}  // namespace plugin::test
