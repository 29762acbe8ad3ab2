// MIDI ports on the JACK stream's own client, over a private JACK server with the dummy driver
// and a MIDI client of the test's own; and MIDI without any MIDI system.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "app/audio/JackAudioAdapter.h"
#include "app/midi/MidiAdapter.h"
#include "tests/app/JackMidiClient.h"
#include "tests/app/JackServer.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

struct MidiInbox {
  std::mutex mutex;
  std::vector<MidiBytes> messages;
  static void Receive(double, const unsigned char* bytes, std::size_t size, void* user) {
    auto* self = static_cast<MidiInbox*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->messages.emplace_back(bytes, bytes + size);
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
  std::vector<MidiBytes> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<MidiBytes> taken;
    taken.swap(messages);
    return taken;
  }
};

const MidiBytes kNote = {0x90, 60, 100};

MidiBytes SysEx512() {
  MidiBytes sysEx(512);
  sysEx.front() = 0xF0;
  for (std::size_t i = 1; i + 1 < sysEx.size(); ++i) sysEx[i] = static_cast<unsigned char>(i % 128);
  sysEx.back() = 0xF7;
  return sysEx;
}

// Opens the port of that name in the object's listing; false when it is not listed.
bool OpenListed(MidiPortAdapter& port, const std::string& name, const std::string& as) {
  const unsigned count = port.getPortCount();
  for (unsigned i = 0; i < count; ++i)
    if (port.getPortName(i) == name) return port.openPort(i, as);
  return false;
}

// The server applies a new connection a few cycles later, and a loaded machine can take
// seconds: what is sent before that is dropped. Probes with notes until one gets through, then
// lets late probes land and forgets them.
bool NotesGetThrough(JackMidiClient& from, MidiInbox& inbox) {
  bool through = false;
  for (int attempt = 0; attempt < 60 && !through; ++attempt)
    through = from.Send(kNote) && WaitFor([&] { return inbox.Count() > 0; }, 250ms);
  std::this_thread::sleep_for(250ms);
  inbox.Take();
  return through;
}

// Whether each message got is one of `wanted`.
bool IsEachWanted(const std::vector<MidiBytes>& got, const std::vector<MidiBytes>& wanted) {
  return std::all_of(got.begin(), got.end(), [&](const MidiBytes& message) {
    return std::find(wanted.begin(), wanted.end(), message) != wanted.end();
  });
}

// Whether every one of `wanted` came, first in the order sent.
bool IsWhole(const std::vector<MidiBytes>& got, const std::vector<MidiBytes>& wanted) {
  std::vector<MidiBytes> firsts;
  for (const MidiBytes& message : got)
    if (std::find(firsts.begin(), firsts.end(), message) == firsts.end()) firsts.push_back(message);
  return firsts == wanted;
}

// When a client is late (an xrun, common on a loaded machine) the server skips clients for a
// cycle: what was written in it is lost, or read twice from a buffer nobody wrote anew, as for
// any JACK client. `send` is repeated until `receive(count)` (which waits for `count` messages,
// a few seconds at most) hands over every one of `wanted`; nothing else may ever arrive.
template <typename Send, typename Receive>
::testing::AssertionResult ArrivesWhole(Send send, Receive receive,
                                        const std::vector<MidiBytes>& wanted) {
  std::vector<MidiBytes> got;
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!send()) return ::testing::AssertionFailure() << "the send was refused";
    got = receive(wanted.size());
    if (!IsEachWanted(got, wanted))
      return ::testing::AssertionFailure() << "of " << got.size() << " messages, some were not sent";
    if (IsWhole(got, wanted)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "10 sends, the last gave " << got.size()
                                       << " messages, not each of the " << wanted.size()
                                       << " sent in order";
}

class JackMidiTest : public ::testing::Test {
 protected:
  JackMidiTest()
      : adapter(MakeJackAudioAdapter({})),
        input(adapter->makeMidiInput()),
        output(adapter->makeMidiOutput()) {
    input->ignoreTypes(false, true, false);
    input->setCallback(&MidiInbox::Receive, &inbox);
  }
  ~JackMidiTest() override {
    input->cancelCallback();
    stream.Close();
  }

  // What a failed wait needs to tell a lost client from a lost message.
  std::string State() {
    const long keysBefore = keys.Cycles();
    const long blocksBefore = processor.blocks.load();
    std::this_thread::sleep_for(200ms);
    return "; keys' cycles in 200 ms: " + std::to_string(keys.Cycles() - keysBefore) +
           ", the stream's blocks: " + std::to_string(processor.blocks.load() - blocksBefore) +
           ", the stream's error: \"" + adapter->getErrorText() + "\", the server's log:\n" +
           server.Log();
  }

  bool OpenStream() {
    const unsigned device = DuplexDevice(*adapter);
    return device != 0 &&
           stream.Open(*adapter, DuplexRequest(device, 256)) == AudioErrorCode::NoError;
  }

  JackServer server{256};
  JackMidiClient keys{"sf-test-keys"};
  std::unique_ptr<AudioAdapter> adapter;
  CopyProcessor processor;
  HostAudioStream stream{processor};
  MidiInbox inbox;
  std::unique_ptr<MidiInputAdapter> input;
  std::unique_ptr<MidiOutputAdapter> output;
};

