/*
 * Lets a test thread and a waiting engine thread take turns on a hand-moved time. The waiter
 * records its deadline under mutex_ and signals changed_; the test moves now_ and, in Settle,
 * blocks until the recorded deadline lies in the future again.
 */
#include "tests/engine/FakeEngineClock.h"

#include <gtest/gtest.h>

namespace enginetest {

EngineClock::TimePoint FakeEngineClock::Now() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

void FakeEngineClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                                TimePoint deadline, const std::atomic<bool>& stop) {
  for (;;) {
    if (stop.load()) break;
    {
      std::lock_guard<std::mutex> mine(mutex_);
      if (now_ >= deadline) {
        waiting_ = false;
        break;
      }
      // Signals only for a new wait or deadline, not on every millisecond's look.
      if (!waiting_ || waitingFor_ != deadline) {
        waiting_ = true;
        waitingFor_ = deadline;
        changed_.notify_all();
      }
    }
    // Releases the caller's lock meanwhile, so other threads can take that mutex.
    wakeup.wait_for(lock, std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> mine(mutex_);
  waiting_ = false;
}

void FakeEngineClock::Settle() {
  std::unique_lock<std::mutex> lock(mutex_);
  // waiting_ alone could be stale: once now_ reaches the deadline, it stays true until the waiter
  // wakes.
  const bool settled = changed_.wait_for(lock, std::chrono::seconds(20),
                                         [&] { return waiting_ && waitingFor_ > now_; });
  ASSERT_TRUE(settled) << "no thread came back to a wait";
}

void FakeEngineClock::Advance(std::chrono::milliseconds by) {
  // Small steps let a thread that sets short successive deadlines meet each one on time.
  for (auto step = std::chrono::milliseconds(0); step < by; step += std::chrono::milliseconds(1)) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now_ += std::chrono::milliseconds(1);
    }
    Settle();
  }
}

void FakeEngineClock::Jump(std::chrono::milliseconds by) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += by;
}

std::chrono::milliseconds FakeEngineClock::Elapsed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now_ -
                                                               TimePoint(std::chrono::hours(1)));
}

}  // namespace enginetest
