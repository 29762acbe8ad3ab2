#pragma once
// Programs a test runs beside itself: a server that dies with the test, and a short command
// whose standard output the test reads. The child calls nothing but the system between fork
// and exec: a fork of a program with threads may find a lock (the allocator's) held for ever.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

inline std::vector<char*> ArgumentPointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts program (a path, or a name looked up on PATH) with these arguments (the first is its
// name) in a child that is killed when this process ends. env, when given, is its whole
// environment, else it has this process's. Its standard output goes to outputFd and its
// standard error to errorFd, each when not -1. The child's id; -1 when it could not be made.
inline pid_t StartChild(const std::string& program, std::vector<std::string> args,
                        const std::vector<std::string>* env, int outputFd, int errorFd) {
  std::vector<char*> argv = ArgumentPointers(args);
  std::vector<std::string> envTexts = env ? *env : std::vector<std::string>();
  std::vector<char*> envp = ArgumentPointers(envTexts);
  char* const* environment = env ? envp.data() : environ;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent ended before the line above.
    if (::getppid() != parent) ::_exit(127);
    if (outputFd >= 0) ::dup2(outputFd, 1);
    if (errorFd >= 0) ::dup2(errorFd, 2);
    ::execvpe(program.c_str(), argv.data(), environment);
    ::_exit(127);
  }
  return pid;
}

// Reaps the child, killing it when it has not ended by the deadline; its wait status.
inline int ReapChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// Runs program as StartChild does, its standard error going nowhere, and returns what it
// wrote on its standard output; empty when it did not end within `limit` (it is killed then).
inline std::string CommandOutput(const std::string& program, std::vector<std::string> args,
                                 std::chrono::milliseconds limit) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = StartChild(program, std::move(args), nullptr, out[1], null);
  if (null >= 0) ::close(null);
  ::close(out[1]);
  std::string said;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  if (pid > 0) {
    pollfd fd{out[0], POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const int ready = left.count() > 0 ? ::poll(&fd, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;
        break;
      }
      said.append(buffer, static_cast<size_t>(n));
    }
    ReapChild(pid, ended ? deadline : std::chrono::steady_clock::now());
    if (!ended) said.clear();
  }
  ::close(out[0]);
  return said;
}

}  // namespace testsupport
