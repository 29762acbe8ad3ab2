// Streams of the JACK adapter over a private JACK server with the dummy driver.

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/DenormalGuard.h"
#include "app/audio/HostAudioStream.h"
#include "app/audio/JackAudioAdapter.h"
#include "tests/app/AudioErrorLog.h"
#include "tests/app/JackServer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

class JackPeriods : public ::testing::TestWithParam<unsigned> {};

TEST_P(JackPeriods, aDuplexStreamRunsFadesOutAndCloses) {
  JackServer server(GetParam());
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ErrorLog errors;
  auto adapter = MakeJackAudioAdapter(errors.Callback());
  EXPECT_EQ(adapter->getApiDisplayName(), "JACK");
  const unsigned device = DuplexDevice(*adapter);
  ASSERT_NE(device, 0u) << adapter->getErrorText() << server.Log();

  CopyProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(*adapter, DuplexRequest(device, GetParam())), AudioErrorCode::NoError)
      << adapter->getErrorText();
  EXPECT_EQ(stream.BufferFrames(), GetParam());
  EXPECT_EQ(stream.LatencyFrames(), GetParam() % 64 == 0 ? 0u : 64u);
  ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= 200; }));
  EXPECT_EQ(processor.wrongSizes.load(), 0);
  EXPECT_EQ(processor.outsideAudioThread.load(), 0);
  EXPECT_EQ(processor.lastCsr.load() & DenormalGuard::kFlushToZero, DenormalGuard::kFlushToZero);

  EXPECT_TRUE(stream.Close()) << "the stream faded out before stopping";
  EXPECT_FALSE(adapter->isStreamOpen());
  EXPECT_FALSE(errors.Has(AudioErrorCode::DeviceDisconnect));
}

INSTANTIATE_TEST_SUITE_P(DummyServer, JackPeriods, ::testing::Values(256u, 96u));

// A duplex stream on the dummy server's own device (256 frames), through an adapter of the
// test's own. The server may be killed and made again.
class JackStream : public ::testing::Test {
 protected:
  // Lists the devices and plays on the server's own: its id, 0 when it did not play.
  unsigned StartDuplex(unsigned period = 256) {
    const unsigned device = DuplexDevice(*adapter);
    if (device == 0 ||
        stream.Open(*adapter, DuplexRequest(device, period)) != AudioErrorCode::NoError)
      return 0;
    return WaitFor([&] { return processor.blocks.load() >= 20; }) ? device : 0;
  }

  std::optional<JackServer> server{std::in_place, 256};
  ErrorLog errors;
  std::unique_ptr<AudioAdapter> adapter = MakeJackAudioAdapter(errors.Callback());
  CopyProcessor processor;
  HostAudioStream stream{processor};
};

TEST_F(JackStream, aServerKilledMidStreamIsReportedWithoutCrashOrHang) {
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();

  server->Kill();
  // The server's end reaches the adapter on a thread of JACK's; it reports it there.
  ASSERT_TRUE(WaitFor([&] { return !adapter->isStreamOpen(); }));
  EXPECT_TRUE(errors.Has(AudioErrorCode::DeviceDisconnect));
  const auto start = std::chrono::steady_clock::now();
  stream.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(errors.Count(AudioErrorCode::DeviceDisconnect), 1) << "reported once";
}

// A server that hangs stops calling back; closing must not wait for the drain of the
// output, which only a callback would end, once the server is gone.
TEST_F(JackStream, aServerThatHangsAndThenDiesLetsTheStreamClose) {
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();

  server->Pause();
  // A cycle the server started just before it stopped may still be running on a busy machine.
  for (long blocks = -1; blocks != processor.blocks.load();) {
    blocks = processor.blocks.load();
    std::this_thread::sleep_for(100ms);
  }
  auto closing = std::async(std::launch::async, [&] { return stream.Close(); });
  // Past the stream's wait for its fade-out.
  std::this_thread::sleep_for(stream.CloseWait() + 500ms);
  server->Kill();
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready)
      << "closing waits for callbacks of a server that is gone";
  EXPECT_FALSE(closing.get()) << "no fade-out without callbacks";
  EXPECT_FALSE(adapter->isStreamOpen());
}

