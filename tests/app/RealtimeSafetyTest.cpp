// Counts allocations, locks and waits made inside the host's audio callback, over the fake
// device's buffer sizes and over a JACK stream (there the whole process callback of the JACK
// adapter, ports included), on a bare block processor and through the standalone wrapper with
// MIDI in and out. Release tree only: the sanitizers replace malloc themselves.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/audio/HostAudioStream.h"
#include "app/midi/HostMidiInput.h"
#include "app/audio/JackAudioAdapter.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/app/ForwardingAdapter.h"
#include "tests/app/JackMidiClient.h"
#include "tests/app/JackServer.h"
#include "tests/app/RealtimeInterposer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestAppPlugin.h"
#include "tests/app/TestProcessors.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

// The process callback last registered with JACK in this program, counted whole.
std::atomic<JackProcessCallback> gProcess{nullptr};
std::atomic<void*> gProcessArg{nullptr};
std::atomic<long> gProcessCycles{0};

int CountedProcess(jack_nframes_t frames, void*) {
  int result = 0;
  {
    CountingScope counting;
    result = gProcess.load()(frames, gProcessArg.load());
  }
  gProcessCycles.fetch_add(1);
  return result;
}

}  // namespace
}  // namespace plugin::test

// In front of libjack's: the JACK adapter in this program registers through it.
extern "C" int jack_set_process_callback(jack_client_t* client, JackProcessCallback callback,
                                         void* arg) {
  using Real = int (*)(jack_client_t*, JackProcessCallback, void*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "jack_set_process_callback"));
  plugin::test::gProcess.store(callback);
  plugin::test::gProcessArg.store(arg);
  return real(client, &plugin::test::CountedProcess, nullptr);
}

namespace plugin::test {
namespace {

// Passes everything through to another adapter, but wraps the stream callback so that
// the interposer counts what happens inside it.
class CountingAdapter final : public CallbackWrapper {
 public:
  using CallbackWrapper::CallbackWrapper;
  std::atomic<long> callbacks{0};

