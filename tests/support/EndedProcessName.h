#pragma once
// A marked name (base/OwnerMark.h) of a process that has ended: a fork of the test program,
// so make it while the test runs no other thread.

#include <string>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

#include "base/OwnerMark.h"

namespace testsupport {

// A name ownermark::NewName(prefix) gave in a child process that has ended since (and was
// reaped); empty when the child could not run.
inline std::string NameMadeByEndedProcess(std::string_view prefix) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string name = ownermark::NewName(prefix);
    const bool isWritten =
        ::write(fds[1], name.data(), name.size()) == static_cast<ssize_t>(name.size());
    ::_exit(isWritten ? 0 : 1);
  }
  ::close(fds[1]);
  std::string name;
  char buffer[256];
  for (ssize_t n; pid > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    name.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid <= 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return {};
  return name;
}

}  // namespace testsupport
