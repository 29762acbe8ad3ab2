/*
 * Counts granted requests by their time stamps, under one lock.
 */
#include "services/RequestRateLimiter.h"

bool RequestRateLimiter::TryTake(std::chrono::steady_clock::time_point now,
                                 std::chrono::steady_clock::duration& wait) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!stamps_.empty() && now - stamps_.front() >= kWindow) stamps_.pop_front();
  if (static_cast<int>(stamps_.size()) < kMaxRequests) {
    stamps_.push_back(now);
    return true;
  }
  // With the oldest stamp at 10 s and now at 45 s, the wait is 25 s.
  wait = stamps_.front() + kWindow - now;
  return false;
}

RequestRateLimiter& RateLimiter() {
  static RequestRateLimiter limiter;
  return limiter;
}
