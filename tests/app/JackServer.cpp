#include "tests/app/JackServer.h"
#include "tests/app/JackTestTurn.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace plugin::test {
namespace {

std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(now % 1000000);
}

// Whether the server answers, asked by `jack_wait` in a child process: a client open that
// fails while the server is still starting can leave the client library waiting for ever on a
// condition variable it is destroying (seen on two loaded cores), and a child can be killed.
bool CanConnect(const std::string& server) {
  return testsupport::CommandOutput(
             "jack_wait", {"jack_wait", "-c", "-s", server, "-n", "stompforge-test-probe"},
             std::chrono::seconds(3)) == "running\n";
}

// Quiets the client library's complaints about servers that are gone (the tests kill some).
void Silent(const char*) {}

// One test server at a time on the machine, taken in turn through a lock file held for
// the server's lifetime. Servers of different names are not independent: a client's
// notification socket is named after the client alone, and the audio library names its
// probing clients the same in every process, so parallel servers answer each other's
// clients. The name stays fixed because JACK frees a registry entry left by a killed
// server only when a server of the same name starts (it keeps eight entries in all).
constexpr const char* kTurnLock = "/tmp/stompforge-jack-tests.lock";
// Other tests' servers each live a minute at most; a turn that never comes is a test (or a
// process it left behind) holding the lock, said then rather than waited on for ever.
constexpr std::chrono::minutes kTurnWait{4};

// JACK's registry of servers (POSIX shared memory): a header, then eight entries of a process id
// and the server's prefix "jack-<uid>:<name>:".
constexpr const char* kRegistry = "/dev/shm/jack-shm-registry";
constexpr uint32_t kRegistryMagic = 0x4a41434b;
constexpr off_t kServersAt = 24;
constexpr off_t kServerEntrySize = 264;
constexpr int kServerEntries = 8;
constexpr size_t kServerNameSize = 257;

bool IsJackServer(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "jackd";
}

