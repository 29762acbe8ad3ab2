#include "windowing/system/winlayer_kernel.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

#include "windowing/system/winlayer_kernel_table.h"

namespace {

// Above this a priority asks for the real-time policy.
constexpr int kHighestNormalPriority = 14;
// Win32's priorities sit around 0; the scheduler's around the middle of its range.
constexpr int kPriorityOffset = 31;

struct ThreadObject final : WinLayerKernelObject {
  static constexpr WinLayerKernelKind kKind = WinLayerKernelKind::Thread;
  ThreadObject(LPTHREAD_START_ROUTINE f, void* p) : WinLayerKernelObject(kKind), fn(f), param(p) {}
  // The last reference lets the thread go; until then it stays joinable, so its pthread_t
  // stays valid for SetThreadPriority.
  ~ThreadObject() override {
    if (isStarted) pthread_detach(thread);
  }

  DWORD Wait(DWORD ms) override {
    const WinLayerDeadline deadline(ms);
    std::unique_lock<std::mutex> lock(mutex);
    const auto finished = [this] { return isFinished; };
    if (deadline.IsInfinite()) {
      changed.wait(lock, finished);
      return WAIT_OBJECT_0;
    }
    return changed.wait_until(lock, deadline.At(), finished) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

  const LPTHREAD_START_ROUTINE fn;
  void* const param;
  HANDLE handle = nullptr;

  // The exit code and the finished flag change together under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  pthread_t thread{};
  bool isStarted = false;
  bool hasId = false;
  DWORD id = 0;
  DWORD exitCode = 0;
  bool isFinished = false;
};

void* RunThread(void* arg) {
  // The thread's own reference to its record.
  std::unique_ptr<std::shared_ptr<ThreadObject>> self(
      static_cast<std::shared_ptr<ThreadObject>*>(arg));
  ThreadObject& t = **self;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.id = GetCurrentThreadId();
    t.hasId = true;
  }
  t.changed.notify_all();
  const DWORD code = t.fn(t.param);
  // The thread's reference goes before the end is published, so that a caller whose wait has
  // returned holds the last one; `self` keeps the record until this function returns.
  WINLAYER_KernelObjects().Release(t.handle);
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.exitCode = code;
    t.isFinished = true;
  }
  t.changed.notify_all();
  return nullptr;
}

}  // namespace

HANDLE CreateThread(void*, size_t, LPTHREAD_START_ROUTINE fn, void* parameter, DWORD,
                    DWORD* threadId) {
  if (!fn) return nullptr;
  WinLayerKernelTable& table = WINLAYER_KernelObjects();
  std::shared_ptr<ThreadObject> t;
  HANDLE handle = nullptr;
  std::unique_ptr<std::shared_ptr<ThreadObject>> threadsOwn;
  try {
    t = std::make_shared<ThreadObject>(fn, parameter);
    threadsOwn = std::make_unique<std::shared_ptr<ThreadObject>>(t);
    handle = table.Add(t, 2);
  } catch (const std::exception&) {
    return nullptr;
  }
  t->handle = handle;

  std::unique_lock<std::mutex> lock(t->mutex);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RunThread, threadsOwn.get()) != 0) {
    lock.unlock();
    table.Release(handle);
    table.Release(handle);
    return nullptr;
  }
  threadsOwn.release();
  t->thread = thread;
  t->isStarted = true;
  if (threadId) {
    t->changed.wait(lock, [&] { return t->hasId; });
    *threadId = t->id;
  }
  return handle;
}

DWORD GetCurrentThreadId() {
  return static_cast<DWORD>(gettid());
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  auto t = WINLAYER_KernelObjects().Find<ThreadObject>(handle);
  if (!t) return FALSE;
  // Holding the mutex keeps an unfinished thread from finishing, and so from being let go.
  std::lock_guard<std::mutex> lock(t->mutex);
  if (!t->isStarted || t->isFinished) return FALSE;
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(t->thread, &policy, &param) != 0) return FALSE;
  if (priority > kHighestNormalPriority) policy = SCHED_FIFO;
  const int low = sched_get_priority_min(policy);
  const int high = sched_get_priority_max(policy);
  if (low < 0 || high < 0) return FALSE;
  param.sched_priority = std::clamp(priority + kPriorityOffset, low, high);
  return pthread_setschedparam(t->thread, policy, &param) == 0 ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD ms) {
  auto object = WINLAYER_KernelObjects().Find(handle);
  return object ? object->Wait(ms) : WAIT_FAILED;
}

BOOL CloseHandle(HANDLE handle) {
  return WINLAYER_KernelObjects().Release(handle) ? TRUE : FALSE;
}

void WINLAYER_EnsureMultithreadedCocoa() {}

void* WINLAYER_InitAutoRelease() {
  return nullptr;
}

void WINLAYER_QuitAutoRelease(void*) {}

BOOL CreateThreadNS(void*, size_t, LPTHREAD_START_ROUTINE fn, void* parameter, DWORD, DWORD*) {
  if (!fn) return FALSE;
  struct Start {
    LPTHREAD_START_ROUTINE fn;
    void* parameter;
  };
  auto* start = new (std::nothrow) Start{fn, parameter};
  if (!start) return FALSE;
  const auto run = [](void* arg) -> void* {
    std::unique_ptr<Start> s(static_cast<Start*>(arg));
    s->fn(s->parameter);
    return nullptr;
  };
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    delete start;
    return FALSE;
  }
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, run, start) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete start;
  return started ? TRUE : FALSE;
}