 private:
  int Wrap(void* out, void* in, unsigned n, double time, unsigned status) override {
    int result = 0;
    {
      CountingScope counting;
      result = Pass(out, in, n, time, status);
    }
    callbacks.fetch_add(1);
    return result;
  }
};

TEST(RealtimeSafety, theInterposerSeesWhatACountedRegionDoes) {
  ResetCounts();
  {
    CountingScope counting;
    void* volatile block = std::malloc(64);
    std::free(block);
    std::mutex mutex;
    mutex.lock();
    mutex.unlock();
    std::this_thread::sleep_for(1ms);
  }
  const RealtimeCounts counts = CurrentCounts();
  EXPECT_GE(counts.allocations, 1);
  EXPECT_GE(counts.frees, 1);
  EXPECT_GE(counts.locks, 1);
  EXPECT_GE(counts.waits, 1);
}

std::string Describe(const RealtimeCounts& counts) {
  return std::to_string(counts.allocations) + " allocations, " + std::to_string(counts.frees) +
         " frees, " + std::to_string(counts.locks) + " locks, " + std::to_string(counts.waits) +
         " waits";
}

// Pumps the fake's table of buffer sizes through a stream on processor; between callbacks,
// outside the counted region, the test thread runs betweenCallbacks.
void ExpectNoCountsOverTheFakeTable(BlockProcessor& processor,
                                    const std::function<void()>& betweenCallbacks) {
  for (const std::vector<unsigned>& sizes : std::vector<std::vector<unsigned>>{
           {64}, {512}, {32}, {96}, {100}, {1}, {100, 64, 37, 1, 128, 96, 500}}) {
    FakeAudioAdapter fake;
    fake.grantFrames = sizes.front();
    CountingAdapter counting(fake);
    HostAudioStream stream(processor);
    ASSERT_EQ(stream.Open(counting, DuplexRequest(1, 512)), AudioErrorCode::NoError);
    ResetCounts();
    for (int k = 0; k < 50; ++k) {
      betweenCallbacks();
      fake.Pump(sizes[std::size_t(k) % sizes.size()]);
    }
    stream.RequestEnding();
    fake.Pump(sizes.front());
    fake.Pump(sizes.front());
    EXPECT_EQ(CurrentCounts().Total(), 0)
        << "first size " << sizes.front() << ": " << Describe(CurrentCounts());
    EXPECT_TRUE(stream.Close());
  }
}

// Runs a stream on processor on a dummy JACK server for 100 cycles; meanwhile, outside the
// counted region, another thread runs elsewhere every millisecond. withAdapter sees the adapter
// before the stream opens.
void ExpectNoCountsOnAJackStream(BlockProcessor& processor, const std::function<void()>& elsewhere,
                                 const std::function<void(AudioAdapter&)>& withAdapter = {}) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  auto adapter = MakeJackAudioAdapter({});
  const unsigned device = DuplexDevice(*adapter);
  ASSERT_NE(device, 0u) << adapter->getErrorText() << server.Log();
  if (withAdapter) withAdapter(*adapter);
  HostAudioStream stream(processor);
  ResetCounts();
  ASSERT_EQ(stream.Open(*adapter, DuplexRequest(device, 256)), AudioErrorCode::NoError);
  const long before = gProcessCycles.load();
  std::atomic<bool> running{true};
  std::thread other([&] {
    while (running.load()) {
      elsewhere();
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (gProcessCycles.load() < before + 100 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  running.store(false);
  other.join();
  EXPECT_GE(gProcessCycles.load(), before + 100);
  EXPECT_TRUE(stream.Close());
  EXPECT_EQ(CurrentCounts().Total(), 0) << Describe(CurrentCounts());
}

TEST(RealtimeSafety, theCallbackNeitherAllocatesLocksNorWaitsForAnyFakeBufferSize) {
  CopyProcessor processor;
  ExpectNoCountsOverTheFakeTable(processor, [] {});
}

TEST(RealtimeSafety, theCallbackNeitherAllocatesLocksNorWaitsOnAJackStream) {
  CopyProcessor processor;
  ExpectNoCountsOnAJackStream(processor, [] {});
}

// The server's period changed again and again under the stream, as a control panel does: the
// stream plays on at each period with the buffers it has.
TEST(RealtimeSafety, theCallbackNeitherAllocatesLocksNorWaitsThroughJackPeriodChanges) {
  CopyProcessor processor;
  jack_client_t* changer = nullptr;
  int calls = 0;
  std::size_t changes = 0;
  const unsigned periods[] = {128, 96, 1024, 32, 256};
  ExpectNoCountsOnAJackStream(
      processor,
      [&] {
        if (!changer || ++calls % 3 != 0) return;
        if (jack_set_buffer_size(changer, periods[changes % std::size(periods)]) == 0) ++changes;
      },
      [&](AudioAdapter&) {
        jack_status_t status{};
        changer = jack_client_open("sf-rt-bufsize", JackNoStartServer, &status);
      });
  EXPECT_GE(changes, 2u);
  if (changer) CloseSettled(changer);
}

// Through the standalone wrapper, with MIDI input queued and MIDI output passed back.
class WrapperWithMidi {
 public:
  WrapperWithMidi() {
    plugin.SetBlockSize(64);
    plugin.passThrough = true;
    plugin.SetMidiOutput(&output);
  }
  // The MIDI thread's side: one note and one system-exclusive message.
  void Receive() {
    const unsigned char note[3] = {0x90, 60, 100};
    unsigned char sysEx[512] = {0xF0};
    sysEx[511] = 0xF7;
    HostMidiInput::MidiCallback(0.0, note, sizeof note, &input);
    HostMidiInput::MidiCallback(0.0, sysEx, sizeof sysEx, &input);
  }

  TestAppPlugin plugin;
  HostMidiInput input{plugin};
  FakeMidiOutput output;
};

TEST(RealtimeSafety, theWrapperNeitherAllocatesLocksNorWaitsForAnyFakeBufferSize) {
  WrapperWithMidi wrapper;
  ExpectNoCountsOverTheFakeTable(wrapper.plugin, [&] {
    wrapper.Receive();
    wrapper.plugin.FlushMidiOutput();
  });
  EXPECT_GT(wrapper.plugin.nEvents, 100);
  EXPECT_FALSE(wrapper.output.sent.empty());
}

// The ports on the JACK stream's client, with notes flowing in from another process every
// other cycle and the wrapper's output sent back out.
TEST(RealtimeSafety, theWrapperNeitherAllocatesLocksNorWaitsWithMidiOnTheJackClient) {
  TestAppPlugin plugin;
  plugin.SetBlockSize(64);
  plugin.passThrough = true;
  HostMidiInput sink(plugin);
  std::unique_ptr<MidiInputAdapter> input;
  std::unique_ptr<MidiOutputAdapter> output;
  std::optional<JackNoteLoop> notes;
  ExpectNoCountsOnAJackStream(
      plugin, [&] { plugin.FlushMidiOutput(); },
      [&](AudioAdapter& adapter) {
        notes.emplace("sf-test-notes", 512);
        const std::string from = notes->WaitForPort();
        ASSERT_FALSE(from.empty()) << "jack_midiseq did not start";
        input = adapter.makeMidiInput();
        output = adapter.makeMidiOutput();
        input->setCallback(&HostMidiInput::MidiCallback, &sink);
        ASSERT_GT(input->getPortCount(), 0u);
        ASSERT_EQ(input->getPortName(0), from);
        ASSERT_TRUE(input->openPort(0, "RtMidi Input")) << input->getErrorText();
        ASSERT_TRUE(output->openVirtualPort("From Stompforge")) << output->getErrorText();
        plugin.SetMidiOutput(output.get());
      });
  input->cancelCallback();
  plugin.SetMidiOutput(nullptr);
  EXPECT_GT(plugin.eventsRecorded.load(), 10);
}

TEST(RealtimeSafety, theWrapperNeitherAllocatesLocksNorWaitsOnAJackStream) {
  WrapperWithMidi wrapper;
  ExpectNoCountsOnAJackStream(wrapper.plugin, [&] { wrapper.Receive(); });
  wrapper.plugin.FlushMidiOutput();
  EXPECT_GT(wrapper.plugin.nEvents, 10);
  EXPECT_FALSE(wrapper.output.sent.empty());
}

}  // namespace
}  // namespace plugin::test
