/*
 * Implements the engine's time source on the steady clock, as one stateless object shared by its
 * callers.
 */
#include "engine/EngineClock.h"

namespace {

class SteadyEngineClock final : public EngineClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup,
                 TimePoint deadline, const std::atomic<bool>& stop) override {
    // The stop flag is tested before sleeping too, so one already set returns at once.
    wakeup.wait_until(lock, deadline, [&] { return stop.load(); });
  }
};

}  // namespace

EngineClock& EngineClock::Steady() {
  static SteadyEngineClock* clock = new SteadyEngineClock();
  return *clock;
}
