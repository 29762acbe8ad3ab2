#pragma once
// The interruption walks run each interruption in a child process: a fork of this test
// program, which runs one case and ends itself at the file operation chosen. A fork, not a new
// start of the program: loading its libraries again was nearly all of each case's time.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pedal/PedalRepository.h"

namespace authoringtest {

// A child's exit status: the file operation gate's _exit, or the case run to its end.
inline constexpr int kInterrupted = 0;
inline constexpr int kFinished = 3;
// The case returned instead of ending the child (a fatal assertion in it).
inline constexpr int kReturned = 4;

// The threads of this program, by id.
inline std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(task.path().filename().string());
  return ids;
}

// Threads the libraries started while loading (the web engine's allocator runs one), which the
// child never calls into. A thread started since could hold a lock the child then waits on.
inline const std::set<std::string> kLoadingThreads = Threads();

// Runs `child` in a fork of this program, its output to nowhere: the child's exit status, -1
// when it did not exit (or did not end within a minute: then it is killed).
template <typename Child>
int RunChild(Child child) {
  const std::set<std::string> threads = Threads();
  EXPECT_TRUE(
      std::includes(kLoadingThreads.begin(), kLoadingThreads.end(), threads.begin(), threads.end()))
      << "a thread is running: the program must not fork";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    child();
    ::_exit(kReturned);
  }
  if (pid < 0) return -1;
  const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  pollfd ended = {handle, POLLIN, 0};
  if (handle < 0 || ::poll(&ended, 1, 60000) != 1) ::kill(pid, SIGKILL);
  if (handle >= 0) ::close(handle);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names the list shows after the next start's recovery pass and reload.
inline std::vector<std::string> ListedNamesAfterRecovery() {
  PedalRepository::RecoverPedalsFolder();
  PedalRepository repository;
  repository.Reload();
  std::vector<std::string> names;
  for (const auto& pedal : repository.Pedals()) names.push_back(pedal.name);
  return names;
}

}  // namespace authoringtest