// Connections of a port on the server the environment names; -1 when there is no such port.
int ConnectionsOf(const std::string& port) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sfx-connection-probe", JackNoStartServer, &status);
  if (!probe) return -1;
  jack_port_t* found = jack_port_by_name(probe, port.c_str());
  const int n = found ? jack_port_connected(found) : -1;
  CloseSettled(probe);
  return n;
}

// Whether `port` is connected to `other`, seen from a client of the test's own.
bool Connected(const std::string& port, const std::string& other) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sfx-connection-probe", JackNoStartServer, &status);
  if (!probe) return false;
  jack_port_t* found = jack_port_by_name(probe, port.c_str());
  const bool connected = found && jack_port_connected_to(found, other.c_str());
  CloseSettled(probe);
  return connected;
}

// Other clients' ports are no devices: the server is one device, its physical ports the
// channels, and a stream's ports keep the names saved connections use.
TEST(JackAudio, theServerIsOneDeviceWhosePhysicalPortsAreTheChannels) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackPortClient other("sfx-other");
  ASSERT_TRUE(other.IsOpen());
  auto adapter = MakeJackAudioAdapter({});
  EXPECT_EQ(adapter->getApiDisplayName(), "JACK");
  ASSERT_EQ(adapter->getDeviceIds(), std::vector<unsigned>{1});
  const AudioDeviceInfo info = adapter->getDeviceInfo(1);
  EXPECT_EQ(info.id, 1u);
  EXPECT_EQ(info.name, "system");
  EXPECT_EQ(info.inputChannels, 2u);
  EXPECT_EQ(info.outputChannels, 2u);
  EXPECT_EQ(info.duplexChannels, 2u);
  EXPECT_TRUE(info.isDefaultInput && info.isDefaultOutput);
  EXPECT_EQ(info.sampleRates, std::vector<unsigned>{48000});
  EXPECT_EQ(info.preferredSampleRate, 48000u);
  EXPECT_EQ(adapter->getDefaultInputDevice(), 1u);
  EXPECT_EQ(adapter->getDefaultOutputDevice(), 1u);
  EXPECT_EQ(adapter->getDeviceInfo(2).id, 0u);

  CopyProcessor processor;
  processor.nOutputs = 1;
  HostAudioStream stream(processor);
  HostStreamRequest request = DuplexRequest(1, 256);
  request.nOutputs = 1;
  request.firstInputChannel = 1;
  request.firstOutputChannel = 1;
  request.sampleRate = 44100;
  EXPECT_EQ(stream.Open(*adapter, request), AudioErrorCode::InvalidParameter) << "not the rate";
  request.sampleRate = 48000;
  request.outputId = 2;
  EXPECT_EQ(stream.Open(*adapter, request), AudioErrorCode::InvalidDevice);
  request.outputId = 1;
  request.firstOutputChannel = 2;
  EXPECT_EQ(stream.Open(*adapter, request), AudioErrorCode::InvalidParameter) << "no 3rd output";
  EXPECT_EQ(JackPortsOf("Stompforge"), 0) << "a refused stream leaves no client";
  request.firstOutputChannel = 1;
  ASSERT_EQ(stream.Open(*adapter, request), AudioErrorCode::NoError) << adapter->getErrorText();
  EXPECT_TRUE(Connected("Stompforge:inport 0", "system:capture_2"));
  EXPECT_TRUE(Connected("Stompforge:outport 0", "system:playback_2"));
  EXPECT_EQ(ConnectionsOf("system:capture_1"), 0);
  EXPECT_EQ(ConnectionsOf("system:playback_1"), 0);
  EXPECT_EQ(ConnectionsOf("sfx-other:in"), 0);
  EXPECT_EQ(JackPortsOf("Stompforge"), 2);
  // Listing with the stream open shows the same one device.
  EXPECT_EQ(adapter->getDeviceIds(), std::vector<unsigned>{1});
  EXPECT_EQ(adapter->getDeviceInfo(1).name, "system");
  stream.Close();
  EXPECT_EQ(JackPortsOf("Stompforge"), 0);
}

