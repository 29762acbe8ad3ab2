#pragma once
// When a duplex stream whose output is written as its input arrives drops output. An input clock
// that runs faster than the output's, or input that reached the output after it ran dry, leaves
// the output queue deeper for good; a burst of input (a server that passes input on late, or in
// blocks larger than the stream's period) deepens it only for a moment, and a busy machine may
// make the queue look shallow for a moment. So the queue is judged over a window of periods:
// when it stood past its limit in three quarters of them and still does, the whole periods that
// all of those show past it are cut at once, in a row (one jump in the sound rather than many),
// leaving the queue at its limit at least. Then a new window begins.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace plugin {

class OutputTrim {
 public:
  // Not while Drop runs (the stream's open, or its loop between periods). `limitUsec` is the queue
  // past which it is deep; at most `mostPeriods` are cut a window. A window of no periods never
  // cuts.
  void Reset(unsigned windowPeriods, std::uint64_t periodUsec, std::uint64_t limitUsec,
             unsigned mostPeriods) noexcept {
    windowPeriods_ = windowPeriods;
    periodUsec_ = std::max<std::uint64_t>(periodUsec, 1);
    limitUsec_ = limitUsec;
    mostPeriods_ = mostPeriods;
    cutting_ = 0;
    StartWindow();
  }

  // audio thread: whether Drop needs the queue at all (a window of no periods never cuts), so a
  // stream that never drops spares itself the reading.
  bool Judges() const noexcept { return windowPeriods_ > 0; }

  // audio thread, once a period before it is written, with the queue then (negative: shallow,
  // as when the server asked for more). True when this period is to be dropped.
  bool Drop(std::int64_t queuedUsec) noexcept {
    if (cutting_ > 0) {
      --cutting_;
      return true;
    }
    if (windowPeriods_ == 0) return false;
    const bool deepNow = queuedUsec > 0 && static_cast<std::uint64_t>(queuedUsec) > limitUsec_;
    if (deepNow) {
      ++deep_;
      leastDeep_ = std::min(leastDeep_, static_cast<std::uint64_t>(queuedUsec));
    }
    if (++seen_ < windowPeriods_) return false;
    // Only whole periods past the limit, in all those readings and now, are spare: a queue that
    // reads a little past it is mostly the reading's jitter, and cutting it ran the output dry.
    const auto surplus =
        deep_ * 4 >= windowPeriods_ * 3 ? (leastDeep_ - limitUsec_) / periodUsec_ : 0;
    StartWindow();
    if (!deepNow || surplus == 0) return false;
    cutting_ =
        static_cast<unsigned>(std::min<std::uint64_t>(surplus, std::max(mostPeriods_, 1u))) - 1;
    return true;
  }

 private:
  void StartWindow() noexcept {
    seen_ = 0;
    deep_ = 0;
    leastDeep_ = std::numeric_limits<std::uint64_t>::max();
  }

  unsigned windowPeriods_ = 0;
  std::uint64_t periodUsec_ = 1;
  std::uint64_t limitUsec_ = 0;
  unsigned mostPeriods_ = 1;
  unsigned cutting_ = 0;  // periods still to drop of this cut
  unsigned seen_ = 0;
  unsigned deep_ = 0;
  std::uint64_t leastDeep_ = 0;
};

}  // namespace plugin
