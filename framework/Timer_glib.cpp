#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "framework/Timer.h"

namespace plugin {
namespace {

class Timer_impl final : public Timer {
 public:
  Timer_impl(TimerCallback callback, uint32_t intervalMs)
      : mCallback(std::make_shared<TimerCallback>(std::move(callback))),
        mSource(g_timeout_source_new(intervalMs)) {
    g_source_set_callback(mSource, &Timer_impl::TimerProc, this, nullptr);
    // The default context is the main thread's loop, also when another thread creates us.
    g_source_attach(mSource, nullptr);
  }

  ~Timer_impl() override { Stop(); }
  Timer_impl(const Timer_impl&) = delete;
  Timer_impl& operator=(const Timer_impl&) = delete;

  void Stop() override {
    if (!mSource) return;
    g_source_destroy(mSource);
    g_source_unref(mSource);
    mSource = nullptr;
  }

 private:
  static gboolean TimerProc(gpointer data) {
    auto* self = static_cast<Timer_impl*>(data);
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
  GSource* mSource;
};

}  // namespace

std::unique_ptr<Timer> Timer::Create(TimerCallback callback, uint32_t intervalMs) {
  return std::make_unique<Timer_impl>(std::move(callback), intervalMs);
}

}  // namespace plugin