// Whether the stream's ports tell the server's latency with `added` frames of their own: its
// outputs the capture latency of what feeds its input, its input the playback latency of what
// its outputs feed. The server tells clients of new latencies a little after the connections.
// Read through one client of the test's own, opened once: in the one run where a server stopped
// answering, probe clients had just been opened and closed one after another beside its graph.
testing::AssertionResult TellsLatency(unsigned added) {
  const JackClientWatch reader;
  if (!reader.IsOpen()) return testing::AssertionFailure() << "no client on the server";
  const auto tells = [added, &reader](const char* port, const char* from, bool capture) {
    JackLatency seen;
    JackLatency server;
    const bool same = WaitFor([&] {
      server = reader.LatencyOf(from, capture);
      seen = reader.LatencyOf(port, capture);
      return server.max > 0 && seen.min == server.min + added && seen.max == server.max + added;
    });
    return same ? std::string()
                : std::string(port) + " tells " + std::to_string(seen.min) + ".." +
                      std::to_string(seen.max) + ", " + from + " " + std::to_string(server.min) +
                      ".." + std::to_string(server.max) + "; ";
  };
  const std::string wrong = tells("Stompforge:outport 0", "system:capture_1", true) +
                            tells("Stompforge:outport 1", "system:capture_1", true) +
                            tells("Stompforge:inport 0", "system:playback_1", false);
  if (wrong.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "with " << added << " frames added: " << wrong;
}

// Other clients line up with the stream by the latency its ports tell: the 64-frame FIFO a
// period of no multiple of 64 frames goes through is added, by each stream opened at that period.
TEST(JackAudio, theStreamsPortsTellTheServersLatencyWithTheStreamsOwnAdded) {
  JackServer server(64);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ErrorLog errors;
  auto adapter = MakeJackAudioAdapter(errors.Callback());
  CopyProcessor processor;
  HostAudioStream stream(processor);
  jack_status_t status{};
  jack_client_t* changer = jack_client_open("sfx-bufsize", JackNoStartServer, &status);
  ASSERT_NE(changer, nullptr);
  for (const unsigned period : {64u, 32u, 128u, 96u}) {
    SCOPED_TRACE(testing::Message() << "period " << period);
    stream.Close();
    if (period != jack_get_buffer_size(changer)) {
      ASSERT_EQ(jack_set_buffer_size(changer, period), 0);
      ASSERT_TRUE(WaitFor([&] { return jack_get_buffer_size(changer) == period; }));
    }
    ASSERT_EQ(stream.Open(*adapter, DuplexRequest(DuplexDevice(*adapter), period)),
              AudioErrorCode::NoError)
        << adapter->getErrorText();
    ASSERT_EQ(stream.BufferFrames(), period);
    EXPECT_TRUE(TellsLatency(period % 64 == 0 ? 0 : 64));
  }
  // A figure that changes while the stream runs reaches the server too.
  adapter->setStreamLatency(128);
  EXPECT_TRUE(TellsLatency(128));
  stream.Close();
  EXPECT_FALSE(errors.Has(AudioErrorCode::DeviceDisconnect));
  CloseSettled(changer);
}

// What a stream callback saw: the frames it was granted against those it was called with,
// and the status bits.
struct CallbackLog {
  std::atomic<unsigned> granted{0};
  std::atomic<long> calls{0};
  std::atomic<long> otherSizes{0};
  std::atomic<unsigned> status{0};
  std::atomic<bool> stallOnce{false};
  static int Callback(void*, void*, unsigned nFrames, double, unsigned status, void* self) {
    auto* me = static_cast<CallbackLog*>(self);
    if (nFrames != me->granted.load()) me->otherSizes.fetch_add(1);
    me->status.fetch_or(status);
    me->calls.fetch_add(1);
    // A cycle that overruns by far, as a callback stuck on something would.
    if (me->stallOnce.exchange(false)) std::this_thread::sleep_for(50ms);
    return 0;
  }
  AudioErrorCode Open(AudioAdapter& adapter) {
    AudioStreamParameters out{1, 2, 0};
    AudioStreamParameters in{1, 1, 0};
    AudioStreamOptions options;
    options.flags = kAudioNonInterleaved;
    options.streamName = "Stompforge";
    unsigned frames = 512;
    const AudioErrorCode opened =
        adapter.openStream(&out, &in, 48000, &frames, &CallbackLog::Callback, this, &options);
    granted.store(frames);
    calls.store(0);
    return opened == AudioErrorCode::NoError ? adapter.startStream() : opened;
  }
};

// A server whose period changes mid-stream, as a control panel changes it: the stream plays on
// with its ports and connections, each callback at the new period from the change on, every block
// processed whole, and nothing is reported. The stream reads the period it runs at, and each
// change is told once; the period the stream started at is no change.
TEST_F(JackStream, aPeriodChangeKeepsTheStreamPlayingAtTheNewPeriod) {
  ASSERT_TRUE(server->IsUp()) << server->Log();
  // Shared with the callback, which an assertion that fails midway leaves set.
  struct Told {
    std::mutex mutex;
    std::vector<unsigned> periods;
  };
  const auto told = std::make_shared<Told>();
  adapter->setPeriodCallback([told](unsigned frames) {
    const std::lock_guard<std::mutex> lock(told->mutex);
    told->periods.push_back(frames);
  });
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();
  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  jack_status_t status{};
  jack_client_t* changer = jack_client_open("sfx-bufsize", JackNoStartServer, &status);
  ASSERT_NE(changer, nullptr);
  for (const unsigned period : {128u, 1024u, 96u, 8192u, 64u}) {
    SCOPED_TRACE(testing::Message() << "period " << period);
    ASSERT_EQ(jack_set_buffer_size(changer, period), 0);
    ASSERT_TRUE(WaitFor([&] { return stream.CallbackFrames() == period; }))
        << "callbacks of " << stream.CallbackFrames() << " frames";
    const long before = processor.blocks.load();
    // Two of the largest periods at least: 16384 frames are 256 blocks.
    ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= before + 300; }));
    EXPECT_TRUE(adapter->isStreamRunning());
    EXPECT_TRUE(Connected("Stompforge:inport 0", "system:capture_1"));
  }
  EXPECT_EQ(processor.wrongSizes.load(), 0);
  EXPECT_EQ(processor.outsideAudioThread.load(), 0);
  EXPECT_FALSE(errors.Has(AudioErrorCode::DeviceDisconnect)) << adapter->getErrorText();
  const std::optional<std::vector<std::string>> seen = watch.Seen();
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::count(seen->begin(), seen->end(), "Stompforge"), 0) << "the stream reopened";
  EXPECT_TRUE(stream.Close()) << "the stream faded out before stopping";
  CloseSettled(changer);
  const std::lock_guard<std::mutex> lock(told->mutex);
  EXPECT_EQ(told->periods, (std::vector<unsigned>{128, 1024, 96, 8192, 64}));
}

