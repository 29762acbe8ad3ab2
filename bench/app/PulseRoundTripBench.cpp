// Round trips on one PulseAudio server of the benchmark's own (tests/app/PulseServer.h), then on
// PipeWire's PulseAudio server on a graph of its own (tests/app/PipeWireServer.h; `make bench`
// installs it), in one run, at 64, 128, 256 and 1024 frames (48000 Hz): a click played into the
// rig's input comes out of the stream, and one recording of the sink's monitor holds both. Each
// row's label begins with its server ("pulseaudio" or "pipewire").
//
//   ours:      the program's PulseAudio adapter (app/audio/PulseAudioAdapter.cpp);
//   library:   the audio library's PulseAudio back end, which the program used before;
//   alsa_pulse: the audio library's ALSA back end on ALSA's "default" device, which the
//              PulseAudio plugin for ALSA takes to the same server: the comparison to beat.
//   round_trip_ms: the median click's; reported_ms: what the adapter reported meanwhile (0: it
//   does not say); ratio_to_alsa_pulse: round_trip_ms over the ALSA plugin's at that size.
//
// PulseDropouts: ours at 128 frames for 60 s with a 200 Hz tone through it; dropouts counts
// the places where the recorded output jumps or falls silent (none expected), input_dropouts
// the same on the tone as it went in (the rig's own), own_dropouts the output's that none of the
// input's explains, underflows and overflows the periods the adapter said ran dry or were
// dropped, latency_ms_at_end what the adapter reported at the end (an output that ran dry is
// deeper then). The ALSA plugin at 128 frames and ours at 1024 in the same run tell the
// server's own dropouts (on a machine too busy for it) from the stream's, and so does the
// machine's own lateness meanwhile: a thread at the adapter's real-time priority wakes every 128
// frames, wake_late_over_4 counts its wakeups more than 4 periods (10.7 ms) late and
// wake_worst_ms is the latest. A server or stream thread woken later than its queue runs dry,
// whatever the stream does.
//
// PulseLagOverTime: whether the round trip holds over a minute of playing (below).

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "app/audio/PulseAudioAdapter.h"
#include "app/audio/RtAudioAdapter.h"
#include "tests/app/JackServer.h"
#include "tests/app/PipeWireServer.h"
#include "tests/app/PulseRoundTrip.h"
#include "tests/app/PulseServer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/app/XrunCounter.h"
#include "tests/support/WaitFor.h"