TEST_F(JackMidiTest, theStreamsOwnClientCarriesNotesAndA512ByteSysExEachWay) {
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ASSERT_TRUE(keys.IsOpen());
  ASSERT_TRUE(OpenStream()) << adapter->getErrorText();
  EXPECT_EQ(input->getApiDisplayName(), "JACK");
  ASSERT_TRUE(OpenListed(*input, keys.Out(), "RtMidi Input")) << input->getErrorText();
  ASSERT_TRUE(OpenListed(*output, keys.In(), "RtMidi Output")) << output->getErrorText();
  EXPECT_TRUE(input->isPortOpen());
  EXPECT_TRUE(keys.IsConnected(false, "Stompforge:RtMidi Input"));
  EXPECT_TRUE(keys.IsConnected(true, "Stompforge:RtMidi Output"));
  EXPECT_EQ(JackPortsOf("Stompforge"), 3 + 2) << "one input, two outputs, MIDI in and out";
  ASSERT_TRUE(NotesGetThrough(keys, inbox)) << State();

  // Timing clock is dropped, active sensing kept, as the host filters.
  const MidiBytes sysEx = SysEx512();
  const auto sendIn = [&] {
    for (const MidiBytes& message : {kNote, MidiBytes{0xF8}, MidiBytes{0xFE}, sysEx})
      if (!keys.Send(message)) return false;
    return true;
  };
  const auto receiveIn = [&](std::size_t count) {
    WaitFor([&] { return inbox.Count() >= count; }, 3s);
    std::this_thread::sleep_for(100ms);
    return inbox.Take();
  };
  EXPECT_TRUE(ArrivesWhole(sendIn, receiveIn, {kNote, {0xFE}, sysEx})) << State();

  const auto sendOut = [&] {
    return output->sendMessage(kNote.data(), kNote.size()) &&
           output->sendMessage(sysEx.data(), sysEx.size());
  };
  const auto receiveOut = [&](std::size_t count) {
    std::vector<MidiBytes> got = keys.Received(count, 3s);
    std::this_thread::sleep_for(100ms);
    for (MidiBytes& late : keys.Received(0, 0ms)) got.push_back(std::move(late));
    return got;
  };
  EXPECT_TRUE(ArrivesWhole(sendOut, receiveOut, {kNote, sysEx}))
      << output->getErrorText() << State();
  const MidiBytes tooLong(513, 0xF0);
  EXPECT_FALSE(output->sendMessage(tooLong.data(), tooLong.size())) << "longer than a record";
}

// A port chosen while no stream is open (as the host chooses at start) is registered when the
// stream opens and connected once it runs; a reopened stream gets it back, and closing the port
// takes it off the client.
TEST_F(JackMidiTest, aPortChosenBeforeTheStreamComesWithItAndWithEachReopen) {
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ASSERT_TRUE(keys.IsOpen());
  ASSERT_TRUE(OpenListed(*input, keys.Out(), "RtMidi Input")) << input->getErrorText();
  ASSERT_TRUE(output->openVirtualPort("From Stompforge")) << output->getErrorText();
  EXPECT_FALSE(output->sendMessage(kNote.data(), kNote.size())) << "no port before the stream";
  EXPECT_EQ(JackPortsOf("Stompforge"), 0);
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "first open" : "reopened");
    ASSERT_TRUE(OpenStream()) << adapter->getErrorText();
    EXPECT_TRUE(keys.IsConnected(false, "Stompforge:RtMidi Input"));
    EXPECT_FALSE(keys.IsConnected(true, "Stompforge:From Stompforge", 0ms))
        << "others connect to it";
    EXPECT_EQ(JackPortsOf("Stompforge"), 5);
    EXPECT_TRUE(NotesGetThrough(keys, inbox)) << State();
    stream.Close();
  }
  ASSERT_TRUE(OpenStream()) << adapter->getErrorText();
  input->closePort();
  output->closePort();
  EXPECT_FALSE(input->isPortOpen());
  EXPECT_EQ(JackPortsOf("Stompforge"), 3);
}

TEST(NoAudioServer, withoutASequencerMidiIsReportedMissing) {
  UseAbsentJackServer();
  std::string inError, outError;
  auto input = MakeRtMidiInput("sf in", 100, &inError);
  auto output = MakeRtMidiOutput("sf out", &outError);
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer";
  EXPECT_FALSE(input);
  EXPECT_FALSE(output);
  EXPECT_NE(inError.find("sequencer"), std::string::npos) << inError;
  EXPECT_NE(outError.find("sequencer"), std::string::npos) << outError;
  // And with no JACK stream to carry ports, the JACK adapter's objects list nothing.
  auto jack = MakeJackAudioAdapter({});
  auto jackInput = jack->makeMidiInput();
  EXPECT_EQ(jackInput->getPortCount(), 0u);
  EXPECT_NE(jackInput->getErrorText().find("No JACK server"), std::string::npos);
}

}  // namespace
}  // namespace plugin::test
