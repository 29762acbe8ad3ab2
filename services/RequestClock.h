#pragma once
// The clocks and the sleep of the request layer, replaceable so the rate window and the
// retry delays can be tested without waiting.

#include <chrono>

class RequestClock {
 public:
  virtual ~RequestClock() = default;
  virtual std::chrono::steady_clock::time_point Now() = 0;
  virtual std::chrono::system_clock::time_point WallNow() = 0;
  virtual void Sleep(std::chrono::steady_clock::duration duration) = 0;
};

// The real clocks; shared by every thread.
RequestClock& SystemRequestClock();
