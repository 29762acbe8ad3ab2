/*
 * Measures a round trip through a JACK graph by server frame time. The player writes a fixed
 * pattern at the position the frame time gives, and the recorder stores its inputs at their
 * distance from its first cycle. MeasureLags then finds how late each round of the pattern
 * arrived, and CommonLag reduces those lags to the most frequent one. Player and measurement share
 * LagPattern, so a change to the pattern changes both. The process callbacks run on JACK's thread,
 * and the recorder hands its progress to readers through atomics.
 */
#include "tests/app/ClockedClients.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <thread>

#include "tests/app/JackServer.h"

namespace plugin::test {
namespace {

constexpr unsigned kImpulseAt = 0;
constexpr unsigned kBurstAt = 4000;
constexpr unsigned kBurstFrames = 2000;
constexpr unsigned kRecordRate = 48000;

// On two cores shared with a build the server once did not answer a new client in time (the
// open failed, the server itself fine): the test's own clients try again before they give up.
jack_client_t* OpenTestClient(const char* name) {
  // JackNoStartServer makes an open fail when no server runs, instead of launching one. Three
  // failures cost about 1.5 seconds, as the pause follows the last one too.
  for (int attempt = 0; attempt < 3; ++attempt) {
    jack_status_t status{};
    if (jack_client_t* client = jack_client_open(name, JackNoStartServer, &status)) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return nullptr;
}

}  // namespace

// The burst covers frames 4000 to 5999 of 12000. The silence on both sides is longer than kMaxLag,
// so a search window for the impulse does not reach the burst.
const std::vector<float>& LagPattern() {
  static const std::vector<float> pattern = [] {
    std::vector<float> p(kPatternFrames, 0.0f);
    p[kImpulseAt] = 0.5f;
    uint32_t state = 12345;
    for (unsigned i = 0; i < kBurstFrames; ++i) {
      // Unsigned arithmetic wraps, and the fixed seed gives the same noise on each run. The upper
      // 24 bits fit a float exactly and are scaled to the range from -0.3 up to 0.3.
      state = state * 1664525u + 1013904223u;
      p[kBurstAt + i] = 0.3f * (static_cast<float>(state >> 8) / float(1u << 24) * 2.0f - 1.0f);
    }
    return p;
  }();
  return pattern;
}

// A failed open leaves client_ null, which IsOpen reports. The port and callback are set up before
// jack_activate because OnProcess may run from then on and uses out_.
ClockedPlayer::ClockedPlayer(const char* name) {
  LagPattern();  // made here, not in the process callback
  client_ = OpenTestClient(name);
  if (!client_) return;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client_, &ClockedPlayer::OnProcess, this);
  jack_activate(client_);
}

ClockedPlayer::~ClockedPlayer() {
  if (client_) CloseSettled(client_);
}

// JACK returns a null-terminated array that the caller frees with jack_free, or null when nothing
// matches, which counts as 0.
int ClockedPlayer::Ports(const std::string& pattern) const {
  int n = 0;
  if (const char** ports = jack_get_ports(client_, pattern.c_str(), nullptr, 0)) {
    while (ports[n]) ++n;
    jack_free(ports);
  }
  return n;
}

// JACK mixes all sources connected to an input, so the old connections go first; otherwise the
// pattern would be summed with them.
bool ClockedPlayer::FeedInto(const std::string& port) {
  jack_port_t* target = jack_port_by_name(client_, port.c_str());
  if (!target) return false;
  jack_port_disconnect(client_, target);
  return jack_connect(client_, jack_port_name(out_), port.c_str()) == 0;
}

// The position comes from the server's frame time and not from a counter of its own, so a missed
// cycle leaves a gap but does not shift what follows.
int ClockedPlayer::OnProcess(jack_nframes_t frames, void* self) {
  auto* me = static_cast<ClockedPlayer*>(self);
  const jack_nframes_t now = jack_last_frame_time(me->client_);
  const std::vector<float>& pattern = LagPattern();
  auto* out = static_cast<float*>(jack_port_get_buffer(me->out_, frames));
  for (jack_nframes_t i = 0; i < frames; ++i) out[i] = pattern[(now + i) % kPatternFrames];
  return 0;
}

ClockedRecorder::ClockedRecorder(const char* name, int channels, unsigned seconds) {
  client_ = OpenTestClient(name);
  if (!client_) return;
  for (int c = 0; c < channels; ++c) {
    const std::string port = "in " + std::to_string(c);
    ports_.push_back(
        jack_port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    // All channels get their buffers before activation; OnProcess indexes recorded_ by port and
    // must not see the vector grow.
    recorded_.emplace_back(std::size_t{kRecordRate} * seconds, 0.0f);
  }
  jack_set_process_callback(client_, &ClockedRecorder::OnProcess, this);
  jack_activate(client_);
}

ClockedRecorder::~ClockedRecorder() {
  if (client_) CloseSettled(client_);
}

// The channel must be below the count given to the constructor; it is not checked here.
bool ClockedRecorder::RecordFrom(const std::string& port, int channel) {
  return jack_connect(client_, port.c_str(), jack_port_name(ports_[std::size_t(channel)])) == 0;
}

std::optional<std::size_t> ClockedRecorder::FirstSound() const {
  const std::size_t frames = FramesRecorded();
  for (std::size_t i = 0; i < frames; ++i)
    if (std::fabs(recorded_[0][i]) > 0.01f) return i;
  return std::nullopt;
}

int ClockedRecorder::OnProcess(jack_nframes_t frames, void* self) {
  auto* me = static_cast<ClockedRecorder*>(self);
  const jack_nframes_t now = jack_last_frame_time(me->client_);
  // started_ is touched only by the process callback, so it needs no atomic. first_ is stored
  // before written_ first becomes nonzero.
  if (!me->started_) {
    me->first_.store(now, std::memory_order_release);
    me->started_ = true;
  }
  // The cast keeps the difference in 32 bits, so it stays right when the frame time wraps. With a
  // first frame of 5000, a cycle at 5256 lands at index 256; skipped cycles stay zero.
  const std::size_t at = static_cast<jack_nframes_t>(now - me->first_.load());
  const std::size_t size = me->recorded_.empty() ? 0 : me->recorded_[0].size();
  if (at >= size) return 0;
  const std::size_t n = std::min<std::size_t>(frames, size - at);
  for (std::size_t c = 0; c < me->ports_.size(); ++c) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(me->ports_[c], frames));
    std::copy(in, in + n, me->recorded_[c].begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Published after the copy: a reader that acquires this count also sees the samples below it.
  me->written_.store(at + n, std::memory_order_release);
  return 0;
}

// `to` must not exceed the recording's size. A round counts only if kMaxLag frames follow it,
// which keeps the shifted reads inside the range.
Lags MeasureLags(const std::vector<float>& recorded, jack_nframes_t first, std::size_t from,
                 std::size_t to) {
  const std::vector<float>& pattern = LagPattern();
  Lags lags;
  // The recording's index of the first round's start at or after `from`.
  const std::size_t phase = (first + from) % kPatternFrames;
  // With first 5000 and from 0, phase is 5000 and the first whole round starts at index 7000.
  for (std::size_t round = from + (phase ? kPatternFrames - phase : 0);
       round + kPatternFrames + kMaxLag <= to; round += kPatternFrames) {
    std::size_t loudest = 0;
    for (std::size_t d = 0; d < kMaxLag; ++d)
      if (std::fabs(recorded[round + kImpulseAt + d]) >
          std::fabs(recorded[round + kImpulseAt + loudest]))
        loudest = d;
    // A window of silence (a cycle the server skipped or a client missed) holds no impulse: it
    // is no lag of 0.
    const bool found = std::fabs(recorded[round + kImpulseAt + loudest]) >= pattern[kImpulseAt] / 2;
    lags.impulse.push_back(found ? static_cast<int>(loudest) : kMissing);

    // Correlates the burst with the recording at each shift; the best match has the largest sum.
    // Only a positive sum counts, so silence leaves -1, the value of kMissing.
    double best = 0.0;
    int bestLag = -1;
    for (std::size_t d = 0; d < kMaxLag; ++d) {
      double sum = 0.0;
      for (std::size_t i = kBurstAt; i < kBurstAt + kBurstFrames; ++i)
        sum += double{recorded[round + i + d]} * pattern[i];
      if (sum > best) {
        best = sum;
        bestLag = static_cast<int>(d);
      }
    }
    lags.burst.push_back(bestLag);
  }
  return lags;
}

std::pair<int, std::size_t> CommonLag(const std::vector<int>& lags) {
  std::map<int, std::size_t> counts;
  for (int lag : lags)
    if (lag != kMissing) ++counts[lag];
  std::pair<int, std::size_t> common{-1, 0};
  // The map runs in ascending order and the comparison is strict, so a tie goes to the smaller
  // lag: 64, 64, 128, 128 gives 64 with a count of 2.
  for (const auto& [lag, count] : counts)
    if (count > common.second) common = {lag, count};
  return common;
}

std::string Listed(const std::vector<int>& lags) {
  std::string text;
  for (int lag : lags) {
    text += ' ';
    text += lag == kMissing ? std::string("missing") : std::to_string(lag);
  }
  return text;
}

}  // namespace plugin::test
