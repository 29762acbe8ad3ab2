/*
 * Runs a session bus, a graph, its session manager and its PulseAudio server as child processes in
 * one temporary folder, then loads the loop rig through pactl. The constructor returns at the
 * first step that fails and leaves up_ false; the destructor stops whatever was started by then.
 * Every child goes through Spawn, which records its pid and appends its output to the one log.
 */
#include "tests/app/PipeWireServer.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/app/PulseServer.h"
#include "tests/support/ChildProcess.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kChannels = "front-left,front-right,top-front-left,top-front-right";

}  // namespace

PipeWireServer::PipeWireServer() {
  // The process id keeps test programs running side by side apart, the clock's remainder several
  // servers of one process.
  folder_ =
      (std::filesystem::temp_directory_path() /
       ("sf-pipewire-" + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000)))
          .string();
  std::error_code ignored;
  std::filesystem::create_directories(folder_ + "/home", ignored);
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
  address_ = "unix:" + folder_ + "/pulse/native";
  const std::string bus = "unix:path=" + folder_ + "/bus";
  env_ = {"HOME=" + folder_ + "/home",
          "XDG_CONFIG_HOME=" + folder_ + "/home/config",
          "XDG_STATE_HOME=" + folder_ + "/home/state",
          "XDG_RUNTIME_DIR=" + folder_,
          "DBUS_SESSION_BUS_ADDRESS=" + bus,
          "PATH=/usr/bin:/bin"};
  // The session manager wants a session bus; the graph comes first, its PulseAudio server last.
  if (Spawn("/usr/bin/dbus-daemon",
            {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}) < 0 ||
      (graph_ = Spawn("/usr/bin/pipewire", {"pipewire"})) < 0)
    return;
  // Waits at most 500 times 10 ms, five seconds, for the graph's socket, which its clients need. A
  // socket that never comes is not reported here: the wait for pactl below then runs out.
  for (int i = 0; i < 500 && !std::filesystem::exists(folder_ + "/pipewire-0"); ++i)
    std::this_thread::sleep_for(10ms);
  if (Spawn("/usr/bin/wireplumber", {"wireplumber"}) < 0 ||
      Spawn("/usr/bin/pipewire-pulse", {"pipewire-pulse"}) < 0)
    return;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (PactlAt(address_, {"info"}).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return;
    std::this_thread::sleep_for(20ms);
  }
  // Each entry is a module name, a space and its arguments, split at the first space only, since
  // the arguments hold spaces too. pactl prints the new module's index, so an empty answer means
  // the load failed.
  for (const std::string& module : RigModules(kChannels, "top-front-left")) {
    const std::size_t space = module.find(' ');
    if (PactlAt(address_, {"load-module", module.substr(0, space), module.substr(space + 1)})
            .empty())
      return;
  }
  // The process environment is changed only once the rig is complete, so a failed start leaves it
  // as it was.
  up_ = true;
  Use();
}

pid_t PipeWireServer::Spawn(const std::string& program, const std::vector<std::string>& args) {
  const std::string log = folder_ + "/log.txt";
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t pid = testsupport::StartChild(program, args, &env_, logFd, logFd);
  if (logFd >= 0) ::close(logFd);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

PipeWireServer::~PipeWireServer() {
  // The last started first: the clients of the graph before the graph and its bus.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    // Each child has five seconds of its own, and is waited for before the next is signalled,
    // which is what keeps the order.
    testsupport::ReapChild(*it, std::chrono::steady_clock::now() + 5s);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void PipeWireServer::Kill() {
  // The pid stays in children_ for the destructor to reap. Until then the system cannot give the
  // number to another process, so the later SIGTERM hits no stranger.
  if (graph_ > 0) ::kill(graph_, SIGKILL);
}

std::string PipeWireServer::Pactl(const std::vector<std::string>& args) const {
  return PactlAt(address_, args);
}

void PipeWireServer::Use() const {
  ::setenv("PULSE_SERVER", address_.c_str(), 1);
  ::setenv("PULSE_RUNTIME_PATH", (folder_ + "/pulse").c_str(), 1);
  ::setenv("PIPEWIRE_RUNTIME_DIR", folder_.c_str(), 1);
  UseRigChannels(kChannels);
}

std::string PipeWireServer::Log() const {
  std::ifstream in(folder_ + "/log.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace plugin::test