namespace {

using namespace std::chrono_literals;
using plugin::test::PulseDeviceId;

constexpr unsigned kRate = 48000;

enum Path : int { kOurs, kLibrary, kAlsaPulse };
constexpr const char* kPathNames[] = {"ours", "library", "alsa_pulse"};
enum ServerKind : int { kPulseAudio, kPipeWire };
constexpr const char* kServerNames[] = {"pulseaudio", "pipewire"};

// One server of each kind for the whole run, so every path plays on the same one (a PulseAudio
// server is started again when it aborted by itself). Points the clients at it; false when it
// is not up.
bool UseServer(ServerKind kind) {
  static const bool noJack = (plugin::test::UseAbsentJackServer(), true);
  (void)noJack;
  if (kind == kPulseAudio) {
    static plugin::test::PulseServer server;
    server.RestartIfAborted();
    server.Use();
    return server.IsUp();
  }
  static plugin::test::PipeWireServer server;
  static const bool said =
      server.IsUp() ||
      (std::fprintf(stderr, "PipeWire did not start:\n%s\n", server.Log().c_str()), true);
  (void)said;
  server.Use();
  return server.IsUp();
}

// The round trips measured so far, by server and size, for the ratio to the ALSA plugin's.
std::map<std::tuple<int, int, unsigned>, double> gMeasuredMs;

struct Opened {
  std::unique_ptr<plugin::AudioAdapter> adapter;
  unsigned input = 0;
  unsigned output = 0;
};

// The path's adapter and the rig's devices as it lists them.
Opened Open(Path path) {
  Opened opened;
  switch (path) {
    case kOurs:
      opened.adapter = plugin::MakePulseAudioAdapter({});
      opened.input = PulseDeviceId(*opened.adapter, "GuitarIn", false);
      opened.output = PulseDeviceId(*opened.adapter, "AmpOut", true);
      break;
    case kLibrary:
      opened.adapter = plugin::MakeRtAudioAdapter(plugin::AudioApi::Pulse, {});
      opened.adapter->getDeviceIds();
      opened.input = opened.adapter->getDefaultInputDevice();
      opened.output = opened.adapter->getDefaultOutputDevice();
      break;
    case kAlsaPulse:
      opened.adapter = plugin::MakeRtAudioAdapter(plugin::AudioApi::Alsa, {});
      opened.input = PulseDeviceId(*opened.adapter, "default", false);
      opened.output = PulseDeviceId(*opened.adapter, "default", true);
      break;
  }
  return opened;
}

// A row's server, path and buffer size, from its arguments; the server is started and used. False
// (the row skipped) when the server did not start.
struct Row {
  ServerKind kind = kPulseAudio;
  Path path = kOurs;
  unsigned frames = 0;
};
bool StartRow(benchmark::State& state, Row& row) {
  row.kind = static_cast<ServerKind>(state.range(0));
  row.path = static_cast<Path>(state.range(1));
  row.frames = static_cast<unsigned>(state.range(2));
  state.SetLabel(std::string(kServerNames[row.kind]) + " " + kPathNames[row.path]);
  if (UseServer(row.kind)) return true;
  state.SkipWithError("the server did not start");
  return false;
}

void PulseRoundTrip(benchmark::State& state) {
  Row row;
  if (!StartRow(state, row)) return;
  const auto [kind, path, frames] = row;
  Opened opened = Open(path);
  std::optional<plugin::test::RoundTrip> trip;
  std::string why;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    trip = plugin::test::MeasurePulseRoundTrip(*opened.adapter, opened.input, opened.output, frames,
                                               why);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (!trip) {
    state.SkipWithError(why.c_str());
    return;
  }
  const double ms = 1000.0 * static_cast<double>(trip->lagFrames) / kRate;
  gMeasuredMs[{kind, path, frames}] = ms;
  state.counters["round_trip_ms"] = ms;
  state.counters["reported_ms"] = 1000.0 * trip->reportedFrames / kRate;
  state.counters["periods"] = static_cast<double>(trip->lagFrames) / frames;
  if (const auto alsa = gMeasuredMs.find({kind, kAlsaPulse, frames}); alsa != gMeasuredMs.end())
    state.counters["ratio_to_alsa_pulse"] = ms / alsa->second;
}

// The ALSA plugin first at each size, so the others have its figure to compare with.
void Sizes(benchmark::internal::Benchmark* bench) {
  for (long kind : {kPulseAudio, kPipeWire})
    for (long frames : {64, 128, 256, 1024})
      for (long path : {kAlsaPulse, kLibrary, kOurs}) bench->Args({kind, path, frames});
}
BENCHMARK(PulseRoundTrip)
    ->Apply(Sizes)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The places after the tone's start, in frames, where the recorded channel jumps by more than the
// tone's steepest step allows, or stays silent for a millisecond: each a dropout, which ends
// once the tone ran clean for 10 ms (so a gap's two edges are one dropout).
std::vector<std::size_t> Dropouts(const std::vector<float>& samples, unsigned channels,
                                  unsigned channel, float steepest) {
  const std::size_t frames = samples.size() / channels;
  std::size_t i = 0;
  while (i < frames && std::fabs(samples[i * channels + channel]) < 0.1f) ++i;
  // Past the stream's fade-in.
  i += kRate / 2;
  std::vector<std::size_t> starts;
  std::size_t silent = 0;
  std::size_t clean = kRate;
  for (; i < frames; ++i) {
    const float now = samples[i * channels + channel];
    const float before = samples[(i - 1) * channels + channel];
    silent = now == 0.0f ? silent + 1 : 0;
    const bool bad = std::fabs(now - before) > 3.0f * steepest || silent >= kRate / 1000;
    if (bad && clean >= kRate / 100) starts.push_back(i);
    clean = bad ? 0 : clean + 1;
  }
  return starts;
}

// The output's dropouts that no dropout of its input explains: one in the input shows in the
// output a round trip later, and one of the whole device shows in both at once. 150 ms covers
// the longest round trip measured; at a few input dropouts a second, an own dropout is taken
// for the input's now and then.
long OwnDropouts(const std::vector<std::size_t>& output, const std::vector<std::size_t>& input) {
  long own = 0;
  for (std::size_t at : output) {
    const bool explained = std::any_of(input.begin(), input.end(), [at](std::size_t in) {
      return in <= at + kRate / 200 && at <= in + kRate * 150 / 1000;
    });
    if (!explained) ++own;
  }
  return own;
}

// While it lives, a thread at the PulseAudio adapter's loop priority wakes every 128 frames and
// notes how late each wakeup came.
class WakeupProbe {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kPeriod = std::chrono::nanoseconds(1'000'000'000LL * 128 / kRate);

  WakeupProbe() : thread_([this] { Run(); }) {}
  ~WakeupProbe() { Stop(); }

  void Count(benchmark::State& state) {
    Stop();
    state.counters["wake_late_over_4"] = static_cast<double>(std::count_if(
        lateness_.begin(), lateness_.end(), [](auto late) { return late > kPeriod * 4; }));
    const auto worst = lateness_.empty() ? Clock::duration{}
                                         : *std::max_element(lateness_.begin(), lateness_.end());
    state.counters["wake_worst_ms"] = std::chrono::duration<double, std::milli>(worst).count();
  }

 private:
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  void Run() {
    sched_param param{};
    param.sched_priority = 4;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    lateness_.reserve(static_cast<std::size_t>(120s / kPeriod));
    for (auto next = Clock::now() + kPeriod; !stop_.load(); next += kPeriod) {
      std::this_thread::sleep_until(next);
      lateness_.push_back(Clock::now() - next);
    }
  }

  std::atomic<bool> stop_{false};
  std::vector<Clock::duration> lateness_;
  std::thread thread_;
};

// A duplex stream of the row's path and size on the rig's devices, copying its input to its
// output and counting the periods that ran dry or were dropped.
struct RigStream {
  explicit RigStream(const Row& row)
      : opened(Open(row.path)), counter(*opened.adapter), stream(processor) {
    request = plugin::test::DuplexRequest(0, row.frames);
    request.inputId = opened.input;
    request.outputId = opened.output;
  }
  // False, with the row skipped, when the stream did not open.
  bool Start(benchmark::State& state) {
    if (stream.Open(counter, request) == plugin::AudioErrorCode::NoError) return true;
    state.SkipWithError("the stream did not open");
    return false;
  }
  void CountXruns(benchmark::State& state) const {
    state.counters["underflows"] = static_cast<double>(counter.underflows.load());
    state.counters["overflows"] = static_cast<double>(counter.overflows.load());
  }

