// Child processes: posix_spawn with close-on-exec pipes, waitpid for their state.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "windowing/system/winlayer_kernel.h"
#include "windowing/system/winlayer_kernel_table.h"
#include "windowing/system/winlayer_misc.h"

extern char** environ;

namespace {

// A blocking read of length below 1 takes this much and discards it.
constexpr int kDiscardBytes = 32768;

void CloseIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

struct ProcessObject final : WinLayerKernelObject {
  static constexpr WinLayerKernelKind kKind = WinLayerKernelKind::Process;
  ProcessObject() : WinLayerKernelObject(kKind) {}
  ~ProcessObject() override {
    // Closing its input first lets a child that reads to the end of it finish.
    CloseIfOpen(stdinFd);
    CloseIfOpen(stdoutFd);
    CloseIfOpen(stderrFd);
    if (pid <= 0 || HasEnded()) return;
    // Still running: a thread of its own reaps it when it ends.
    try {
      std::thread([child = pid] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the child stays a zombie until the host ends.
    }
  }

  // Reaps the child when it has ended. The mutex keeps a reaped pid, which the system may
  // hand to another process, from being signalled.
  bool HasEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    return HasEndedLocked();
  }

  bool HasEndedLocked() {
    if (hasEnded) return true;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    hasEnded = true;
    if (r == pid && WIFEXITED(status)) {
      exitCode = WEXITSTATUS(status);
    } else if (r == pid && WIFSIGNALED(status)) {
      exitCode = WTERMSIG(status);
    }
    return true;
  }

  DWORD Wait(DWORD ms) override {
    const WinLayerDeadline deadline(ms);
    while (!HasEnded()) {
      if (deadline.HasPassed()) return WAIT_TIMEOUT;
      Sleep(1);
    }
    return WAIT_OBJECT_0;
  }

