/*
 * Starts real child processes and checks exit codes, waiting, termination, stream transfer and
 * cleanup through their handles. The handle functions do the work under test, while ChildrenNamed,
 * StateOf and IsGoneWithin look at /proc independently to see whether a child is running, a zombie
 * or gone. Streams are numbered 0 for the child's input, 1 for its output and 2 for its errors.
 * The tests rely on Linux /proc and on common programs in /bin.
 */
#include "windowing/system/winlayer_kernel.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Our child processes still known to the system (running or zombie), named by their command.
std::vector<pid_t> ChildrenNamed(const std::string& command) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // A stat line reads like "12 (cat) S 1 ...". The command may itself contain spaces or
    // brackets, so it is taken from the first "(" to the last ")", and the state and parent are
    // parsed after that.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == getpid() && line.substr(open + 1, close - open - 1) == command) {
      found.push_back(static_cast<pid_t>(std::stol(line.substr(0, open))));
    }
  }
  return found;
}

// Answers the state letter from /proc, or 0 when the entry cannot be read, which is how a reaped
// process looks. In "12 (cat) S" the bracket is at index 7 and the letter at 9, hence the step of
// two.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const auto close = line.rfind(')');
  return close + 2 < line.size() ? line[close + 2] : 0;
}

bool IsGoneWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A zombie still has a state letter, so this waits until the child has been reaped, not merely
  // ended.
  while (StateOf(pid) != 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(KernelProcesses, ExitCodesOfEndedChildren) {
  struct Case {
    const char* path;
    std::vector<const char*> args;
    int exitCode;
  };
  const Case cases[] = {
      {"/bin/true", {}, 0},
      {"/bin/sh", {"-c", "exit 7"}, 7},
      {"/bin/sh", {"-c", "kill -KILL $$"}, SIGKILL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? c.path : c.args.back());
    HANDLE process = WINLAYER_CreateProcess(c.path, static_cast<int>(c.args.size()), c.args.data());
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    // A child ended by a signal answers the plain signal number, so the shell that kills itself
    // gives SIGKILL. The later wait and terminate calls show that the handle stays usable after
    // the code has been read.
    EXPECT_EQ(WINLAYER_GetProcessExitCode(process), c.exitCode);
    EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WINLAYER_TerminateProcess(process), 0) << "nothing left to end";
    EXPECT_TRUE(CloseHandle(process));
  }
  EXPECT_EQ(WINLAYER_CreateProcess("/nonexistent/program", 0, nullptr), nullptr);
  EXPECT_EQ(WINLAYER_CreateProcess("", 0, nullptr), nullptr);
  EXPECT_EQ(WINLAYER_CreateProcess(nullptr, 0, nullptr), nullptr);
}

TEST(KernelProcesses, RunningChildAnswersMinusThreeUntilTerminated) {
  const char* args[] = {"10"};
  HANDLE process = WINLAYER_CreateProcess("/bin/sleep", 1, args);
  ASSERT_NE(process, nullptr);
  // -3 means still running. Asking must not disturb the child, since the waits and the termination
  // that follow depend on it being alive.
  EXPECT_EQ(WINLAYER_GetProcessExitCode(process), -3);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(process, 20), WAIT_TIMEOUT);
  EXPECT_EQ(WINLAYER_TerminateProcess(process), 0);
  EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WINLAYER_GetProcessExitCode(process), SIGTERM);
  CloseHandle(process);
}

