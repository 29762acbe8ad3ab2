#pragma once
// A marked name (base/OwnerMark.h) of a process that has ended. The child only exits: a fork
// of a program with threads may leave the child waiting for ever on a lock (the allocator's)
// that another thread held, so the name is built here from the child's pid and start time.

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/OwnerMark.h"

namespace testsupport {

// A name as ownermark::NewName(prefix) would give it in a child process that has ended since
// (and was reaped); empty when the child could not run.
inline std::string NameMadeByEndedProcess(std::string_view prefix) {
  // "<machine>-<boot>-<pidns>-<pid>-<start>-<n>" of this process: the child's differ in its
  // pid and start time only.
  const std::string own = ownermark::NewName(prefix);
  std::vector<std::string> fields(1);
  for (const char c : std::string_view(own).substr(prefix.size())) {
    if (c == '-')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  if (fields.size() != 6) return {};
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  if (pid < 0) return {};
  // Ended but not yet reaped: its start time can still be read.
  siginfo_t info{};
  std::string stat;
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    stat.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  // The start time is the 20th field after the command's closing parenthesis.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::string_view rest = std::string_view(stat).substr(close + 1);
  std::string start;
  for (int field = 0; field < 20; ++field) {
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const size_t end = std::min(rest.find(' '), rest.size());
    start = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  if (start.empty()) return {};
  fields[3] = std::to_string(pid);
  fields[4] = start;
  std::string name(prefix);
  for (size_t i = 0; i < fields.size(); ++i) name.append(i ? "-" : "").append(fields[i]);
  return name;
}

}  // namespace testsupport
