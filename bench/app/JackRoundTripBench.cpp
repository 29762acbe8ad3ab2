// The JACK adapter on a dummy JACK server (48000 Hz, 64 and 256 frames), beside a bare JACK
// client that copies its input to its two outputs. One player feeds both and one recorder
// records both on the server's clock (tests/app/ClockedClients.h), so both are measured in
// the same cycles.
//
//   lag_periods: the round trip through a host stream on the adapter with a pass-through
//     processor, in periods (0: a sample leaves in the cycle it came in); bare_lag_periods:
//     the bare client's, measured the same way (0).
//   ratio: the adapter's process callback (reading the ports, the host's stream with the
//     pass-through, writing the ports) over the bare client's, mean time per cycle; both
//     timed by the same wrapper around JACK's process callbacks. baselineNs: the bare
//     client's mean per cycle. The goal is a few times the bare copy, far below a period.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "app/audio/HostAudioStream.h"
#include "app/audio/JackAudioAdapter.h"
#include "bench/app/SystemStream.h"
#include "tests/app/ClockedClients.h"
#include "tests/app/JackServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every process callback registered in this program, timed.
struct TimedCallback {
  JackProcessCallback callback = nullptr;
  void* arg = nullptr;
  char client[64] = {};
  std::atomic<long long> ns{0};
  std::atomic<long long> cycles{0};
};
std::array<TimedCallback, 16> gTimed;
std::atomic<std::size_t> gRegistered{0};

int TimedProcess(jack_nframes_t frames, void* slot) {
  auto* timed = static_cast<TimedCallback*>(slot);
  const auto start = Clock::now();
  const int result = timed->callback(frames, timed->arg);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
  timed->ns.fetch_add(ns.count(), std::memory_order_relaxed);
  timed->cycles.fetch_add(1, std::memory_order_relaxed);
  return result;
}

// The most recent registration of that client's name.
TimedCallback* TimedFor(const std::string& client) {
  TimedCallback* found = nullptr;
  for (std::size_t i = 0; i < std::min(gRegistered.load(), gTimed.size()); ++i)
    if (client == gTimed[i].client) found = &gTimed[i];
  return found;
}

}  // namespace

// In front of libjack's: the adapter in this program registers through it too.
extern "C" int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback,
                                         void* arg) {
  using Real = int (*)(jack_client_t*, JackProcessCallback, void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
  const std::size_t slot = gRegistered.fetch_add(1);
  if (slot >= gTimed.size()) return real(client, callback, arg);
  TimedCallback& timed = gTimed[slot];
  timed.callback = callback;
  timed.arg = arg;
  std::strncpy(timed.client, jack_get_client_name(client), sizeof timed.client - 1);
  return real(client, &TimedProcess, &timed);
}

namespace {

// The least a JACK client does to pass one input to two outputs.
class BareClient {
 public:
  BareClient() {
    jack_status_t status{};
    client_ = jack_client_open("bench-bare", JackNoStartServer, &status);
    if (!client_) return;
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    out_[0] = jack_port_register(client_, "out 0", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    out_[1] = jack_port_register(client_, "out 1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &BareClient::OnProcess, this);
    jack_activate(client_);
  }
  ~BareClient() {
    if (client_) jack_client_close(client_);
  }
  BareClient(const BareClient&) = delete;
  BareClient& operator=(const BareClient&) = delete;
  bool IsOpen() const { return client_ != nullptr; }

 private:
  static int OnProcess(jack_nframes_t frames, void* self) {
    auto* me = static_cast<BareClient*>(self);
    const void* in = jack_port_get_buffer(me->in_, frames);
    for (jack_port_t* out : me->out_)
      std::memcpy(jack_port_get_buffer(out, frames), in, sizeof(float) * frames);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_ = nullptr;
  std::array<jack_port_t*, 2> out_{};
};

constexpr unsigned kRate = 48000;
constexpr unsigned kRecordSeconds = 30;

void JackRoundTrip(benchmark::State& state) {
  const auto period = static_cast<unsigned>(state.range(0));
  plugin::test::JackServer server(period, kRate, true);
  if (!server.IsUp()) {
    state.SkipWithError("no dummy JACK server");
    return;
  }
  auto adapter = plugin::MakeJackAudioAdapter({});
  plugin::HostStreamRequest request = bench::SystemStreamRequest(*adapter, period);
  request.streamName = "bench-stream";
  bench::PassThrough processor;
  plugin::HostAudioStream stream(processor);
  BareClient bare;
  plugin::test::ClockedPlayer player("bench-play");
  plugin::test::ClockedRecorder recorder("bench-record", 2, kRecordSeconds);
  if (!request.outputId || stream.Open(*adapter, request) != plugin::AudioErrorCode::NoError ||
      !bare.IsOpen() || !player.IsOpen() || !recorder.IsOpen() ||
      !player.FeedInto("bench-stream:inport 0") || !player.FeedInto("bench-bare:in") ||
      !recorder.RecordFrom("bench-stream:outport 0", 0) ||
      !recorder.RecordFrom("bench-bare:out 0", 1)) {
    state.SkipWithError("the stream or the clients did not start");
    return;
  }
  TimedCallback* streamTimed = TimedFor("bench-stream");
  TimedCallback* bareTimed = TimedFor("bench-bare");
  if (!streamTimed || !bareTimed) {
    state.SkipWithError("a process callback was not seen");
    return;
  }

  // Past the connections and the stream's fade-in.
  const auto end = Clock::now() + 10s;
  std::optional<std::size_t> sound;
  while (!(sound = recorder.FirstSound()) && Clock::now() < end)
    std::this_thread::sleep_for(20ms);
  if (!sound) {
    state.SkipWithError("the stream stayed silent");
    return;
  }
  const std::size_t from = *sound + kRate / 2;

  long long streamNs = 0, streamCycles = 0, bareNs = 0, bareCycles = 0;
  for (auto _ : state) {
    const long long sNs = streamTimed->ns.load(), sCycles = streamTimed->cycles.load();
    const long long bNs = bareTimed->ns.load(), bCycles = bareTimed->cycles.load();
    std::this_thread::sleep_for(500ms);
    streamNs += streamTimed->ns.load() - sNs;
    streamCycles += streamTimed->cycles.load() - sCycles;
    bareNs += bareTimed->ns.load() - bNs;
    bareCycles += bareTimed->cycles.load() - bCycles;
    state.SetIterationTime(0.5);
  }
  const std::size_t to = from + 2 * kRate;
  while (recorder.FramesRecorded() < to && Clock::now() < end + 10s)
    std::this_thread::sleep_for(20ms);
  stream.Close();
  if (recorder.FramesRecorded() < to || !streamCycles || !bareCycles) {
    state.SkipWithError("too little was recorded");
    return;
  }
  const auto lagOf = [&](int channel) {
    const plugin::test::Lags lags =
        plugin::test::MeasureLags(recorder.Recorded(channel), recorder.FirstFrame(), from, to);
    return double(plugin::test::CommonLag(lags.impulse).first) / period;
  };
  state.counters["lag_periods"] = lagOf(0);
  state.counters["bare_lag_periods"] = lagOf(1);
  const double streamMean = double(streamNs) / double(streamCycles);
  const double bareMean = double(bareNs) / double(bareCycles);
  state.counters["ratio"] = streamMean / bareMean;
  state.counters["baselineNs"] = bareMean;
}

BENCHMARK(JackRoundTrip)->Arg(64)->Arg(256)->UseManualTime()->Iterations(6)->Unit(
    benchmark::kMillisecond);

}  // namespace
