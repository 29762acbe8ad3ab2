#pragma once
// The framework's repeating callback on the main thread's GLib main loop (the default main
// context), whatever thread creates it; callbacks never overlap other main-thread work.
// Stop, SetInterval, Suspend and destruction run on the main thread; Wake on any thread while
// the timer exists.

#include <cstdint>
#include <functional>
#include <memory>

namespace plugin {

class Timer;

// Main thread. May stop or delete its timer; must not throw (an exception is logged and
// swallowed).
using TimerCallback = std::function<void(Timer& timer)>;

class Timer {
 public:
  // Starts a timer that calls callback every intervalMs milliseconds until it is stopped or
  // destroyed. There is no restart.
  static std::unique_ptr<Timer> Create(TimerCallback callback, uint32_t intervalMs);

  virtual ~Timer() = default;
  // Further calls do nothing.
  virtual void Stop() = 0;
  // The next tick comes intervalMs from now (a woken timer's still at once), and the later
  // ones at that interval.
  virtual void SetInterval(uint32_t intervalMs) = 0;
  // The next tick comes at once; later ones keep the interval. Does nothing once stopped.
  virtual void Wake() = 0;
  // No tick until Wake or SetInterval. A Wake that came since the current tick began still
  // brings its tick, so a callback that found nothing to do may rest without losing work
  // another thread queued meanwhile.
  virtual void Suspend() = 0;
};

}  // namespace plugin
