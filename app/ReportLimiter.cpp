/*
 * Limits report lines with a token bucket, refilled from the elapsed time at each call under one
 * lock.
 */
#include "app/ReportLimiter.h"

#include <algorithm>

namespace plugin {

bool ReportLimiter::Allow(Clock::time_point now, unsigned* heldBack) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refilled_ == Clock::time_point{}) refilled_ = now;
  if (now > refilled_ && interval_.count() > 0) {
    const auto earned = static_cast<unsigned long long>((now - refilled_) / interval_);
    if (earned > 0) {
      tokens_ = static_cast<unsigned>(std::min<unsigned long long>(burst_, tokens_ + earned));
      // Moves on by whole intervals, keeping the remainder: 5 s at 2 s each earns two and leaves 1
      // s.
      refilled_ += interval_ * static_cast<long long>(earned);
    }
  }
  if (tokens_ == 0) {
    ++heldBack_;
    return false;
  }
  --tokens_;
  if (heldBack) *heldBack = heldBack_;
  heldBack_ = 0;
  return true;
}

}  // namespace plugin
