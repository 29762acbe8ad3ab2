// Streams and MIDI over a private JACK server with the dummy driver.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/DenormalGuard.h"
#include "app/HostAudioStream.h"
#include "app/JackShutdownGuard.h"
#include "app/MidiAdapter.h"
#include "app/RtAudioAdapter.h"
#include "tests/app/JackServer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

struct ErrorLog {
  std::mutex mutex;
  std::vector<std::pair<AudioErrorCode, std::string>> entries;
  AudioErrorCallback Callback() {
    return [this](AudioErrorCode code, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      entries.emplace_back(code, text);
    };
  }
  bool Has(AudioErrorCode code) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& e : entries)
      if (e.first == code) return true;
    return false;
  }
};

class JackPeriods : public ::testing::TestWithParam<unsigned> {};

TEST_P(JackPeriods, aDuplexStreamRunsFadesOutAndCloses) {
  JackServer server(GetParam());
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ErrorLog errors;
  auto adapter = MakeRtAudioAdapter(AudioApi::Jack, errors.Callback());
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

// A duplex stream of 256 frames on the dummy server's own device, through an adapter of the
// test's own.
class JackStream : public ::testing::Test {
 protected:
  // Lists the devices and plays on the server's own: its id, 0 when it did not play.
  unsigned StartDuplex() {
    const unsigned device = DuplexDevice(*adapter);
    if (device == 0 || stream.Open(*adapter, DuplexRequest(device, 256)) != AudioErrorCode::NoError)
      return 0;
    return WaitFor([&] { return processor.blocks.load() >= 20; }) ? device : 0;
  }

  JackServer server{256};
  ErrorLog errors;
  std::unique_ptr<AudioAdapter> adapter = MakeRtAudioAdapter(AudioApi::Jack, errors.Callback());
  CopyProcessor processor;
  HostAudioStream stream{processor};
};

TEST_F(JackStream, aServerKilledMidStreamIsReportedWithoutCrashOrHang) {
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server.Log();

  server.Kill();
  // The library closes the stream from a thread of its own; the adapter notices and reports.
  ASSERT_TRUE(WaitFor([&] { return !adapter->isStreamOpen(); }));
  EXPECT_TRUE(errors.Has(AudioErrorCode::DeviceDisconnect));
  const auto start = std::chrono::steady_clock::now();
  stream.Close();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// A server that hangs stops calling back; closing must not wait for the drain of the
// output, which only a callback would end, once the server is gone.
TEST_F(JackStream, aServerThatHangsAndThenDiesLetsTheStreamClose) {
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ASSERT_NE(StartDuplex(), 0u) << adapter->getErrorText() << server.Log();

  server.Pause();
  auto closing = std::async(std::launch::async, [&] { return stream.Close(); });
  // Past the stream's wait for its fade-out.
  std::this_thread::sleep_for(stream.CloseWait() + 500ms);
  server.Kill();
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready)
      << "closing waits for callbacks of a server that is gone";
  EXPECT_FALSE(closing.get()) << "no fade-out without callbacks";
  EXPECT_FALSE(adapter->isStreamOpen());
}

// JACK stops a client's thread with an asynchronous cancellation, and an audio library's
// shutdown callback runs C++ code on that thread: there it must only be cancellable at
// cancellation points (app/JackShutdownGuard.h).
struct ShutdownProbe {
  std::atomic<int> calls{0};
  std::atomic<int> cancelType{-1};
  static void OnShutdown(void* arg) {
    auto* self = static_cast<ShutdownProbe*>(arg);
    int type = -1;
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &type);
    pthread_setcanceltype(type, nullptr);
    self->cancelType = type;
    self->calls++;
  }
  static int Process(jack_nframes_t, void*) { return 0; }
};

