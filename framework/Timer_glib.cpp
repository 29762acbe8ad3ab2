#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/Timer.h"

namespace plugin {
namespace {

constexpr gint64 kMicrosPerMs = 1000;

// A source with a ready time only, so that the interval can change and another thread can
// bring the next tick forward without a new source.
gboolean DispatchTimer(GSource*, GSourceFunc callback, gpointer data) {
  return callback ? callback(data) : G_SOURCE_REMOVE;
}

GSourceFuncs gTimerFuncs = {nullptr, nullptr, DispatchTimer, nullptr, nullptr, nullptr};

class Timer_impl final : public Timer {
 public:
  Timer_impl(TimerCallback callback, uint32_t intervalMs)
      : mCallback(std::make_shared<TimerCallback>(std::move(callback))),
        mIntervalMs(intervalMs),
        mSource(g_source_new(&gTimerFuncs, sizeof(GSource))) {
    g_source_set_callback(mSource, &Timer_impl::TimerProc, this, nullptr);
    g_source_set_ready_time(mSource, Due(intervalMs));
    // The default context is the main thread's loop, also when another thread creates us.
    g_source_attach(mSource, nullptr);
  }

  ~Timer_impl() override { Stop(); }
  Timer_impl(const Timer_impl&) = delete;
  Timer_impl& operator=(const Timer_impl&) = delete;

  void Stop() override {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (!mSource) return;
    g_source_destroy(mSource);
    g_source_unref(mSource);
    mSource = nullptr;
  }

  void SetInterval(uint32_t intervalMs) override {
    mIntervalMs = intervalMs;
    const std::lock_guard<std::mutex> lock(mMutex);
    if (!mSource) return;
    // A woken timer still ticks at once.
    if (g_source_get_ready_time(mSource) != 0) g_source_set_ready_time(mSource, Due(intervalMs));
  }

  void Wake() override {
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mSource) g_source_set_ready_time(mSource, 0);
  }

  void Suspend() override {
    const std::lock_guard<std::mutex> lock(mMutex);
    // 0 is a pending Wake; -1 is never.
    if (mSource && g_source_get_ready_time(mSource) != 0) g_source_set_ready_time(mSource, -1);
  }

 private:
  static gint64 Due(uint32_t intervalMs) {
    return g_get_monotonic_time() + static_cast<gint64>(intervalMs) * kMicrosPerMs;
  }

  static gboolean TimerProc(gpointer data) {
    auto* self = static_cast<Timer_impl*>(data);
    {
      // Armed before the call: a Wake during it brings the next tick forward again.
      const std::lock_guard<std::mutex> lock(self->mMutex);
      if (self->mSource) g_source_set_ready_time(self->mSource, Due(self->mIntervalMs));
    }
    // The callback may delete the timer: keep the callable alive and touch nothing of the
    // timer afterwards. A destroyed source is not called again whatever we return.
    const std::shared_ptr<TimerCallback> callback = self->mCallback;
    try {
      (*callback)(*self);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Stompforge timer callback failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Stompforge timer callback failed\n");
    }
    return G_SOURCE_CONTINUE;
  }

  std::shared_ptr<TimerCallback> mCallback;
  uint32_t mIntervalMs;  // main thread
  std::mutex mMutex;     // guards mSource against Wake on another thread
  GSource* mSource;
};

}  // namespace

std::unique_ptr<Timer> Timer::Create(TimerCallback callback, uint32_t intervalMs) {
  return std::make_unique<Timer_impl>(std::move(callback), intervalMs);
}

}  // namespace plugin
