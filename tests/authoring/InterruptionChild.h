#pragma once
// The interruption walks run each interruption in a child process: this test program started
// again for one case, running only one disabled test, which reads the case from an
// environment variable (one value a line) and ends itself at the file operation chosen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pedal/PedalRepository.h"

namespace authoringtest {

// A child's exit status: the file operation gate's _exit, or the case run to its end.
inline constexpr int kInterrupted = 0;
inline constexpr int kFinished = 3;

// Runs this program again with `variable` holding the values and only `test` (a disabled
// test's full name) selected, its output to nowhere: its exit status, -1 when it did not exit.
inline int RunChild(const char* variable, const char* test,
                    const std::vector<std::string>& values) {
  std::string spec;
  for (const std::string& value : values) spec += (spec.empty() ? "" : "\n") + value;
  const std::string filter = std::string("--gtest_filter=") + test;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(variable, spec.c_str(), 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, STDOUT_FILENO);
    ::dup2(devnull, STDERR_FILENO);
    ::execl("/proc/self/exe", "interruption-child", filter.c_str(),
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a child, the values it was started with; nullopt in a normal run.
inline std::optional<std::vector<std::string>> ChildValues(const char* variable) {
  const char* spec = std::getenv(variable);
  if (!spec) return std::nullopt;
  std::vector<std::string> values(1);
  for (const char* ch = spec; *ch; ++ch) {
    if (*ch == '\n')
      values.emplace_back();
    else
      values.back() += *ch;
  }
  return values;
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
