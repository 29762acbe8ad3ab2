#pragma once
// A request clock whose sleeps only move its own time forward and add up what was slept.
// Thread-safe: services sleep on it from their worker threads.

#include "services/RequestClock.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>

class FakeClock final : public RequestClock {
 public:
  std::chrono::steady_clock::time_point Now() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }
  std::chrono::system_clock::time_point WallNow() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return wall_ + (now_ - start_);
  }
  void Sleep(std::chrono::steady_clock::duration duration) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now_ += duration;
      slept_ += duration;
      longestSlice_ = std::max(longestSlice_, duration);
    }
    if (onSleep) onSleep();
  }
  void Advance(std::chrono::steady_clock::duration duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += duration;
  }
  void SetWall(std::chrono::system_clock::time_point wall) {
    std::lock_guard<std::mutex> lock(mutex_);
    wall_ = wall;
    start_ = now_;
  }
  std::chrono::steady_clock::duration LongestSlice() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longestSlice_;
  }
  // Every sleep so far, added up.
  std::chrono::steady_clock::duration Slept() {
    std::lock_guard<std::mutex> lock(mutex_);
    return slept_;
  }

  // Called after each sleep, on the sleeping thread; set it before the clock is shared.
  std::function<void()> onSleep;

 private:
  std::mutex mutex_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point start_{now_};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'800'000'000)};
  std::chrono::steady_clock::duration longestSlice_{};
  std::chrono::steady_clock::duration slept_{};
};
