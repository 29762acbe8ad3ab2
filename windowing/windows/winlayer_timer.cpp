/*
 * Runs window and windowless timers on the platform's timer service and carries posted messages to
 * window procedures. Timer calls from other threads and posted messages become records in one
 * queue; the wake hook asks the toolkit half to flush it, and the flush replays timer records
 * through SetTimer and KillTimer and delivers messages through WINLAYER_Internal_MessageEntry. The
 * platform knows a running timer by its serial, which WINLAYER_Internal_FireTimer looks up in the
 * mutex-guarded list. WINLAYER_Internal_PostMessage_Init has to run first, on the main thread, as
 * posts are refused until then.
 */
#include "windowing/windows/winlayer_timer.h"

#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "windowing/system/winlayer_pmq.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_platform.h"
#include "windowing/windows/winlayer_window.h"

HWND g_winlayer_only_timerhwnd = nullptr;
int g_winlayer_terminating = 0;

namespace {

constexpr UINT_PTR kAllTimers = static_cast<UINT_PTR>(-1);
// A queued record keeps the interval in the same field as the kRemoveTimer mark; the cap turns
// 0xFFFFFFFF into 0xFFFFFFFE.
constexpr UINT kMaxInterval = 0xFFFFFFFEu;

struct TimerRecord {
  UINT_PTR id;
  HWND hwnd;
  TIMERPROC callback;
  // The platform's name for the running timer; 0 means there is nothing to stop.
  uintptr_t token;
  // New at each SetTimer, so a late tick of a replaced timer matches no record and is dropped.
  uint64_t serial;
};

struct TimerState {
  std::mutex mutex;
  std::vector<TimerRecord> timers;  // newest first
  uint64_t nextSerial = 1;
  UINT_PTR nextWindowlessId = 0x7FFF0000;  // ids the layer picks for windowless timers
};

TimerState& Timers() {
  static TimerState* state = new TimerState;
  return *state;
}

WinLayerPostedQueue& Queue() {
  static WinLayerPostedQueue* queue = new WinLayerPostedQueue;
  return *queue;
}

// Stored with release after g_mainThread is written; a thread that reads true with acquire
// therefore also sees the right thread id.
std::atomic<bool> g_queueReady{false};
std::thread::id g_mainThread;
std::atomic<void (*)()> g_queueWake{nullptr};

// Something was queued: the toolkit half is to flush soon.
void WakeQueue() {
  if (void (*wake)() = g_queueWake.load(std::memory_order_acquire)) wake();
}

// Until the queue is started the thread that runs the toolkit is not known yet; the process's
// first thread is the one that will (GTK runs on it), so any other thread already queues.
bool IsOffMainThread() {
  if (g_queueReady.load(std::memory_order_acquire))
    return std::this_thread::get_id() != g_mainThread;
  return gettid() != getpid();
}

// Wall-clock milliseconds cut to a DWORD: 2 s and 5000000 ns give 2005. The value wraps and
// follows changes of the system clock.
DWORD TickNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                            static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void StopLocked(WinLayerPlatform* platform, const TimerRecord& r) {
  if (platform && r.token) platform->StopTimer(r.token);
}

}  // namespace

void WINLAYER_Internal_PostMessage_Init() {
  if (g_queueReady.load(std::memory_order_acquire)) return;
  g_mainThread = std::this_thread::get_id();
  Queue();
  g_queueReady.store(true, std::memory_order_release);
}

