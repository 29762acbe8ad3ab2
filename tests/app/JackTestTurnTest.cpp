// The JACK tests' machine-wide turn, on a lock file of the test's own: a test kept waiting
// says for how long and who holds the turn.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/app/JackTestTurn.h"
#include "tests/support/TestFolder.h"

namespace {

using plugin::test::ClaimJackTestTurn;
using plugin::test::JackTestTurn;

// Another process holding the turn, as another checkout's test would, until it is killed.
pid_t HoldTurn(const std::string& lockPath) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char got = 0;
  ::close(ready[1]);
  const bool isHeld = ::read(ready[0], &got, 1) == 1;
  ::close(ready[0]);
  return isHeld ? pid : -1;
}

TEST(JackTestTurn, aTestKeptWaitingNamesTheHolderAndGetsTheTurnOnceItIsFree) {
  testsupport::TempFolder folder;
  const std::string lock = (folder / "turn.lock").string();
  const pid_t holder = HoldTurn(lock);
  ASSERT_GT(holder, 0);
  const JackTestTurn refused = ClaimJackTestTurn(lock, std::chrono::seconds(1));
  EXPECT_EQ(refused.lockFd, -1);
  EXPECT_NE(refused.refusal.find("gave up after 1 s waiting for the machine-wide JACK test turn (" +
                                 lock + ") held by pid " + std::to_string(holder) + " ("),
            std::string::npos)
      << refused.refusal;

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  const JackTestTurn taken = ClaimJackTestTurn(lock, std::chrono::seconds(1));
  EXPECT_GE(taken.lockFd, 0) << taken.refusal;
  EXPECT_EQ(taken.refusal, "");
  // Held now: a third claimant is kept out.
  EXPECT_EQ(ClaimJackTestTurn(lock, std::chrono::milliseconds(100)).lockFd, -1);
  ::close(taken.lockFd);
}

}  // namespace