  pid_t pid = 0;
  int stdinFd = -1;  // the host's ends of the pipes, -1 without redirection
  int stdoutFd = -1;
  int stderrFd = -1;
  std::mutex mutex;
  bool hasEnded = false;
  int exitCode = -2;  // until a status is known
};

// The spawn settings: redirected standard streams, and the default SIGPIPE and an empty signal
// mask whatever the host's threads use.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &pipeSignal);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool Redirect(int fd, int target) {
    return posix_spawn_file_actions_adddup2(&actions_, fd, target) == 0;
  }
  int Spawn(pid_t* pid, const char* path, char* const* argv) {
    return posix_spawn(pid, path, &actions_, &attr_, argv, environ);
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// The pipes of one child: [stream][0] read end, [stream][1] write end.
struct ChildPipes {
  int fds[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  ~ChildPipes() {
    for (auto& pair : fds) {
      CloseIfOpen(pair[0]);
      CloseIfOpen(pair[1]);
    }
  }
  bool Open() {
    for (auto& pair : fds) {
      if (pipe2(pair, O_CLOEXEC) != 0) return false;
    }
    return true;
  }
  // The end the host keeps: it writes standard input and reads the others.
  int Take(int stream) {
    int& fd = fds[stream][stream == 0 ? 1 : 0];
    const int taken = fd;
    fd = -1;
    return taken;
  }
  int ChildEnd(int stream) const { return fds[stream][stream == 0 ? 0 : 1]; }
};

// Writes with SIGPIPE blocked in this thread, so that a child that has gone shows as EPIPE;
// a SIGPIPE raised here is taken off before the mask is restored.
int WriteAll(int fd, const char* data, int length) {
  sigset_t pipeSignal, old, pending;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  sigpending(&pending);
  const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
  int written = 0;
  bool isBroken = false;
  while (written < length) {
    const ssize_t n = write(fd, data + written, static_cast<size_t>(length - written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      isBroken = errno == EPIPE;
      break;
    }
    written += static_cast<int>(n);
  }
  if (isBroken && !wasPending) {
    const timespec now{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return written;
}

// Reads until length bytes or the end of the stream.
int ReadFull(int fd, char* buffer, int length) {
  int got = 0;
  while (got < length) {
    const ssize_t n = read(fd, buffer + got, static_cast<size_t>(length - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<int>(n);
  }
  return got;
}

int ReadNow(int fd, char* buffer, int length) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  ssize_t n;
  do {
    n = read(fd, buffer, static_cast<size_t>(length));
  } while (n < 0 && errno == EINTR);
  return n > 0 ? static_cast<int>(n) : 0;
}

}  // namespace

HANDLE WINLAYER_CreateProcessIO(const char* path, int argc, const char* const* argv,
                                bool redirect) {
  if (!path || !*path) return nullptr;
  std::shared_ptr<ProcessObject> process;
  std::vector<std::string> args;
  std::vector<char*> argPointers;
  try {
    process = std::make_shared<ProcessObject>();
    args.emplace_back(path);
    for (int i = 0; i < argc; ++i) args.emplace_back(argv && argv[i] ? argv[i] : "");
    for (auto& arg : args) argPointers.push_back(arg.data());
    argPointers.push_back(nullptr);
  } catch (const std::exception&) {
    return nullptr;
  }

  ChildPipes pipes;
  SpawnSetup setup;
  if (redirect) {
    if (!pipes.Open()) return nullptr;
    for (int stream = 0; stream < 3; ++stream) {
      if (!setup.Redirect(pipes.ChildEnd(stream), stream)) return nullptr;
    }
  }
  pid_t pid = 0;
  if (setup.Spawn(&pid, path, argPointers.data()) != 0) return nullptr;
  process->pid = pid;
  if (redirect) {
    process->stdinFd = pipes.Take(0);
    process->stdoutFd = pipes.Take(1);
    process->stderrFd = pipes.Take(2);
  }
  try {
    return WINLAYER_KernelObjects().Add(std::move(process), 1);
  } catch (const std::exception&) {
    return nullptr;  // the record's end reaps the child
  }
}

HANDLE WINLAYER_CreateProcess(const char* path, int argc, const char* const* argv) {
  return WINLAYER_CreateProcessIO(path, argc, argv, false);
}

int WINLAYER_ReadWriteProcessIO(HANDLE handle, int stream, char* buffer, int length) {
  auto process = WINLAYER_KernelObjects().Find<ProcessObject>(handle);
  if (!process) return 0;
  const bool isNonBlocking = (stream & WINLAYER_PROCESSIO_NOBLOCK) != 0;
  const int which = stream & ~WINLAYER_PROCESSIO_NOBLOCK;
  switch (which) {
    case 0:
      if (process->stdinFd < 0 || !buffer || length < 1) return 0;
      return WriteAll(process->stdinFd, buffer, length);
    case 1:
    case 2: {
      const int fd = which == 1 ? process->stdoutFd : process->stderrFd;
      if (fd < 0) return 0;
      if (length < 1) {
        if (isNonBlocking) return 0;
        try {
          std::vector<char> scratch(kDiscardBytes);
          return ReadFull(fd, scratch.data(), kDiscardBytes);
        } catch (const std::exception&) {
          return 0;
        }
      }
      if (!buffer) return 0;
      return isNonBlocking ? ReadNow(fd, buffer, length) : ReadFull(fd, buffer, length);
    }
    default:
      return 0;
  }
}

int WINLAYER_GetProcessExitCode(HANDLE handle) {
  auto process = WINLAYER_KernelObjects().Find<ProcessObject>(handle);
  if (!process) return -1;
  std::lock_guard<std::mutex> lock(process->mutex);
  return process->HasEndedLocked() ? process->exitCode : -3;
}

int WINLAYER_TerminateProcess(HANDLE handle) {
  auto process = WINLAYER_KernelObjects().Find<ProcessObject>(handle);
  if (!process) return -1;
  std::lock_guard<std::mutex> lock(process->mutex);
  if (process->HasEndedLocked()) return 0;
  return kill(process->pid, SIGTERM) == 0 ? 0 : -2;
}

void WINLAYER_MakeProcessFront(HANDLE) {}
