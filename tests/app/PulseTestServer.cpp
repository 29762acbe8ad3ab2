/*
 * Spawns a PulseAudio daemon in a temporary folder and asks it questions by running pactl through
 * a shell. Start() first ends any earlier child, then launches a new one on the same socket path
 * and polls until it answers, exits or runs out of time. pid_ is positive only while a child is
 * held that has not been reaped, and both Kill() and the destructor rely on that.
 */
#include "tests/app/PulseTestServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/support/ShellQuote.h"

namespace plugin::test {

namespace fs = std::filesystem;

PulseTestServer::PulseTestServer() {
  fs::create_directories(dir_.path() / "run/pulse");
  fs::create_directories(dir_.path() / "home");
  // This directory becomes XDG_RUNTIME_DIR; replacing its mode leaves access to the owner alone.
  fs::permissions(dir_.path() / "run", fs::perms::owner_all);
}

PulseTestServer::~PulseTestServer() {
  Kill();
}

bool PulseTestServer::Start() {
  // Makes Start() a restart too: the old daemon is reaped before the new one takes the same
  // socket.
  Kill();
  const std::string socket = (dir_.path() / "run/pulse/native").string();
  std::vector<std::string> args = {
      "pulseaudio",
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--disable-shm=yes",
      "--log-target=stderr",
      "-L",
      "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
      "-L",
      "module-null-sink sink_name=sf_test_out rate=48000",
      "-L",
      "module-remap-source source_name=sf_test_in master=sf_test_out.monitor"};
  std::vector<std::string> env = {"HOME=" + (dir_.path() / "home").string(),
                                  "XDG_RUNTIME_DIR=" + (dir_.path() / "run").string(),
                                  "XDG_CONFIG_HOME=" + (dir_.path() / "home/.config").string(),
                                  "PATH=/usr/bin:/bin"};
  // The pointers refer to the strings in args and env, so neither vector may change before the
  // spawn. Both arrays end with a null pointer, as the call requires.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (dir_.path() / "server.log").string();
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Appending keeps the messages of earlier runs across a restart.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int spawned =
      posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return false;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    // A daemon that has already exited is reaped here, so its pid is dropped and Kill() will not
    // signal it.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (Answers()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void PulseTestServer::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string PulseTestServer::Log() const {
  return testsupport::ReadFile(dir_.path() / "server.log");
}

bool PulseTestServer::Answers() const {
  // The shell prints the word only when pactl exits with success.
  return ProgramProcess::Run("pactl --server=" + testsupport::ShellQuoted(Address()) +
                             " info >/dev/null 2>&1 && echo yes") == "yes";
}

int PulseTestServer::PlaybackStreams() const {
  const std::string out =
      ProgramProcess::Run("pactl --server=" + testsupport::ShellQuoted(Address()) +
                          " list short sink-inputs 2>/dev/null && echo end");
  // The marker follows only a successful listing, so "end" alone means 0 streams and its absence
  // means no answer. Two streams give two lines before it, hence two newlines.
  if (out.size() < 3 || out.compare(out.size() - 3, 3, "end") != 0) return -1;
  int lines = 0;
  for (char c : out)
    if (c == '\n') ++lines;
  return lines;
}

}  // namespace plugin::test
