#pragma once
// Keeps a flood of reports from filling standard error: a few lines at once, then one every
// few seconds; the lines held back are counted and the count goes with the next line written.
// Any thread.

#include <chrono>
#include <mutex>

namespace plugin {

class ReportLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // burst lines at once, then one more per interval.
  explicit ReportLimiter(unsigned burst = 5, Clock::duration interval = std::chrono::seconds(2))
      : burst_(burst), interval_(interval), tokens_(burst) {}

  // True when a line may be written now; *heldBack is then the number of lines held back
  // since the last one written.
  bool Allow(Clock::time_point now, unsigned* heldBack);

 private:
  const unsigned burst_;
  const Clock::duration interval_;
  std::mutex mutex_;
  unsigned tokens_;
  Clock::time_point refilled_{};
  unsigned heldBack_ = 0;
};

}  // namespace plugin