// A cycle that overran is told to the next callbacks through both status bits.
TEST(JackAudio, anXrunReachesTheCallbackAsStatusBits) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  auto adapter = MakeJackAudioAdapter({});
  ASSERT_EQ(adapter->getDeviceIds(), std::vector<unsigned>{1});
  CallbackLog log;
  ASSERT_EQ(log.Open(*adapter), AudioErrorCode::NoError) << adapter->getErrorText();
  ASSERT_TRUE(WaitFor([&] { return log.calls.load() >= 20; }));
  // A busy machine may have had xruns of its own by now.
  log.status.store(0);
  log.stallOnce.store(true);
  EXPECT_TRUE(WaitFor([&] {
    return log.status.load() == (kAudioInputOverflow | kAudioOutputUnderflow);
  })) << log.status.load();
  adapter->closeStream();
}

// A stream closed while its callback overruns the cycle by far (a capture too heavy for the
// period): the close waits for the callback to return, and no callback runs after it.
TEST(JackAudio, aCloseDuringAnOverrunningCallbackWaitsForIt) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  auto adapter = MakeJackAudioAdapter({});
  struct Stall {
    std::atomic<bool> stall{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> closing{false};
    std::atomic<long> returned{0};
    long atStall = -1;
    static int Callback(void*, void*, unsigned, double, unsigned, void* self) {
      auto* me = static_cast<Stall*>(self);
      if (me->stall.exchange(false)) {
        me->atStall = me->returned.load();
        me->inside.store(true);
        // Plain computing, no call a deferred cancellation would act in, on until the close has
        // begun and a while after (five seconds at most).
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!me->closing.load() && std::chrono::steady_clock::now() < limit) {
        }
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < end) {
        }
      }
      me->returned.fetch_add(1);
      return 0;
    }
  } stall;
  ASSERT_EQ(adapter->getDeviceIds(), std::vector<unsigned>{1});
  AudioStreamParameters out{1, 2, 0};
  unsigned frames = 256;
  AudioStreamOptions options;
  options.streamName = "Stompforge";
  ASSERT_EQ(adapter->openStream(&out, nullptr, 48000, &frames, &Stall::Callback, &stall, &options),
            AudioErrorCode::NoError)
      << adapter->getErrorText();
  ASSERT_EQ(adapter->startStream(), AudioErrorCode::NoError) << adapter->getErrorText();
  ASSERT_TRUE(WaitFor([&] { return stall.returned.load() >= 5; }));
  stall.stall.store(true);
  ASSERT_TRUE(WaitFor([&] { return stall.inside.load(); }));
  stall.closing.store(true);
  adapter->closeStream();
  // Until the server has taken the client out, one more cycle may still run (on a busy machine
  // the close may not even have begun within the stall's last 100 ms); none after the close.
  const long atClose = stall.returned.load();
  EXPECT_GE(atClose, stall.atStall + 1) << "the close did not wait for the stalled callback";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(stall.returned.load(), atClose) << "a callback ran after the close";
}

