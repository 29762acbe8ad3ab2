// The PulseAudio adapter, and the host on it, over a PulseAudio server of the test's own
// (tests/app/PulseServer.h): a click played into the sink's aux0 channel is the stream's
// input, the stream copies it to the front-left channel, and one recording of the sink's monitor
// holds both.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "app/HostAdapters.h"
#include "app/audio/HostAudioStream.h"
#include "app/PluginAPPHost.h"
#include "app/audio/PulseAudioAdapter.h"
#include "tests/app/AudioErrorLog.h"
#include "tests/app/JackServer.h"
#include "tests/app/PulseRoundTrip.h"
#include "tests/app/PulseServer.h"
#include "tests/app/StreamLossChecks.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/SystemHostTest.h"
#include "tests/app/TestProcessors.h"
#include "tests/app/XrunCounter.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WaitFor.h"
#include "windowing/system/winlayer_ini.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

constexpr unsigned kRate = 48000;
constexpr const char* kSecondAmp =
    "module-null-sink sink_name=amp_out2 format=float32le rate=48000 "
    "sink_properties=device.description=AmpOut";

long SinkIndex(const PulseServer& server, const std::string& sink) {
  return SinkIndexIn(server.Pactl({"list", "short", "sinks"}), sink);
}
std::vector<long> PlayingSinks(const PulseServer& server) {
  return PlayingSinksIn(server.Pactl({"list", "short", "sink-inputs"}));
}

// Copies like CopyProcessor, and stalls the audio thread once for kStall when asked to.
class StallingProcessor final : public CopyProcessor {
 public:
  static constexpr auto kStall = std::chrono::milliseconds(16);
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    if (stallNext.load()) {
      std::this_thread::sleep_for(kStall);
      stallNext.store(false);
    }
    CopyProcessor::ProcessSlice(inputs, outputs, nFrames);
  }
  std::atomic<bool> stallNext{false};
};

// A duplex stream from the rig's input to its output.
HostStreamRequest RigRequest(AudioAdapter& adapter, unsigned frames) {
  HostStreamRequest request = DuplexRequest(0, frames);
  request.inputId = PulseDeviceId(adapter, "GuitarIn", false);
  request.outputId = PulseDeviceId(adapter, "AmpOut", true);
  return request;
}

double Ms(std::size_t frames) {
  return 1000.0 * static_cast<double>(frames) / kRate;
}

// The stream asks the server for buffers of its own size: the round trip grows with it, and at a
// small size it is short enough to play through (the server's default buffer held 120 ms).
TEST(PulseAudio, theRoundTripFollowsTheBufferSize) {
  UseAbsentJackServer();
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  std::vector<std::pair<unsigned, RoundTrip>> measured;
  const auto measure = [](unsigned frames, std::string& why) {
    auto adapter = MakePulseAudioAdapter({});
    return MeasurePulseRoundTrip(*adapter, PulseDeviceId(*adapter, "GuitarIn", false),
                                 PulseDeviceId(*adapter, "AmpOut", true), frames, why);
  };
  for (unsigned frames : {128u, 2048u}) {
    std::string why;
    auto trip = measure(frames, why);
    // Measured again once on a server that aborted by itself.
    if (!trip && server.RestartIfAborted()) trip = measure(frames, why);
    ASSERT_TRUE(trip) << frames << " frames: " << why << server.Log();
    measured.emplace_back(frames, *trip);
  }
  for (const auto& [frames, trip] : measured) {
    RecordProperty("round_trip_ms_" + std::to_string(frames), std::to_string(Ms(trip.lagFrames)));
    RecordProperty("reported_ms_" + std::to_string(frames),
                   std::to_string(Ms(trip.reportedFrames)));
    SCOPED_TRACE(std::to_string(frames) + " frames: " + std::to_string(Ms(trip.lagFrames)) +
                 " ms round trip, " + std::to_string(Ms(trip.reportedFrames)) + " ms reported");
    // Generous for a loaded machine: a few periods of buffers, and room for the server's
    // scheduling on top.
    EXPECT_LE(trip.lagFrames, 8u * frames + kRate * 40 / 1000);
    EXPECT_GT(trip.reportedFrames, 0u) << "the server's latency is reported";
  }
  EXPECT_LT(Ms(measured[0].second.lagFrames), 60.0) << "playable at 128 frames";
  // Half a large period apart at least. A loaded machine may leave the small buffer's queue
  // tens of milliseconds deep (33 ms was seen), near what 1024 frames hold, so the large size
  // is one that no playable small one comes near.
  EXPECT_GT(measured[1].second.lagFrames, measured[0].second.lagFrames + 1024)
      << "a larger buffer is a longer round trip";
}