TEST(JackAudio, aShutdownCallbackGetsItsArgumentAndRunsWithDeferredCancellation) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ASSERT_TRUE(GuardJackShutdownCallbacks());
  jack_status_t status{};
  jack_client_t* client = jack_client_open("sfx-shutdown", JackNoStartServer, &status);
  ASSERT_NE(client, nullptr);
  ShutdownProbe probe;
  jack_on_shutdown(client, &ShutdownProbe::OnShutdown, &probe);
  // A process callback gives the client the real-time thread that notices the server's end.
  jack_set_process_callback(client, &ShutdownProbe::Process, nullptr);
  ASSERT_EQ(jack_activate(client), 0);
  std::this_thread::sleep_for(50ms);
  server.Kill();
  EXPECT_TRUE(WaitFor([&] { return probe.calls.load() == 1; }));
  EXPECT_EQ(probe.cancelType.load(), PTHREAD_CANCEL_DEFERRED);
  jack_client_close(client);
}

// Connections of a port on the server the environment names; -1 when there is no such port.
int ConnectionsOf(const std::string& port) {
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sfx-connection-probe", JackNoStartServer, &status);
  if (!probe) return -1;
  jack_port_t* found = jack_port_by_name(probe, port.c_str());
  const int n = found ? jack_port_connected(found) : -1;
  jack_client_close(probe);
  return n;
}

TEST(JackAudio, anIdOpensTheDeviceItWasListedAsOrFails) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackPortClient first("sfx-first");
  JackPortClient second("sfx-second");
  ASSERT_TRUE(first.IsOpen() && second.IsOpen());
  auto adapter = MakeRtAudioAdapter(AudioApi::Jack, {});
  unsigned firstId = 0, secondId = 0;
  for (unsigned id : adapter->getDeviceIds()) {
    const std::string name = adapter->getDeviceInfo(id).name;
    if (name == "sfx-first") firstId = id;
    if (name == "sfx-second") secondId = id;
  }
  ASSERT_NE(firstId, 0u);
  ASSERT_NE(secondId, 0u);
  ASSERT_LT(firstId, secondId);

  // The library's list shifts when a client leaves; the ids handed out do not.
  first.Close();
  EXPECT_EQ(adapter->getDeviceInfo(secondId).name, "sfx-second");
  EXPECT_EQ(adapter->getDeviceInfo(firstId).id, 0u);
  // Nor when a client joins in the place of the one that left (JACK hands it the freed ports).
  JackPortClient third("sfx-third");
  ASSERT_TRUE(third.IsOpen());
  EXPECT_EQ(adapter->getDeviceInfo(secondId).name, "sfx-second");

  CopyProcessor processor;
  processor.nInputs = 1;
  processor.nOutputs = 1;
  HostAudioStream stream(processor);
  HostStreamRequest gone = DuplexRequest(firstId, 256);
  gone.nOutputs = 1;
  EXPECT_EQ(stream.Open(*adapter, gone), AudioErrorCode::InvalidDevice);
  HostStreamRequest present = DuplexRequest(secondId, 256);
  present.nOutputs = 1;
  ASSERT_EQ(stream.Open(*adapter, present), AudioErrorCode::NoError) << adapter->getErrorText();
  EXPECT_EQ(ConnectionsOf("sfx-second:in"), 1);
  EXPECT_EQ(ConnectionsOf("sfx-third:in"), 0);
  stream.Close();
}

// The adapter reuses its last reading of the device list: a stream closed since must not
// leave the library able to crash on a device that went.
TEST_F(JackStream, aDeviceGoneAfterAStreamClosedIsMissingWithoutACrash) {
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackPortClient last("sfx-last");
  ASSERT_TRUE(last.IsOpen());
  const unsigned device = StartDuplex();
  ASSERT_NE(device, 0u) << adapter->getErrorText() << server.Log();
  stream.Close();

  // Listed last, so its place in the library's list is gone with it.
  unsigned lastId = 0;
  for (unsigned id : adapter->getDeviceIds())
    if (adapter->getDeviceInfo(id).name == "sfx-last") lastId = id;
  ASSERT_NE(lastId, 0u);
  last.Close();
  EXPECT_EQ(adapter->getDeviceInfo(lastId).id, 0u);
  EXPECT_EQ(stream.Open(*adapter, DuplexRequest(lastId, 256)), AudioErrorCode::InvalidDevice);
  EXPECT_EQ(stream.Open(*adapter, DuplexRequest(device, 256)), AudioErrorCode::NoError)
      << adapter->getErrorText();
  stream.Close();
}