// The server's end is reported on a thread of JACK's, which a close cancels: a close while the
// report is still being made (an error callback that takes its time) waits for it, and the
// report is whole.
TEST(JackAudio, aCloseDuringTheReportOfTheServersEndWaitsForIt) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  std::atomic<bool> inside{false};
  std::atomic<bool> closing{false};
  std::atomic<int> reports{0};
  std::atomic<int> finished{0};
  auto adapter = MakeJackAudioAdapter([&](AudioErrorCode code, const std::string&) {
    if (code != AudioErrorCode::DeviceDisconnect) return;
    reports.fetch_add(1);
    inside.store(true);
    // On until the close has begun and a while after (five seconds at most).
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!closing.load() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    finished.fetch_add(1);
  });
  CopyProcessor processor;
  HostAudioStream stream(processor);
  const unsigned device = DuplexDevice(*adapter);
  ASSERT_NE(device, 0u) << adapter->getErrorText() << server.Log();
  ASSERT_EQ(stream.Open(*adapter, DuplexRequest(device, 256)), AudioErrorCode::NoError)
      << adapter->getErrorText();
  ASSERT_TRUE(WaitFor([&] { return processor.blocks.load() >= 20; }));

  server.Kill();
  ASSERT_TRUE(WaitFor([&] { return inside.load(); }));
  closing.store(true);
  adapter->closeStream();
  EXPECT_EQ(reports.load(), 1);
  EXPECT_EQ(finished.load(), 1) << "the report was cut off";
  EXPECT_FALSE(adapter->isStreamOpen());
}