// Two interfaces of one kind: both are offered, apart, and each one chosen is the one that plays.
TEST(PulseAudio, devicesOfOneDescriptionAreListedApartAndEachOpensItself) {
  UseAbsentJackServer();
  PulseServer server({kSecondAmp});
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ErrorLog errors;
  auto adapter = MakePulseAudioAdapter(errors.Callback());
  const unsigned first = PulseDeviceId(*adapter, "AmpOut", true);
  const unsigned second = PulseDeviceId(*adapter, "AmpOut (2)", true);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(adapter->getDeviceInfo(first).systemName, "amp_out");
  EXPECT_EQ(adapter->getDeviceInfo(second).systemName, "amp_out2");
  const unsigned input = PulseDeviceId(*adapter, "GuitarIn", false);
  EXPECT_EQ(adapter->getDeviceInfo(input).systemName, "guitar_in");
  EXPECT_EQ(PulseDeviceId(*adapter, "Monitor of AmpOut", false), 0u)
      << "a sink's monitor is no input";

  for (const auto& [id, sink] : {std::pair{first, "amp_out"}, std::pair{second, "amp_out2"}}) {
    SCOPED_TRACE(sink);
    CopyProcessor processor;
    HostAudioStream stream(processor);
    HostStreamRequest request = DuplexRequest(0, 256);
    request.inputId = input;
    request.outputId = id;
    ASSERT_EQ(stream.Open(*adapter, request), AudioErrorCode::NoError) << adapter->getErrorText();
    ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= 10; }));
    EXPECT_EQ(PlayingSinks(server), std::vector<long>{SinkIndex(server, sink)});
    stream.Close();
  }
}

// What the dialog says right after an Apply: the latency the stream is set up to have, not that
// of a queue the input has not filled yet.
TEST(PulseAudio, theLatencyReportedAtTheStartCountsTheQueueTheOutputWillHold) {
  UseAbsentJackServer();
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  auto adapter = MakePulseAudioAdapter({});
  CopyProcessor processor;
  HostAudioStream stream(processor);
  constexpr unsigned kFrames = 512;
  const HostStreamRequest request = RigRequest(*adapter, kFrames);
  ASSERT_EQ(stream.Open(*adapter, request), AudioErrorCode::NoError) << adapter->getErrorText();
  // The output's three periods at the least (it was the few frames that had arrived).
  EXPECT_GE(adapter->getStreamLatency(), 3 * kFrames);
  stream.Close();
}

// A machine slower to wake than the buffers allow: the output that ran dry starts again deeper,
// so the same stall, again and again, soon no longer empties it.
TEST(PulseAudioStall, anOutputThatRanDryStartsAgainDeeperSoTheSameStallSoonDoesNotEmptyIt) {
  UseAbsentJackServer();
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  auto adapter = MakePulseAudioAdapter({});
  XrunCounter counter(*adapter);
  StallingProcessor processor;
  HostAudioStream stream(processor);
  constexpr unsigned kFrames = 128;
  const HostStreamRequest request = RigRequest(*adapter, kFrames);
  ASSERT_EQ(stream.Open(counter, request), AudioErrorCode::NoError) << adapter->getErrorText();
  std::vector<long> dryAfterStall;
  // The first stalls may find the queue the start left deep, for seconds on a slow machine,
  // until the trim takes it back to its limit: the count runs from the first stall that
  // empties it through twenty more.
  std::size_t first = 0;
  for (int stall = 0; stall < 60 && (first == 0 || dryAfterStall.size() - first < 20); ++stall) {
    std::this_thread::sleep_for(300ms);
    const long before = counter.underflows.load();
    processor.stallNext.store(true);
    ASSERT_TRUE(WaitFor([&] { return !processor.stallNext.load(); })) << "the stream stopped";
    std::this_thread::sleep_for(100ms);
    dryAfterStall.push_back(counter.underflows.load() - before);
    if (first == 0 && dryAfterStall.back() > 0) first = dryAfterStall.size();
  }
  stream.Close();
  std::string counts;
  for (long after : dryAfterStall) counts += std::to_string(after) + " ";
  SCOPED_TRACE("underflows after each stall: " + counts);
  ASSERT_GT(first, 0u) << "the stall is longer than the output's queue";
  const long dry = std::accumulate(dryAfterStall.begin() + static_cast<long>(first) - 1,
                                   dryAfterStall.end(), 0L);
  // A period deeper each time, four times at most, and a few stalls that a busy machine made
  // longer (its server's own threads woken late: 7 in a run on two cores beside eight busy
  // processes). Without the growth, 14 of the 20 on an idle machine.
  EXPECT_LE(dry, 8) << "the output ran dry again and again";
}

