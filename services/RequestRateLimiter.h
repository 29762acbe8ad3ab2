#pragma once
// The sliding window that keeps the whole program under 90 requests in 60 seconds.
// Thread-safe; the lock is held only while the stamps are looked at, never while waiting.

#include <chrono>
#include <deque>
#include <mutex>

class RequestRateLimiter {
 public:
  static constexpr int kMaxRequests = 90;
  static constexpr std::chrono::seconds kWindow{60};

  // Takes a place in the window at now and returns true, or returns false with how long
  // to wait until the oldest place frees up.
  bool TryTake(std::chrono::steady_clock::time_point now,
               std::chrono::steady_clock::duration& wait);

 private:
  std::mutex mutex_;
  std::deque<std::chrono::steady_clock::time_point> stamps_;
};

// The process-wide window, created on first use.
RequestRateLimiter& RateLimiter();