bool WINLAYER_IsMainThread() {
  return !IsOffMainThread();
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC callback) {
  if (!hwnd && !callback) return 0;
  // 0 is the failure result, so it cannot serve as a window timer's id.
  if (hwnd && id == 0) return 0;
  if (IsOffMainThread()) {
    // A windowless timer's id is chosen on the main thread, so a caller here could never learn
    // it: refuse rather than hand back an id that never fires.
    if (!hwnd) return 0;
    Queue().QueueTimerOp(hwnd, id, ms > kMaxInterval ? kMaxInterval : ms, callback);
    WakeQueue();
    // Only says the request was queued: the window is checked when the flush repeats the call on
    // the main thread.
    return id;
  }
  if (hwnd) {
    auto w = WINLAYER_Windows().Find(hwnd);
    if (!w || w->isNative || w->destroyState == 2) return 0;
  }
  WinLayerPlatform* platform = WINLAYER_Platform();
  if (!platform) return 0;
  if (ms == 0) ms = 1;

  TimerState& st = Timers();
  std::lock_guard<std::mutex> lock(st.mutex);
  TimerRecord* rec = nullptr;
  if (hwnd) {
    // Setting a timer that exists restarts it in its own record, so a window has at most one
    // record per id.
    for (TimerRecord& r : st.timers) {
      if (r.hwnd == hwnd && r.id == id) {
        StopLocked(platform, r);
        rec = &r;
        break;
      }
    }
  } else if (id != 0) {
    for (TimerRecord& r : st.timers) {
      if (!r.hwnd && r.id == id) {
        StopLocked(platform, r);
        rec = &r;
        break;
      }
    }
  }
  if (!rec) {
    st.timers.insert(st.timers.begin(), TimerRecord{});
    rec = &st.timers.front();
    // A windowless id that matches no record is not adopted: asking for 5 when the counter is at
    // 0x7FFF0000 returns 0x7FFF0000, and KillTimer needs that returned id.
    rec->id = hwnd ? id : st.nextWindowlessId++;
    rec->hwnd = hwnd;
  }
  rec->callback = callback;
  rec->serial = st.nextSerial++;
  rec->token = platform->StartTimer(ms, rec->serial);
  return rec->id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  if (!hwnd && id == 0) return FALSE;
  if (IsOffMainThread()) {
    Queue().QueueTimerOp(hwnd, id, WinLayerPostedQueue::kRemoveTimer, nullptr);
    WakeQueue();
    return TRUE;
  }
  // A null window would match every windowless timer here, so removing all of them at once is
  // refused.
  if (id == kAllTimers && !hwnd) return FALSE;
  WinLayerPlatform* platform = WINLAYER_Platform();
  TimerState& st = Timers();
  std::lock_guard<std::mutex> lock(st.mutex);
  bool removed = false;
  for (auto it = st.timers.begin(); it != st.timers.end();) {
    if (it->hwnd == hwnd && (id == kAllTimers || it->id == id)) {
      StopLocked(platform, *it);
      it = st.timers.erase(it);
      removed = true;
      if (id != kAllTimers) break;
    } else {
      ++it;
    }
  }
  return removed ? TRUE : FALSE;
}

// Copies the record's fields under the lock and releases it before calling out: the callback or
// procedure may call SetTimer or KillTimer, which take the same non-recursive mutex.
void WINLAYER_Internal_FireTimer(uint64_t serial) {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  TIMERPROC callback = nullptr;
  {
    TimerState& st = Timers();
    std::lock_guard<std::mutex> lock(st.mutex);
    bool found = false;
    for (const TimerRecord& r : st.timers) {
      if (r.serial == serial) {
        hwnd = r.hwnd;
        id = r.id;
        callback = r.callback;
        found = true;
        break;
      }
    }
    if (!found) return;
  }
  // The tick is dropped, not postponed, and the timer keeps running. Windowless timers are held
  // back too, as their null handle differs from the chosen one.
  if (g_winlayer_only_timerhwnd && g_winlayer_only_timerhwnd != hwnd) return;
  if (callback) {
    if (hwnd && !IsWindow(hwnd)) return;
    callback(hwnd, WM_TIMER, id, TickNow());
    return;
  }
  // The shared reference keeps the record alive even if the procedure destroys its window.
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w || w->isNative || w->destroyState != 0) return;
  WINLAYER_Internal_MessageEntry(*w, WM_TIMER, id, 0);
}

BOOL WINLAYER_Internal_PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!g_queueReady.load(std::memory_order_acquire) || !hwnd) return FALSE;
  // Only rules out handles already gone; the window can still go before delivery, so the flush
  // looks it up again.
  if (!WINLAYER_Windows().Contains(hwnd)) return FALSE;
  if (!Queue().Post(hwnd, msg, wParam, lParam)) return FALSE;
  WakeQueue();
  return TRUE;
}

void WINLAYER_Internal_SetQueueWake(void (*wake)()) {
  g_queueWake.store(wake, std::memory_order_release);
  if (wake && g_queueReady.load(std::memory_order_acquire) && Queue().Size() > 0) wake();
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return WINLAYER_Internal_PostMessage(hwnd, msg, wParam, lParam);
}

void WINLAYER_Internal_PMQ_ClearAllMessages(HWND hwnd) {
  if (g_queueReady.load(std::memory_order_acquire)) Queue().Clear(hwnd);
}

void WINLAYER_MessageQueue_Clear(HWND hwnd) {
  WINLAYER_Internal_PMQ_ClearAllMessages(hwnd);
}

void WINLAYER_MessageQueue_Flush() {
  if (!g_queueReady.load(std::memory_order_acquire)) return;
  Queue().Flush([](const WinLayerPostedItem& item) {
    // In a timer record message is the interval or the kRemoveTimer mark, wParam the id and lParam
    // the callback. On the main thread the calls below act at once; on another thread they would
    // only queue again.
    if (item.isTimerOp) {
      if (item.message == WinLayerPostedQueue::kRemoveTimer) {
        KillTimer(item.hwnd, item.wParam);
      } else {
        SetTimer(item.hwnd, item.wParam, item.message, reinterpret_cast<TIMERPROC>(item.lParam));
      }
      return;
    }
    auto w = WINLAYER_Windows().Find(item.hwnd);
    if (!w || w->isNative || w->destroyState != 0) return;
    WINLAYER_Internal_MessageEntry(*w, item.message, item.wParam, item.lParam);
  });
}
