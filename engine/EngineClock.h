#pragma once
// The time source of the engine's background work (the model loader's polls and waits, the
// idle poll's windows). The program uses the steady clock; tests hand in a clock they move
// by hand, so timing rules are checked without sleeping through them.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

class EngineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~EngineClock() = default;
  virtual TimePoint Now() = 0;
  // With `lock` held on the mutex of `wakeup`: returns once `stop` is set or `deadline` has
  // passed, riding out spurious wake-ups. Whoever sets `stop` notifies `wakeup`.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                         TimePoint deadline, const std::atomic<bool>& stop) = 0;

  // The monotonic clock of the process (one shared object, never destroyed).
  static EngineClock& Steady();
};