// The server killed, the adapter reports it and, once a server runs again, plays on it.
TEST_F(JackStream, aStreamOpensAgainOnARestartedServer) {
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();
  server->Kill();
  ASSERT_TRUE(WaitFor([&] { return !adapter->isStreamOpen(); }));
  EXPECT_TRUE(adapter->getDeviceIds().empty());
  EXPECT_NE(stream.Open(*adapter, DuplexRequest(1, 256)), AudioErrorCode::NoError);

  server.reset();
  server.emplace(128);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  const long before = processor.blocks.load();
  ASSERT_NE(StartDuplex(128), 0u) << adapter->getErrorText() << server->Log();
  EXPECT_EQ(stream.BufferFrames(), 128u);
  EXPECT_TRUE(WaitFor([&] { return processor.blocks.load() >= before + 20; }));
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(errors.Count(AudioErrorCode::DeviceDisconnect), 1);
}

// A stream opened again after the server came back connects its ports as the server last told
// they were: to another client's ports too, once that client is back, a moment after the stream.
TEST_F(JackStream, aStreamOpenedAfterAnOutageWaitsForItsPeersToComeBack) {
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();
  {
    JackPortClient peer("sfx-peer");
    ASSERT_TRUE(peer.Connect("sfx-peer:out", "Stompforge:inport 0"));
    ASSERT_TRUE(peer.Connect("Stompforge:outport 1", "sfx-peer:in"));
    ASSERT_TRUE(WaitFor([&] { return peer.ConnectionsOf("sfx-peer:in").size() == 1; }));
    // The stream's client hears of the connections a little after the peer.
    std::this_thread::sleep_for(500ms);
    server->Kill();
  }
  ASSERT_TRUE(WaitFor([&] { return !adapter->isStreamOpen(); }));
  stream.Close();
  server.reset();
  server.emplace(256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server->Log();
  std::this_thread::sleep_for(1s);
  JackPortClient peer("sfx-peer");
  EXPECT_TRUE(WaitFor([&] {
    return peer.ConnectionsOf("sfx-peer:out") == std::vector<std::string>{"Stompforge:inport 0"} &&
           peer.ConnectionsOf("sfx-peer:in") == std::vector<std::string>{"Stompforge:outport 1"};
  }));
  EXPECT_TRUE(Connected("Stompforge:inport 0", "system:capture_1"));
  const long blocks = processor.blocks.load();
  EXPECT_TRUE(WaitFor([&] { return processor.blocks.load() >= blocks + 20; })) << "it plays on";
  EXPECT_TRUE(stream.Close());
}

TEST(NoAudioServer, withoutAServerThereAreNoDevicesAndNothingThrows) {
  UseAbsentJackServer();
  ErrorLog errors;
  auto adapter = MakeJackAudioAdapter(errors.Callback());
  EXPECT_TRUE(adapter->getDeviceIds().empty());
  EXPECT_EQ(adapter->getDefaultOutputDevice(), 0u);
  EXPECT_EQ(adapter->getDeviceInfo(1).id, 0u);
  CopyProcessor processor;
  HostAudioStream stream(processor);
  EXPECT_NE(stream.Open(*adapter, DuplexRequest(1, 256)), AudioErrorCode::NoError);
  EXPECT_FALSE(adapter->isStreamOpen());
  EXPECT_EQ(adapter->stopStream(), AudioErrorCode::NoError);
  adapter->closeStream();
  EXPECT_NE(adapter->startStream(), AudioErrorCode::NoError);
}

}  // namespace
}  // namespace plugin::test