struct MidiInbox {
  std::mutex mutex;
  std::vector<std::vector<unsigned char>> messages;
  static void Receive(double, const unsigned char* bytes, std::size_t size, void* user) {
    auto* self = static_cast<MidiInbox*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->messages.emplace_back(bytes, bytes + size);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
};

TEST(JackMidi, aLoopbackCarriesANoteAndA512ByteSysEx) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  std::string inError, outError;
  auto input = MakeRtMidiInput("sf loop in", 100, &inError);
  auto output = MakeRtMidiOutput("sf loop out", &outError);
  ASSERT_TRUE(input) << inError;
  ASSERT_TRUE(output) << outError;
  MidiInbox inbox;
  input->ignoreTypes(false, true, false);
  input->setCallback(&MidiInbox::Receive, &inbox);
  ASSERT_TRUE(input->openVirtualPort("loop")) << input->getErrorText();

  int target = -1;
  for (unsigned i = 0; i < output->getPortCount(); ++i)
    if (output->getPortName(i).find("loop") != std::string::npos) target = int(i);
  ASSERT_GE(target, 0);
  ASSERT_TRUE(output->openPort(unsigned(target), "RtMidi Output")) << output->getErrorText();

  const std::vector<unsigned char> note = {0x90, 60, 100};
  std::vector<unsigned char> sysEx(512);
  sysEx.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < sysEx.size(); ++i) sysEx[i] = static_cast<unsigned char>(i % 128);
  sysEx.back() = 0xF7;
  // The server applies a new connection a few cycles later, and a loaded machine can take
  // seconds: what is sent before that is dropped. Probe with notes until one gets through.
  const auto connected = [&] {
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (!output->sendMessage(note.data(), note.size())) return false;
      if (WaitFor([&] { return inbox.Count() > 0; }, 250ms)) return true;
    }
    return false;
  };
  ASSERT_TRUE(connected()) << "no note got through the loopback";
  std::this_thread::sleep_for(250ms);  // let late probes land before the inbox is cleared
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.messages.clear();
  }
  ASSERT_TRUE(output->sendMessage(note.data(), note.size()));
  ASSERT_TRUE(output->sendMessage(sysEx.data(), sysEx.size()));
  ASSERT_TRUE(WaitFor([&] { return inbox.Count() >= 2; }, 15s)) << inbox.Count() << " of 2 arrived";
  input->cancelCallback();
  std::lock_guard<std::mutex> lock(inbox.mutex);
  EXPECT_EQ(inbox.messages[0], note);
  EXPECT_EQ(inbox.messages[1], sysEx);
}

TEST(NoAudioServer, withoutAServerThereAreNoDevicesAndNothingThrows) {
  UseAbsentJackServer();
  ErrorLog errors;
  auto adapter = MakeRtAudioAdapter(AudioApi::Jack, errors.Callback());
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

TEST(NoAudioServer, withoutASequencerOrServerMidiIsReportedMissing) {
  UseAbsentJackServer();
  std::string inError, outError;
  auto input = MakeRtMidiInput("sf in", 100, &inError);
  auto output = MakeRtMidiOutput("sf out", &outError);
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer";
  EXPECT_FALSE(input);
  EXPECT_FALSE(output);
  EXPECT_NE(inError.find("sequencer"), std::string::npos) << inError;
  EXPECT_NE(inError.find("JACK"), std::string::npos) << inError;
  EXPECT_NE(outError.find("sequencer"), std::string::npos) << outError;
}

}  // namespace
}  // namespace plugin::test
