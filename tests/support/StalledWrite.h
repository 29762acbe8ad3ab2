#pragma once
// A process stopped in the middle of an atomic file write until it is finished or killed: a
// fork of the test program, so make it while the test runs no other thread.

#include <csignal>
#include <filesystem>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "tests/support/WaitFor.h"

namespace testsupport {

// A child replacing `target` (ReplaceFileAtomicallyFromFile) from a pipe that this object
// holds open: the child waits in the middle of the write, its temporary file beside the target.
class StalledWrite {
 public:
  explicit StalledWrite(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    const std::set<std::filesystem::path> before = Entries(folder);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      ::_exit(ReplaceFileAtomicallyFromFile(target, fds[0], 0644) ? 0 : 1);
    }
    ::close(fds[0]);
    input_ = fds[1];
    (void)!::write(input_, "written", 7);
    // The temporary file: the one entry the child added to the folder.
    WaitFor([&] {
      for (const std::filesystem::path& entry : Entries(folder))
        if (!before.contains(entry) && entry != target) temporary_ = entry;
      return !temporary_.empty();
    });
  }
  ~StalledWrite() {
    if (pid_ > 0) Kill();
    if (input_ >= 0) ::close(input_);
  }
  StalledWrite(const StalledWrite&) = delete;
  StalledWrite& operator=(const StalledWrite&) = delete;

  // Empty when the child made none within the wait.
  const std::filesystem::path& Temporary() const { return temporary_; }

  // Ends the child as a crash would, and reaps it.
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // Lets the write end; true when the child put the file in place.
  bool Finish() {
    ::close(input_);
    input_ = -1;
    int status = 0;
    const bool isReaped = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return isReaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  static std::set<std::filesystem::path> Entries(const std::filesystem::path& folder) {
    std::set<std::filesystem::path> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
      entries.insert(it->path());
    return entries;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::filesystem::path temporary_;
};

}  // namespace testsupport
