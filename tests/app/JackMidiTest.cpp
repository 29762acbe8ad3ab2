// MIDI ports over a private JACK server with the dummy driver, and without any MIDI system.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MidiAdapter.h"
#include "tests/app/JackServer.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

using testsupport::WaitFor;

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