TEST(KernelProcesses, StreamsCarryDataBothWays) {
  HANDLE cat = WINLAYER_CreateProcessIO("/bin/cat", 0, nullptr, true);
  ASSERT_NE(cat, nullptr);
  char hello[] = "hello";
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(cat, 0, hello, 5), 5);
  char buffer[16] = {};
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(cat, 1, buffer, 5), 5);
  EXPECT_STREQ(buffer, "hello");
  // cat has echoed its five bytes and keeps its output open, so a blocking read would hang here;
  // the flag makes it answer 0 at once.
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(cat, 1 | WINLAYER_PROCESSIO_NOBLOCK, buffer, 5), 0)
      << "nothing waiting";
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(cat, 3, buffer, 5), 0);
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(cat, -1, buffer, 5), 0);
  CloseHandle(cat);

  // Null arguments count as ""; reads stop at the end of the stream.
  const char* args[] = {"-c", "printf '[%s]' \"$1\"; printf err >&2", "zero", nullptr};
  // After -c and the script, "zero" becomes $0 and the null entry becomes $1. The script therefore
  // prints "[]" only if the null is passed on as an empty argument.
  HANDLE sh = WINLAYER_CreateProcessIO("/bin/sh", 4, args, true);
  ASSERT_NE(sh, nullptr);
  char out[16] = {};
  // Asks for 15 bytes but gets 2, because the read ends when the shell closes its output.
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(sh, 1, out, sizeof out - 1), 2);
  EXPECT_STREQ(out, "[]");
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(sh, 2, nullptr, 0), 3) << "read and discarded";
  EXPECT_EQ(WaitForSingleObject(sh, INFINITE), WAIT_OBJECT_0);
  CloseHandle(sh);

  HANDLE plain = WINLAYER_CreateProcess("/bin/true", 0, nullptr);
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(plain, 0, hello, 5), 0) << "no pipe";
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(plain, 1, buffer, 5), 0);
  CloseHandle(plain);
}

bool IsPipeSignalPending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

TEST(KernelProcesses, WritesToAChildThatHasGoneAnswerWhatReallyWentAndRaiseNoSignal) {
  HANDLE ended = WINLAYER_CreateProcessIO("/bin/true", 0, nullptr, true);
  // Waiting first makes sure the reading end is gone, so the write below must fail with nothing
  // sent.
  ASSERT_EQ(WaitForSingleObject(ended, INFINITE), WAIT_OBJECT_0);
  char bytes[] = "abcd";
  EXPECT_EQ(WINLAYER_ReadWriteProcessIO(ended, 0, bytes, 4), 0);
  CloseHandle(ended);

  // The child takes a few bytes and leaves while the host is still writing.
  const char* args[] = {"-c", "head -c 10 >/dev/null"};
  HANDLE taker = WINLAYER_CreateProcessIO("/bin/sh", 2, args, true);
  // 4 MiB is far more than a pipe normally buffers, so the write is still under way when the child
  // leaves, and the count lands between the 10 bytes taken and the full size.
  std::vector<char> big(4 << 20, 'x');
  const int written =
      WINLAYER_ReadWriteProcessIO(taker, 0, big.data(), static_cast<int>(big.size()));
  EXPECT_GE(written, 10);
  EXPECT_LT(written, static_cast<int>(big.size()));
  CloseHandle(taker);

  EXPECT_FALSE(IsPipeSignalPending());
  sigset_t mask;
  // With a null new set the call changes nothing and only reads the current mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGPIPE)) << "the thread's signal mask is restored";
}

TEST(KernelProcesses, ReleasedChildrenAreReapedNeverLeftZombies) {
  struct Case {
    const char* path;
    const char* command;
    bool closeWhileRunning;
  };
  for (const Case& c : {Case{"/bin/sleep", "sleep", true}, Case{"/bin/true", "true", false}}) {
    SCOPED_TRACE(c.command);
    const char* args[] = {"0.2"};
    HANDLE process = WINLAYER_CreateProcess(c.path, c.closeWhileRunning ? 1 : 0, args);
    ASSERT_NE(process, nullptr);
    // The pid is looked up through /proc by command name. Requiring exactly one match also means
    // that no child of that name may be left over from an earlier test.
    const auto children = ChildrenNamed(c.command);
    ASSERT_EQ(children.size(), 1u);
    const pid_t pid = children.front();
    if (!c.closeWhileRunning) {
      // Ended, but nobody asked: a zombie until the handle goes.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (StateOf(pid) != 'Z' && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      ASSERT_EQ(StateOf(pid), 'Z');
    }
    // The sleeping child may still be running when its handle is closed, so it has to be reaped
    // later without any further call from here; the ended one is already a zombie.
    EXPECT_TRUE(CloseHandle(process));
    EXPECT_TRUE(IsGoneWithin(pid, std::chrono::seconds(5)));
  }
}

}  // namespace
