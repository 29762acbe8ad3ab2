/*
 * Forwards the request layer's clock and sleep calls to the standard library through one shared,
 * stateless object.
 */
#include "services/RequestClock.h"

#include <thread>

namespace {
class SystemClock final : public RequestClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point WallNow() override {
    return std::chrono::system_clock::now();
  }
  void Sleep(std::chrono::steady_clock::duration duration) override {
    std::this_thread::sleep_for(duration);
  }
};
}  // namespace

// Created on first use; C++ makes that initialization safe when several threads arrive together.
RequestClock& SystemRequestClock() {
  static SystemClock clock;
  return clock;
}
