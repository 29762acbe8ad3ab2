// Events and socket events: SetEvent, ResetEvent and their waits.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "windowing/system/winlayer_kernel.h"
#include "windowing/system/winlayer_kernel_table.h"

namespace {

// What one read takes out of a socket event: more than can ever be pending.
constexpr size_t kDrainBytes = 128;

// An event waited on through a condition variable. The mutex guards isSignalled; a manual-reset
// event stays signalled for all waiters, an auto-reset one is used up by the first to see it.
struct EventObject final : WinLayerKernelObject {
  static constexpr WinLayerKernelKind kKind = WinLayerKernelKind::Event;
  EventObject(bool manual, bool signalled)
      : WinLayerKernelObject(kKind), isManualReset(manual), isSignalled(signalled) {}

  DWORD Wait(DWORD ms) override {
    // Taken before the lock, so time spent getting the mutex counts towards ms.
    const WinLayerDeadline deadline(ms);
    std::unique_lock<std::mutex> lock(mutex);
    const auto signalled = [this] { return isSignalled; };
    if (deadline.IsInfinite()) {
      changed.wait(lock, signalled);
    } else if (!changed.wait_until(lock, deadline.At(), signalled)) {
      return WAIT_TIMEOUT;
    }
    // Still under the lock that saw the signal, so one signal cannot release two waiters.
    if (!isManualReset) isSignalled = false;
    return WAIT_OBJECT_0;
  }

  const bool isManualReset;
  std::mutex mutex;
  std::condition_variable changed;
  bool isSignalled;
};

// An event whose signalled state is an unread byte in a socket pair, which lets poll wait on
// several at once.
struct SocketEventObject final : WinLayerKernelObject {
  static constexpr WinLayerKernelKind kKind = WinLayerKernelKind::SocketEvent;
  explicit SocketEventObject(bool autoReset)
      : WinLayerKernelObject(kKind), isAutoReset(autoReset) {}
  ~SocketEventObject() override {
    // Descriptors start at -1, so an object that never got its sockets closes nothing.
    if (readFd >= 0) close(readFd);
    if (writeFd >= 0) close(writeFd);
  }

  // Takes the pending byte of an auto-reset event; false when another waiter was first.
  bool Consume() {
    // A manual-reset event leaves its byte unread, so it stays readable for the other waiters.
    if (!isAutoReset) return true;
    return Drain() > 0;
  }

  ssize_t Drain() {
    char scratch[kDrainBytes];
    ssize_t n;
    do {
      n = read(readFd, scratch, sizeof scratch);
    } while (n < 0 && errno == EINTR);
    // The read end does not block: with nothing pending this is -1, which Consume takes as having
    // lost the race.
    return n;
  }

