#pragma once
// A clock for the engine's background threads that moves only when the test says so. Its
// waits look at the time every real millisecond (and leave at once when stopped), and
// Advance returns only after the waiting thread has seen the new time and come back to a
// wait that is not yet due: every step of a test starts from a settled thread.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "engine/EngineClock.h"

namespace enginetest {

class FakeEngineClock final : public EngineClock {
 public:
  TimePoint Now() override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                 TimePoint deadline, const std::atomic<bool>& stop) override;

  // Moves the time on, in 1 ms steps, settling the waiting thread after each step.
  void Advance(std::chrono::milliseconds by);
  // Moves the time on at once and leaves the thread to it: for a step after which the
  // thread does not come back to a wait by itself.
  void Jump(std::chrono::milliseconds by);
  // Waits until a thread sits in a wait that is not yet due (fails the test after 20 s).
  void Settle();
  // Time since the clock was made.
  std::chrono::milliseconds Elapsed();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_{std::chrono::hours(1)};
  bool waiting_ = false;
  TimePoint waitingFor_{};
};

}  // namespace enginetest
