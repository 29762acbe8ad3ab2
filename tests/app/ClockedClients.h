#pragma once
// JACK clients of the tests' own on the server's clock, for measuring a round trip: a player
// that plays a fixed pattern at server frame t as pattern[t % kPatternFrames], and a recorder
// that keeps its inputs by server frame. Clients in one cycle see one frame time, so a sample
// recorded at the frame it was played at took no period. Tests and benchmarks share them.

#include <jack/jack.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/JackServer.h"

namespace plugin::test {

// A quarter of a second at 48 kHz: no multiple of the periods, so the impulse lands at a
// different place in the period each time round.
inline constexpr unsigned kPatternFrames = 12000;
// Lags looked for, in frames: more than two of the largest periods tested.
inline constexpr unsigned kMaxLag = 1024;

// An impulse, silence, a noise burst, silence.
const std::vector<float>& LagPattern();

class ClockedPlayer {
 public:
  explicit ClockedPlayer(const char* name);
  ~ClockedPlayer();
  ClockedPlayer(const ClockedPlayer&) = delete;
  ClockedPlayer& operator=(const ClockedPlayer&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  // The number of ports whose names match the pattern on the server.
  int Ports(const std::string& pattern) const;
  // Replaces whatever feeds that port with the pattern.
  bool FeedInto(const std::string& port);
  // The latency range a port tells ({0, 0} when there is none), read through this client:
  // probes opened and closed beside a running graph disturb the server more.
  JackLatency LatencyOf(const std::string& port, bool capture) const {
    return PortLatency(client_, port, capture);
  }

 private:
  static int OnProcess(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
};

class ClockedRecorder {
 public:
  // Records `channels` inputs named "in 0", "in 1"... for at most `seconds` at 48 kHz, into
  // buffers sized up front (the process callback allocates nothing).
  ClockedRecorder(const char* name, int channels, unsigned seconds);
  ~ClockedRecorder();
  ClockedRecorder(const ClockedRecorder&) = delete;
  ClockedRecorder& operator=(const ClockedRecorder&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  bool RecordFrom(const std::string& port, int channel);

  // Frames recorded from the first cycle on, and the server frame of the first.
  std::size_t FramesRecorded() const { return written_.load(std::memory_order_acquire); }
  jack_nframes_t FirstFrame() const { return first_.load(std::memory_order_acquire); }
  const std::vector<float>& Recorded(int channel) const { return recorded_[channel]; }
  // The first index where channel 0 is not silent, once recorded.
  std::optional<std::size_t> FirstSound() const;

 private:
  static int OnProcess(jack_nframes_t frames, void* self);

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> ports_;
  std::vector<std::vector<float>> recorded_;
  std::atomic<std::size_t> written_{0};
  std::atomic<jack_nframes_t> first_{0};
  bool started_ = false;
};

// The lags in frames of each impulse and each noise burst over the whole rounds of the
// pattern in [from, to) of a recording whose index 0 is server frame `first`; kMissing for a
// round whose impulse is not there at all.
inline constexpr int kMissing = -1;
struct Lags {
  std::vector<int> impulse;
  std::vector<int> burst;
};
Lags MeasureLags(const std::vector<float>& recorded, jack_nframes_t first, std::size_t from,
                 std::size_t to);

// The lag most rounds show, with how many do (an xrun may spoil a round, or lose its impulse);
// -1 for none.
std::pair<int, std::size_t> CommonLag(const std::vector<int>& lags);
std::string Listed(const std::vector<int>& lags);

}  // namespace plugin::test
