#pragma once
// When a duplex stream whose output is written as its input arrives drops a period of output.
// An input clock that runs faster than the output's makes the output queue grow for good; a
// burst of input (a server that passes input on late, or in blocks larger than the stream's
// period) deepens it only for a moment. So a period is dropped only when the queue stayed above
// the limit for a whole window of periods, and at most once a window: the queue's shallowest
// point tells drift from bursts, and a stale estimate right after the output ran dry cannot
// drop several periods in a row.

#include <cstdint>
#include <limits>

namespace plugin {

class OutputTrim {
 public:
  // Main thread, while no callback runs. A window of no periods never drops.
  void Reset(std::uint64_t limitUsec, unsigned windowPeriods) noexcept {
    limitUsec_ = limitUsec;
    windowPeriods_ = windowPeriods;
    seen_ = 0;
    least_ = kUnseen;
  }

  // audio thread, once a period before it is written, with the output queue's depth then
  // (negative: unknown, which never drops). True when this period is to be dropped.
  bool Drop(std::int64_t queuedUsec) noexcept {
    const std::uint64_t queued = queuedUsec < 0 ? 0 : static_cast<std::uint64_t>(queuedUsec);
    if (windowPeriods_ == 0) return false;
    if (queued < least_) least_ = queued;
    if (++seen_ < windowPeriods_) return false;
    const bool drop = least_ > limitUsec_;
    seen_ = 0;
    least_ = kUnseen;
    return drop;
  }

 private:
  static constexpr std::uint64_t kUnseen = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t limitUsec_ = 0;
  unsigned windowPeriods_ = 1;
  unsigned seen_ = 0;
  std::uint64_t least_ = kUnseen;
};

}  // namespace plugin