  bool HasPendingByte() const {
    pollfd p{readFd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

  void Set() {
    // Check and write as one step, so that one byte at most is pending.
    std::lock_guard<std::mutex> lock(setMutex);
    if (HasPendingByte()) return;
    const char zero = 0;
    ssize_t n;
    do {
      // MSG_DONTWAIT is needed because only the read end is made non-blocking; MSG_NOSIGNAL turns
      // a broken pipe into an error instead of a signal.
      n = send(writeFd, &zero, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
  }

  DWORD Wait(DWORD ms) override {
    const WinLayerDeadline deadline(ms);
    for (;;) {
      pollfd p{readFd, POLLIN, 0};
      const int ready = poll(&p, 1, deadline.PollMs());
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return WAIT_FAILED;
      if (ready == 0) return WAIT_TIMEOUT;
      // If another waiter took the byte between poll and read, the loop polls again against the
      // same deadline.
      if (Consume()) return WAIT_OBJECT_0;
    }
  }

  const bool isAutoReset;
  int readFd = -1;
  int writeFd = -1;
  std::mutex setMutex;
};

}  // namespace

HANDLE CreateEvent(void*, BOOL manualReset, BOOL initialState, const char*) {
  try {
    return WINLAYER_KernelObjects().Add(
        std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE), 1);
  } catch (const std::exception&) {
    return nullptr;
  }
}

HANDLE CreateEventAsSocket(void*, BOOL manualReset, BOOL initialState, const char*) {
  std::shared_ptr<SocketEventObject> e;
  try {
    // Built before the sockets exist, so that they have an owner at once: every later failure
    // drops e, and its destructor closes both ends.
    e = std::make_shared<SocketEventObject>(manualReset == FALSE);
  } catch (const std::exception&) {
    return nullptr;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
  e->readFd = fds[0];
  e->writeFd = fds[1];
  const int flags = fcntl(e->readFd, F_GETFL);
  if (flags < 0 || fcntl(e->readFd, F_SETFL, flags | O_NONBLOCK) != 0) return nullptr;
  if (initialState) e->Set();
  try {
    return WINLAYER_KernelObjects().Add(std::move(e), 1);
  } catch (const std::exception&) {
    return nullptr;
  }
}

BOOL SetEvent(HANDLE handle) {
  WinLayerKernelTable& table = WINLAYER_KernelObjects();
  if (auto e = table.Find<EventObject>(handle)) {
    {
      std::lock_guard<std::mutex> lock(e->mutex);
      // Signals do not add up: setting an auto-reset event twice before a wait releases one
      // waiter.
      if (e->isSignalled) return TRUE;
      e->isSignalled = true;
    }
    // A manual-reset event lets everyone through. For an auto-reset one, waking more than one
    // thread would be wasted, as the first clears the signal.
    if (e->isManualReset) {
      e->changed.notify_all();
    } else {
      e->changed.notify_one();
    }
    return TRUE;
  }
  if (auto e = table.Find<SocketEventObject>(handle)) {
    e->Set();
    return TRUE;
  }
  return FALSE;
}

BOOL ResetEvent(HANDLE handle) {
  WinLayerKernelTable& table = WINLAYER_KernelObjects();
  if (auto e = table.Find<EventObject>(handle)) {
    std::lock_guard<std::mutex> lock(e->mutex);
    e->isSignalled = false;
    return TRUE;
  }
  if (auto e = table.Find<SocketEventObject>(handle)) {
    // Drain rather than Consume, which would leave a manual-reset event's byte in place.
    e->Drain();
    return TRUE;
  }
  return FALSE;
}

DWORD WaitForAnySocketObject(int count, HANDLE* handles, DWORD ms) {
  if (count < 1 || !handles) return WAIT_TIMEOUT;
  const WinLayerDeadline deadline(ms);
  // The shared pointers keep the objects, and so their descriptors, alive for as long as poll uses
  // them.
  std::vector<std::shared_ptr<SocketEventObject>> events;
  std::vector<pollfd> fds;
  std::vector<DWORD> indices;
  try {
    for (int i = 0; i < count; ++i) {
      auto e = WINLAYER_KernelObjects().Find<SocketEventObject>(handles[i]);
      // Handles that are not socket events are skipped, so indices maps back to the caller's
      // array: with a plain event at 0 and a socket event at 1, the answer is 1.
      if (!e) continue;
      fds.push_back(pollfd{e->readFd, POLLIN, 0});
      events.push_back(std::move(e));
      indices.push_back(static_cast<DWORD>(i));
    }
  } catch (const std::exception&) {
    return WAIT_FAILED;
  }
  // With nothing to poll it returns at once, without waiting out ms.
  if (events.empty()) return WAIT_TIMEOUT;
  for (;;) {
    const int ready = poll(fds.data(), fds.size(), deadline.PollMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WAIT_FAILED;
    if (ready == 0) return WAIT_TIMEOUT;
    for (size_t i = 0; i < fds.size(); ++i) {
      // The first ready entry in the caller's order wins; later ones keep their bytes for the next
      // wait. If all were taken by other waiters, the outer loop polls again.
      if (fds[i].revents != 0 && events[i]->Consume()) return indices[i];
    }
  }
}