// Stops a server of ours that outlived its test (not a child of this process) and waits until
// the process is gone, five seconds at most.
void StopStrayServer(pid_t pid) {
  std::fprintf(stderr, "A JACK test server (process %d) outlived its test; it is stopped.\n",
               static_cast<int>(pid));
  ::kill(pid, SIGKILL);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A server killed by a test leaves its entry behind, and the next server of that name reclaims
// it only when the process the entry names is gone. Builds beside the tests soon give that
// number to another process, and the server then refuses to start ("already active"). While
// this process holds the turn no server of ours may run: an entry of our name is cleared, and a
// server it still names is a stray one, stopped first.
void ForgetStaleRegistration(const std::string& server) {
  const int fd = ::open(kRegistry, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;  // no server ever ran here
  uint32_t magic = 0;
  int32_t headerSize = 0;
  const std::string prefix = "jack-" + std::to_string(::getuid()) + ":" + server + ":";
  if (::pread(fd, &magic, sizeof magic, 0) == sizeof magic && magic == kRegistryMagic &&
      ::pread(fd, &headerSize, sizeof headerSize, 16) == sizeof headerSize &&
      headerSize == kServersAt + kServerEntries * kServerEntrySize) {
    for (int i = 0; i < kServerEntries; ++i) {
      const off_t at = kServersAt + i * kServerEntrySize;
      pid_t pid = 0;
      char name[kServerNameSize] = {};
      if (::pread(fd, &pid, sizeof pid, at) != sizeof pid ||
          ::pread(fd, name, sizeof name, at + sizeof pid) != static_cast<ssize_t>(sizeof name))
        break;
      if (pid == 0 || std::string(name, ::strnlen(name, sizeof name)) != prefix) continue;
      if (IsJackServer(pid)) StopStrayServer(pid);
      const char cleared[kServerEntrySize] = {};
      if (::pwrite(fd, cleared, sizeof cleared, at) != static_cast<ssize_t>(sizeof cleared)) break;
    }
  }
  ::close(fd);
}

}  // namespace

JackServer::JackServer(unsigned periodFrames, unsigned sampleRate, bool realtime) {
  name_ = "stompforge-test";
  logPath_ = (std::filesystem::temp_directory_path() / (name_ + ".log")).string();
  JackTestTurn turn = ClaimJackTestTurn(kTurnLock, kTurnWait);
  if (turn.lockFd < 0) {
    refusal_ = "No test JACK server: " + turn.refusal + ".";
    std::fprintf(stderr, "%s\n", refusal_.c_str());
    return;
  }
  lockFd_ = turn.lockFd;
  ForgetStaleRegistration(name_);
  // Far above the slowest JACK test (about two minutes on two busy cores); with the wait for the
  // turn, below CTest's timeout.
  stuck_.emplace(std::chrono::minutes(5), "The JACK server's log", logPath_);
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  const std::string rate = std::to_string(sampleRate);
  const std::string period = std::to_string(periodFrames);
  const std::vector<std::string> args = {
      "jackd", realtime ? "-R" : "-r", "-n", name_, "-d", "dummy", "-r", rate, "-p", period};

  jack_set_error_function(&Silent);
  jack_set_info_function(&Silent);
  // A server that finds its name taken ("already active") is started again once the registry is
  // cleared of whatever took it.
  for (int attempt = 0; attempt < 3 && !up_; ++attempt) {
    if (attempt > 0) {
      if (Log().find("already active") == std::string::npos) break;
      std::fprintf(stderr, "The test JACK server found its name taken; it starts again.\n");
      ForgetStaleRegistration(name_);
    }
    StartServer(args);
  }
}

void JackServer::StartServer(const std::vector<std::string>& args) {
  const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // A test that crashes takes its server with it (also one that ended before it started).
  pid_ = testsupport::StartChild("jackd", args, nullptr, logFd, logFd);
  if (logFd >= 0) ::close(logFd);
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CanConnect(name_)) {
      up_ = true;
      break;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

JackServer::~JackServer() {
  Stop(SIGTERM);
  std::error_code ignored;
  // The log is the turn holder's: a test that never got the turn leaves it alone.
  if (lockFd_ >= 0) std::filesystem::remove(logPath_, ignored);
  if (lockFd_ >= 0) ::close(lockFd_);
}

std::string JackServer::Log() const {
  // The log file is the turn holder's.
  if (lockFd_ < 0) return refusal_;
  std::ifstream in(logPath_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void JackServer::Kill() {
  Stop(SIGKILL);
}

void JackServer::Pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void JackServer::Resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void JackServer::Stop(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  // A paused server would not act on SIGTERM.
  ::kill(pid_, SIGCONT);
  testsupport::ReapChild(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(5));
  pid_ = -1;
}

void UseAbsentJackServer() {
  ::setenv("JACK_DEFAULT_SERVER", UniqueName("sf-absent-").c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
}

JackPortClient::JackPortClient(const std::string& name) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
  if (!client) return;
  jack_port_register(client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_port_register(client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  // Without a process callback, this client connected to the ports of a stream in the same
  // process stopped the server's cycles (seen with the dummy driver): it takes part in each
  // cycle, doing nothing.
  jack_set_process_callback(
      client, [](jack_nframes_t, void*) { return 0; }, nullptr);
  jack_activate(client);
  client_ = client;
}

void JackPortClient::Close() {
  if (client_) CloseSettled(static_cast<jack_client_t*>(client_));
  client_ = nullptr;
}

bool JackPortClient::Connect(const std::string& output, const std::string& input) {
  return client_ &&
         jack_connect(static_cast<jack_client_t*>(client_), output.c_str(), input.c_str()) == 0;
}

bool JackPortClient::Disconnect(const std::string& output, const std::string& input) {
  return client_ &&
         jack_disconnect(static_cast<jack_client_t*>(client_), output.c_str(), input.c_str()) == 0;
}

std::vector<std::string> JackPortClient::ConnectionsOf(const std::string& port) const {
  std::vector<std::string> names;
  auto* client = static_cast<jack_client_t*>(client_);
  jack_port_t* found = client ? jack_port_by_name(client, port.c_str()) : nullptr;
  if (!found) return names;
  if (const char** peers = jack_port_get_all_connections(client, found)) {
    for (std::size_t i = 0; peers[i]; ++i) names.emplace_back(peers[i]);
    jack_free(peers);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CloseSettled(jack_client_t* client) {
  jack_deactivate(client);
  jack_activate(client);
  jack_client_close(client);
}

int JackPortsOf(const std::string& client) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sf-test-port-probe", JackNoStartServer, &status);
  if (!probe) return -1;
  int n = 0;
  if (const char** ports = jack_get_ports(probe, ("^" + client + ":").c_str(), nullptr, 0)) {
    while (ports[n]) ++n;
    jack_free(ports);
  }
  CloseSettled(probe);
  return n;
}

int JackConnectionsOf(const std::string& port) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sf-test-port-probe", JackNoStartServer, &status);
  if (!probe) return -1;
  int n = 0;
  if (jack_port_t* found = jack_port_by_name(probe, port.c_str())) {
    if (const char** connections = jack_port_get_all_connections(probe, found)) {
      while (connections[n]) ++n;
      jack_free(connections);
    }
  }
  CloseSettled(probe);
  return n;
}

JackLatency PortLatency(jack_client_t* client, const std::string& port, bool capture) {
  jack_latency_range_t range{0, 0};
  if (jack_port_t* found = jack_port_by_name(client, port.c_str()))
    jack_port_get_latency_range(found, capture ? JackCaptureLatency : JackPlaybackLatency, &range);
  return {range.min, range.max};
}

namespace {
constexpr const char* kWatchMark = "sf-test-watch-mark";
}  // namespace

JackClientWatch::JackClientWatch() {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("sf-test-watch", JackNoStartServer, &status);
  if (!client) return;
  jack_set_client_registration_callback(client, &JackClientWatch::OnClient, this);
  jack_set_port_registration_callback(client, &JackClientWatch::OnPort, this);
  client_ = client;
  jack_activate(client);
}

JackClientWatch::~JackClientWatch() {
  if (client_) CloseSettled(static_cast<jack_client_t*>(client_));
}

bool JackClientWatch::Sync() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    marked_ = false;
  }
  jack_status_t status{};
  if (jack_client_t* mark = jack_client_open(kWatchMark, JackNoStartServer, &status))
    CloseSettled(mark);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!marked_ && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
  }
  return marked_;
}

std::optional<std::vector<std::string>> JackClientWatch::Seen() {
  if (!Sync()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  return seen_;
}

int JackClientWatch::PortsSeen(const std::string& client) {
  if (!Sync()) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const std::string& port : ports_) n += port.rfind(client + ":", 0) == 0;
  return n;
}

JackLatency JackClientWatch::LatencyOf(const std::string& port, bool capture) const {
  return client_ ? PortLatency(static_cast<jack_client_t*>(client_), port, capture) : JackLatency{};
}

void JackClientWatch::OnPort(unsigned port, int registered, void* self) {
  auto* me = static_cast<JackClientWatch*>(self);
  if (!registered) return;
  // A port's name is read while the server still has it: right as it registers.
  jack_port_t* found = jack_port_by_id(static_cast<jack_client_t*>(me->client_), port);
  const char* name = found ? jack_port_name(found) : nullptr;
  if (!name) return;
  std::lock_guard<std::mutex> lock(me->mutex_);
  me->ports_.push_back(name);
}

void JackClientWatch::OnClient(const char* name, int registered, void* self) {
  auto* me = static_cast<JackClientWatch*>(self);
  if (!registered) return;
  std::lock_guard<std::mutex> lock(me->mutex_);
  if (std::string(name) == kWatchMark) {
    me->marked_ = true;
  } else {
    me->seen_.push_back(name);
  }
}

}  // namespace plugin::test
