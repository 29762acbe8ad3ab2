// The PulseAudio adapter on PipeWire's PulseAudio server, over a graph of the test's own
// (tests/app/PipeWireServer.h), where its stream plays on the graph itself: the same loop rig as
// on PulseAudio, a click into the sink's top channel is the stream's input and comes out on its
// front-left channel.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "app/audio/PulseAudioAdapter.h"
#include "tests/app/AudioErrorLog.h"
#include "tests/app/JackServer.h"
#include "tests/app/PipeWireServer.h"
#include "tests/app/PulseRoundTrip.h"
#include "tests/app/PulseServer.h"
#include "tests/app/StreamLossChecks.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WaitFor.h"

namespace plugin::test::graph {
namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;

constexpr unsigned kRate = 48000;

double Ms(std::size_t frames) {
  return 1000.0 * static_cast<double>(frames) / kRate;
}

class PipeWireGraph : public ::testing::Test {
 protected:
  PipeWireGraph() { UseAbsentJackServer(); }
  void SetUp() override { ASSERT_TRUE(server.IsUp()) << server.Log(); }
  PipeWireServer server;
};

// The server's own streams run no shorter than its 256-frame minimum (26.7 to 42.7 ms at 128
// frames were measured through them): the graph's own follow the size asked for. 192 frames is
// no period of the graph's (it runs at 128 then): the stream's buffers fall across its periods.
TEST_F(PipeWireGraph, theRoundTripFollowsTheBufferSizeBelowTheServersOwnMinimum) {
  std::vector<RoundTrip> measured;
  for (unsigned frames : {128u, 192u, 1024u}) {
    std::string why;
    std::optional<RoundTrip> trip;
    // A server just started on a loaded machine may answer its first streams later than the
    // program waits for one: such a refusal is tried again, any other is the test's failure.
    for (int attempt = 0; attempt < 3 && !trip; ++attempt) {
      auto adapter = MakePulseAudioAdapter({});
      why.clear();
      trip = MeasurePulseRoundTrip(*adapter, PulseDeviceId(*adapter, "GuitarIn", false),
                                   PulseDeviceId(*adapter, "AmpOut", true), frames, why);
      if (why.find("in time") == std::string::npos) break;
    }
    ASSERT_TRUE(trip) << frames << " frames: " << why << server.Log();
    RecordProperty("round_trip_ms_" + std::to_string(frames), std::to_string(Ms(trip->lagFrames)));
    RecordProperty("reported_ms_" + std::to_string(frames), std::to_string(Ms(trip->reportedFrames)));
    // The latency said is the round trip, as on the other systems: the graph period the input
    // arrives in and at least a buffer of queue (it was the queue alone, a period short). A
    // loaded machine's queue may have grown past that; the figure is not compared with it.
    EXPECT_GE(trip->reportedFrames, 2 * frames) << frames << " frames: the round trip is reported";
    measured.push_back(*trip);
  }
  EXPECT_LT(Ms(measured[0].lagFrames), 15.0) << "at 128 frames";
  EXPECT_LT(Ms(measured[1].lagFrames), 20.0) << "at 192 frames";
  EXPECT_GT(measured[2].lagFrames, measured[1].lagFrames + 1024) << "a larger buffer is longer";
}

// A stream of the rig at 128 frames on the output of that name, playing.
struct RigStream {
  explicit RigStream(const char* output)
      : adapter(MakePulseAudioAdapter(errors.Callback())), stream(processor) {
    HostStreamRequest request = DuplexRequest(0, 128);
    request.inputId = PulseDeviceId(*adapter, "GuitarIn", false);
    request.outputId = PulseDeviceId(*adapter, output, true);
    opened = request.outputId && stream.Open(*adapter, request) == AudioErrorCode::NoError &&
             WaitFor([&] { return processor.blocks.load() >= 20; });
  }
  ErrorLog errors;
  std::unique_ptr<AudioAdapter> adapter;
  CopyProcessor processor;
  HostAudioStream stream;
  bool opened = false;
};

// Two interfaces of one kind: the one chosen plays, and its unplugging is said.
TEST_F(PipeWireGraph, theDeviceChosenPlaysAndItsUnpluggingIsReportedOnce) {
  std::string module =
      server.Pactl({"load-module", "module-null-sink",
                    "sink_name=amp_out2 sink_properties=device.description=AmpOut"});
  module.erase(module.find_last_not_of(" \n") + 1);
  ASSERT_FALSE(module.empty());
  RigStream rig("AmpOut (2)");
  ASSERT_TRUE(rig.opened) << rig.adapter->getErrorText();
  EXPECT_EQ(rig.adapter->getApiDisplayName(), "PipeWire") << "the system that plays is named";
  EXPECT_EQ(PlayingSinksIn(server.Pactl({"list", "short", "sink-inputs"})),
            std::vector<long>{SinkIndexIn(server.Pactl({"list", "short", "sinks"}), "amp_out2")});
  server.Pactl({"unload-module", module});
  ExpectStreamLostOnce(*rig.adapter, rig.stream, rig.errors);
}

TEST_F(PipeWireGraph, theGraphsEndIsReportedOnce) {
  RigStream rig("AmpOut");
  ASSERT_TRUE(rig.opened) << rig.adapter->getErrorText();
  server.Kill();
  ExpectStreamLostOnce(*rig.adapter, rig.stream, rig.errors);
  // Listed from a thread of their own: a slow machine's listing may show the devices a moment
  // longer.
  EXPECT_TRUE(WaitFor([&] { return rig.adapter->getDeviceIds().empty(); }));
}

// Copies like CopyProcessor, and holds the audio thread once for a while when asked to, as a
// machine slower to wake than the buffers allow does now and then.
class StallingProcessor final : public CopyProcessor {
 public:
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    if (const int ms = stallMs.exchange(0)) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    CopyProcessor::ProcessSlice(inputs, outputs, nFrames);
  }
  std::atomic<int> stallMs{0};
};

