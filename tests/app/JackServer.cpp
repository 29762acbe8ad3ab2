#include "tests/app/JackServer.h"

#include <jack/jack.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace plugin::test {
namespace {

std::string UniqueName(const char* prefix) {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return std::string(prefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(now % 1000000);
}

bool CanConnect(const std::string& server) {
  jack_status_t status{};
  jack_client_t* client = jack_client_open("stompforge-test-probe",
                                           static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                           &status, server.c_str());
  if (!client) return false;
  jack_client_close(client);
  return true;
}

// Quiets the client library's complaints while probing a server that is not up yet.
void Silent(const char*) {}

}  // namespace

JackServer::JackServer(unsigned periodFrames, unsigned sampleRate) : name_(UniqueName("sf-test-")) {
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  const std::string rate = std::to_string(sampleRate);
  const std::string period = std::to_string(periodFrames);
  std::vector<std::string> args = {"jackd", "-r", "-n", name_, "-d", "dummy", "-r", rate, "-p", period};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  jack_set_error_function(&Silent);
  jack_set_info_function(&Silent);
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

JackServer::~JackServer() { Stop(SIGTERM); }

void JackServer::Kill() { Stop(SIGKILL); }

void JackServer::Stop(int signal) {
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void UseAbsentJackServer() {
  ::setenv("JACK_DEFAULT_SERVER", UniqueName("sf-absent-").c_str(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
}

}  // namespace plugin::test