// The server's end while a stream plays: said once, the stream reads as closed, and nothing of
// the adapter keeps a core busy.
TEST(PulseAudio, aServerKilledMidStreamIsReportedOnceAndLeavesTheProcessIdle) {
  UseAbsentJackServer();
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ErrorLog errors;
  auto adapter = MakePulseAudioAdapter(errors.Callback());
  CopyProcessor processor;
  HostAudioStream stream(processor);
  const HostStreamRequest request = RigRequest(*adapter, 128);
  ASSERT_EQ(stream.Open(*adapter, request), AudioErrorCode::NoError) << adapter->getErrorText();
  ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= 20; }));

  server.Kill();
  ExpectStreamLostOnce(*adapter, stream, errors);
  // Listed from a thread of their own: a slow machine's listing may show the devices a moment
  // longer.
  EXPECT_TRUE(WaitFor([&] { return adapter->getDeviceIds().empty(); }));
}

class PulseHostTest : public SystemHostTest {
 protected:
  PulseHostTest() { UseAbsentJackServer(); }
};

const PluginAPPHost::AudioDeviceState* Listed(
    const std::vector<PluginAPPHost::AudioDeviceState>& devices, const std::string& name) {
  for (const auto& device : devices)
    if (device.name == name) return &device;
  return nullptr;
}

// The first start plays into the server's default, and what the dialog and the file name is the
// device that plays; another chosen by its own name plays next.
TEST_F(PulseHostTest, theDefaultPlaysAndTheDeviceChosenIsTheOneThatPlays) {
  PulseServer server({kSecondAmp});
  ASSERT_TRUE(server.IsUp()) << server.Log();
  server.Pactl({"set-default-sink", "amp_out2"});
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  EXPECT_EQ(Value("audio", "outdev"), "amp_out2");
  EXPECT_EQ(Value("audio", "indev"), "guitar_in");
  ASSERT_TRUE(WaitFor([&] { return !PlayingSinks(server).empty(); }));
  EXPECT_EQ(PlayingSinks(server), std::vector<long>{SinkIndex(server, "amp_out2")});

  PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_EQ(state.driver, "PulseAudio");
  EXPECT_TRUE(state.note.empty()) << state.note;
  EXPECT_GT(state.latencyFrames, 0u);
  const auto* second = Listed(state.outputs, "amp_out2");
  const auto* first = Listed(state.outputs, "amp_out");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->label, "AmpOut");
  EXPECT_EQ(second->label, "AmpOut (2)");
  EXPECT_EQ(state.settings.audioOutputDevice, "amp_out2");

  PluginAPPHost::AppState wanted = state.settings;
  wanted.audioOutputDevice = "amp_out";
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(wanted, error)) << error;
  EXPECT_EQ(Value("audio", "outdev"), "amp_out");
  ASSERT_TRUE(WaitFor(
      [&] { return PlayingSinks(server) == std::vector<long>{SinkIndex(server, "amp_out")}; }));
  EXPECT_EQ(host.GetAudioSettingsState().settings.audioOutputDevice, "amp_out");
}

// Settings saved when devices were stored under their description still find them; the dialog
// shows those devices, by the names the next Apply stores without stopping the stream.
TEST_F(PulseHostTest, aDescriptionSavedBeforeFindsItsDevice) {
  PulseServer server({kSecondAmp});
  ASSERT_TRUE(server.IsUp()) << server.Log();
  server.Pactl({"set-default-sink", "amp_out2"});
  testsupport::WriteFile(Ini(), "[audio]\nindev=GuitarIn\noutdev=AmpOut\nsr=48000\nbuffer=256\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  ASSERT_TRUE(WaitFor([&] { return !PlayingSinks(server).empty(); }));
  EXPECT_EQ(PlayingSinks(server), std::vector<long>{SinkIndex(server, "amp_out")});

  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_EQ(state.settings.audioInputDevice, "guitar_in");
  EXPECT_EQ(state.settings.audioOutputDevice, "amp_out");
  const auto* output = Listed(state.outputs, "amp_out");
  ASSERT_TRUE(output) << "the device shown is one listed, not one \"not present\"";
  EXPECT_EQ(output->channels, 4u);
  const std::string streams = server.Pactl({"list", "short", "sink-inputs"});
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(state.settings, error)) << error;
  EXPECT_EQ(Value("audio", "indev"), "guitar_in");
  EXPECT_EQ(Value("audio", "outdev"), "amp_out");
  EXPECT_EQ(server.Pactl({"list", "short", "sink-inputs"}), streams) << "the stream played on";
}