// With the graph out of the program's reach (a sandbox, a server elsewhere; here its folder is
// hidden) the server's own streams play, and their queue is held at its target there too: after
// the output ran dry again and again, the round trip a minute on is the one at the start, where
// it grew by each time the output ran dry.
TEST_F(PipeWireGraph, withTheGraphOutOfReachTheLagAMinuteOnIsTheLagAtTheStart) {
  testsupport::TempFolder elsewhere;
  ::setenv("PIPEWIRE_RUNTIME_DIR", elsewhere.path().c_str(), 1);
  auto adapter = MakePulseAudioAdapter({});
  StallingProcessor processor;
  HostAudioStream stream(processor);
  HostStreamRequest request = DuplexRequest(0, 128);
  request.inputId = PulseDeviceId(*adapter, "GuitarIn", false);
  request.outputId = PulseDeviceId(*adapter, "AmpOut", true);
  ASSERT_EQ(stream.Open(*adapter, request), AudioErrorCode::NoError) << adapter->getErrorText();
  EXPECT_EQ(adapter->getApiDisplayName(), "PipeWire's PulseAudio server");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= 20; }));
  // A click every four seconds, so that a lag of seconds is still told from the next one.
  constexpr auto kClickEvery = 4s;
  PulsePlayer clicks("amp_out", 4, 2, ClickCycle(kClickEvery));
  ASSERT_TRUE(clicks.IsOpen());
  const auto medianLagMs = [&](std::size_t* heard) {
    PulseRecording recording("amp_out.monitor", 4, 3 * kClickEvery);
    if (!recording.IsOpen()) return -1.0;
    std::vector<std::size_t> lags = ClickLags(recording.Wait(), 4, 2, 0, 4 * kRate);
    *heard = lags.size();
    if (lags.empty()) return -1.0;
    std::nth_element(lags.begin(), lags.begin() + static_cast<std::ptrdiff_t>(lags.size() / 2),
                     lags.end());
    return Ms(lags[lags.size() / 2]);
  };
  std::size_t heardFirst = 0;
  std::size_t heardLast = 0;
  std::this_thread::sleep_until(started + 5s);
  const double first = medianLagMs(&heardFirst);
  // Between the two, the audio thread is held long enough to run the output dry, every second.
  while (std::chrono::steady_clock::now() < started + 55s) {
    processor.stallMs.store(150);
    std::this_thread::sleep_for(1s);
  }
  std::this_thread::sleep_until(started + 60s);
  const double last = medianLagMs(&heardLast);
  stream.Close();
  RecordProperty("lag_ms_at_5_s", std::to_string(first));
  RecordProperty("lag_ms_at_60_s", std::to_string(last));
  SCOPED_TRACE("lag " + std::to_string(first) + " ms at 5 s, " + std::to_string(last) +
               " ms at 60 s");
  ASSERT_GE(heardFirst, 2u) << "clicks came back at the start";
  ASSERT_GE(heardLast, 2u) << "clicks came back a minute on";
  // The trim leaves the queue at its limit at most: two buffers and the 40 ms by which that
  // server's reports run past the queue above the target the start may still be at, and room for
  // a loaded machine. Untrimmed, the lag grew by twice that and more.
  EXPECT_LT(last, first + 100.0) << "the lag grew";
}

}  // namespace
}  // namespace plugin::test::graph
