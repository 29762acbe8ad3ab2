/*
 * Polls an exclusive flock until it is granted or the wait runs out, then hands the open
 * descriptor to the caller, whose closing of it ends the turn. A failure returns a sentence with
 * the reason and no descriptor. On a timeout the holder is looked up through the still open
 * descriptor, so that comes before the close.
 */
#include "tests/app/JackTestTurn.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace plugin::test {
namespace {

// The process holding the flock on the file, from /proc/locks ("N: FLOCK ADVISORY WRITE pid
// maj:min:inode ..."), with its command line; "" when none is named there.
std::string Holder(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  char file[64];
  // Must match the kernel's spelling, device numbers in hex and inode in decimal: major 8, minor
  // 1, inode 1234 gives "08:01:1234".
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    fields >> number >> kind >> advisory >> mode >> pid >> where;
    // A waiter's line has "->" in the place of the kind, so only a holder matches.
    if (kind != "FLOCK" || where != file) continue;
    std::ifstream cmdline("/proc/" + pid + "/cmdline");
    std::string command((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
    // The arguments in cmdline each end in a NUL; the last one leaves a trailing space to trim.
    for (char& c : command)
      if (c == '\0') c = ' ';
    while (!command.empty() && command.back() == ' ') command.pop_back();
    return "pid " + pid + (command.empty() ? "" : " (" + command + ")");
  }
  return {};
}

}  // namespace

JackTestTurn ClaimJackTestTurn(const std::string& lockPath, std::chrono::milliseconds wait) {
  JackTestTurn turn;
  // A flock lives as long as any copy of its descriptor, so a program started later must not
  // inherit this one.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    turn.refusal = "could not open the machine-wide JACK test turn's lock " + lockPath + ": " +
                   std::strerror(errno);
    return turn;
  }
  const auto start = std::chrono::steady_clock::now();
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK) {
      turn.refusal = "could not take the machine-wide JACK test turn's lock " + lockPath + ": " +
                     std::strerror(error);
      ::close(fd);
      return turn;
    }
    // Checked after a failed try, so even a zero wait tries once.
    if (std::chrono::steady_clock::now() - start > wait) {
      const std::string holder = Holder(fd);
      char seconds[32];
      // Rounds to whole seconds: 1000 ms reads "1", 100 ms reads "0".
      std::snprintf(seconds, sizeof seconds, "%.0f", std::chrono::duration<double>(wait).count());
      turn.refusal = std::string("gave up after ") + seconds +
                     " s waiting for the machine-wide JACK test turn (" + lockPath + ") held by " +
                     (holder.empty() ? "a process not named in /proc/locks" : holder) +
                     ": the JACK tests of every checkout on this machine take turns; run this "
                     "one again once the others are done";
      ::close(fd);
      return turn;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  turn.lockFd = fd;
  return turn;
}

}  // namespace plugin::test