// A server with an output and no input: nothing plays through a plug-in that takes one, and that
// is said at the start and by Apply, rather than a device "no longer available".
TEST_F(PulseHostTest, aServerWithoutAnInputSaysWhyNothingPlays) {
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  server.Pactl({"unload-module", "module-remap-source"});
  ASSERT_EQ(server.Pactl({"list", "short", "sources"}).find("guitar_in"), std::string::npos);
  PluginAPPHost& host = Start();
  EXPECT_FALSE(audioResult);
  const std::string said = "No input device was found on PulseAudio: nothing plays without one.";
  EXPECT_EQ(host.StopReason(), said);
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_EQ(state.note, said);
  std::string error;
  EXPECT_FALSE(host.ApplyAudioSettingsState(state.settings, error));
  EXPECT_EQ(error, said);
}

// A server that hangs (stopped: it still accepts connections, and answers nothing) holds the main
// thread no longer than a moment: while a stream plays on it (opening the settings lists on a
// connection apart from the stream's), and while the host waits for a server to come back. Once
// it answers again the stream plays again by itself.
TEST_F(PulseHostTest, aServerThatHangsNeverHoldsTheMainThread) {
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  // What the window's timer and the dialog run, a few times over the lister's own connection's
  // time and its listing's.
  const auto longestMs = [&] {
    double longest = 0;
    for (int round = 0; round < 8; ++round) {
      for (int call = 0; call < 3; ++call) {
        const auto start = std::chrono::steady_clock::now();
        if (call == 0) host.WatchStream();
        if (call == 1) host.GetAudioSettingsState();
        std::string error;
        if (call == 2) host.ApplyAudioSettingsState(host.GetSettings(), error);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
      }
      std::this_thread::sleep_for(700ms);
    }
    return longest;
  };

  server.Pause();
  const double playing = longestMs();
  const PluginAPPHost::AudioSettingsState hung = host.GetAudioSettingsState();
  server.Resume();
  EXPECT_TRUE(hung.running);
  EXPECT_TRUE(Listed(hung.outputs, "amp_out")) << "the devices it plays on are still shown";
  EXPECT_TRUE(hung.note.empty()) << hung.note;
  RecordProperty("longest_call_ms_playing", std::to_string(playing));
  // Ten times the wait the window allows itself, for a loaded machine; a call that waited on the
  // server took two seconds or more.
  EXPECT_LT(playing, 1000.0) << "while a stream plays on a server that hangs";

  server.Kill();
  ASSERT_TRUE(WatchUntil(host, [&] { return !host.StopReason().empty(); }, 60s, 200ms));
  ASSERT_TRUE(server.Start()) << server.Log();
  server.Pause();
  const double stopped = longestMs();
  server.Resume();
  RecordProperty("longest_call_ms_stopped", std::to_string(stopped));
  EXPECT_LT(stopped, 1000.0) << "while the host waits for a server that hangs";
  EXPECT_TRUE(WatchUntil(host, [&] { return host.IsPlaying(); }, 60s, 200ms))
      << "plays once the server answers";
}

// A PulseAudio server that is named but gone is said, and so is finding no device at all.
TEST_F(PulseHostTest, aSilentServerAndNoDeviceAtAllAreSaid) {
  testsupport::TempFolder gone;
  const std::string address = "unix:" + (gone.path() / "native").string();
  ::setenv("PULSE_SERVER", address.c_str(), 1);
  ErrorLog errors;
  auto adapter = SystemHostAdapters().makeAudio(AudioApi::Default, errors.Callback());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->getApiDisplayName(), "ALSA");
  const std::string said = adapter->getFallbackText();
  EXPECT_NE(said.find(address), std::string::npos) << said;
  EXPECT_NE(said.find("does not answer"), std::string::npos) << said;
  EXPECT_EQ(errors.Last(AudioErrorCode::Warning), said);
  adapter.reset();

  testsupport::WriteFile(Ini(), "[audio]\nindev=GuitarIn\noutdev=AmpOut\n");
  PluginAPPHost& host = Start();
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_EQ(state.driver, "ALSA");
  EXPECT_NE(state.note.find(said), std::string::npos) << state.note;
  if (state.inputs.empty() && state.outputs.empty()) {
    EXPECT_EQ(state.note, "No audio device was found on ALSA. " + said);
    std::string error;
    EXPECT_FALSE(host.ApplyAudioSettingsState(state.settings, error));
    EXPECT_EQ(error, state.note);
  }
}

}  // namespace
}  // namespace plugin::test