  Opened opened;
  plugin::test::XrunCounter counter;
  plugin::test::CopyProcessor processor;
  plugin::HostAudioStream stream;
  plugin::HostStreamRequest request;
};

void PulseDropouts(benchmark::State& state) {
  Row row;
  if (!StartRow(state, row)) return;
  constexpr unsigned kToneHz = 200;
  constexpr float kAmplitude = 0.5f;
  RigStream rig(row);
  std::vector<std::size_t> dropouts;
  std::vector<std::size_t> inputDropouts;
  unsigned latencyFrames = 0;
  WakeupProbe probe;
  for (auto _ : state) {
    if (!rig.Start(state)) return;
    plugin::test::PulsePlayer tone("amp_out", 4, 2, plugin::test::ToneCycle(kToneHz, kAmplitude));
    plugin::test::PulseRecording recording("amp_out.monitor", 4, 61s);
    const std::vector<float>& samples = recording.Wait();
    latencyFrames = rig.opened.adapter->getStreamLatency();
    rig.stream.Close();
    const float steepest = kAmplitude * static_cast<float>(2.0 * M_PI * kToneHz / kRate);
    dropouts = Dropouts(samples, 4, 0, steepest);
    inputDropouts = Dropouts(samples, 4, 2, steepest);
    state.SetIterationTime(60.0);
  }
  state.counters["dropouts"] = static_cast<double>(dropouts.size());
  state.counters["input_dropouts"] = static_cast<double>(inputDropouts.size());
  state.counters["own_dropouts"] = static_cast<double>(OwnDropouts(dropouts, inputDropouts));
  state.counters["latency_ms_at_end"] = 1000.0 * latencyFrames / kRate;
  probe.Count(state);
  rig.CountXruns(state);
  state.counters["blocks"] = static_cast<double>(rig.processor.blocks.load());
}
BENCHMARK(PulseDropouts)
    ->Args({kPulseAudio, kOurs, 128})
    ->Args({kPulseAudio, kAlsaPulse, 128})
    ->Args({kPulseAudio, kOurs, 1024})
    ->Args({kPipeWire, kOurs, 128})
    ->Args({kPipeWire, kAlsaPulse, 128})
    ->Args({kPipeWire, kOurs, 1024})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The median of these lags, in milliseconds.
double MedianMs(std::vector<std::size_t> lags) {
  if (lags.empty()) return 0.0;
  const auto middle = lags.begin() + static_cast<std::ptrdiff_t>(lags.size() / 2);
  std::nth_element(lags.begin(), middle, lags.end());
  return 1000.0 * static_cast<double>(*middle) / kRate;
}

// PulseLagOverTime: ours and the ALSA plugin at 128 frames for 60 s with a click every half
// second through it: whether the round trip holds over a minute. lag_ms_first and lag_ms_last
// are the medians of the first and last five seconds' clicks, lag_ms_most the longest;
// underflows and overflows as in PulseDropouts (an output that ran dry plays later from then
// on, until periods are dropped).
void PulseLagOverTime(benchmark::State& state) {
  Row row;
  if (!StartRow(state, row)) return;
  RigStream rig(row);
  std::vector<std::size_t> lags;
  for (auto _ : state) {
    if (!rig.Start(state)) return;
    plugin::test::PulsePlayer clicks("amp_out", 4, 2, plugin::test::ClickCycle(500ms));
    plugin::test::PulseRecording recording("amp_out.monitor", 4, 61s);
    lags = plugin::test::ClickLags(recording.Wait(), 4, 2, 0, kRate / 2);
    rig.stream.Close();
    state.SetIterationTime(60.0);
  }
  constexpr std::size_t kFiveSeconds = 10;
  if (lags.size() < 2 * kFiveSeconds) {
    state.SkipWithError("too few clicks came back");
    return;
  }
  const auto begin = lags.begin();
  const auto end = lags.end();
  state.counters["lag_ms_first"] = MedianMs({begin, begin + kFiveSeconds});
  state.counters["lag_ms_last"] = MedianMs({end - kFiveSeconds, end});
  state.counters["lag_ms_most"] =
      1000.0 * static_cast<double>(*std::max_element(begin, end)) / kRate;
  rig.CountXruns(state);
}
BENCHMARK(PulseLagOverTime)
    ->Args({kPulseAudio, kOurs, 128})
    ->Args({kPulseAudio, kAlsaPulse, 128})
    ->Args({kPipeWire, kOurs, 128})
    ->Args({kPipeWire, kAlsaPulse, 128})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
