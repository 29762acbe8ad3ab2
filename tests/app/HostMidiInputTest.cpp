/*
 * Calls the MIDI callback directly, with no port behind it, and checks which of the two queues
 * receives the message. The HostMidiInput travels as the callback's user data, as it would with a
 * real port. Short messages arrive padded to three bytes, SysEx arrives whole, and empty or
 * overlong messages arrive nowhere.
 */
#include "app/midi/HostMidiInput.h"

#include <gtest/gtest.h>

#include <vector>

namespace plugin::test {
namespace {

// Keeps a copy of each message in order of arrival. Both methods return true, so the queues never
// appear full.
struct RecordingQueues final : MidiInputQueues {
  bool QueueMidiInput(const IMidiMsg& msg) noexcept override {
    shortMessages.push_back({static_cast<unsigned char>(msg.mStatus), msg.mData1, msg.mData2});
    EXPECT_EQ(msg.mOffset, 0);
    return true;
  }
  bool QueueSysExInput(const unsigned char* bytes, std::size_t size) noexcept override {
    sysEx.emplace_back(bytes, bytes + size);
    return true;
  }
  std::vector<std::vector<unsigned char>> shortMessages;
  std::vector<std::vector<unsigned char>> sysEx;
};

using Bytes = std::vector<unsigned char>;

TEST(HostMidiInput, eachMessageReachesTheQueueOfItsKindOrIsDropped) {
  struct Case {
    const char* what;
    Bytes message;
    Bytes queuedShort;  // empty: nothing on the short queue
    bool queuedAsSysEx;
  };
  Bytes sysEx512(512, 0x11), long513(513, 0x11);
  // Both messages are framed by F0 and F7 and differ only in length, so the 513-byte one can be
  // dropped for its size alone: 512 is the longest that is queued.
  sysEx512.front() = long513.front() = 0xF0;
  sysEx512.back() = long513.back() = 0xF7;
  // The note and the 3-byte SysEx have the same length but go to different queues, so the first
  // byte decides between them, not the size.
  const std::vector<Case> cases = {
      {"0 bytes", {}, {}, false},
      {"clock, 1 byte", {0xF8}, {0xF8, 0, 0}, false},
      {"program change, 2 bytes", {0xC3, 5}, {0xC3, 5, 0}, false},
      {"note, 3 bytes", {0x90, 60, 100}, {0x90, 60, 100}, false},
      {"3-byte SysEx", {0xF0, 0x7E, 0xF7}, {}, true},
      {"4 bytes", {0xF0, 1, 2, 0xF7}, {}, true},
      {"512 bytes", sysEx512, {}, true},
      {"513 bytes", long513, {}, false},
  };
  for (const Case& c : cases) {
    RecordingQueues queues;
    HostMidiInput input(queues);
    HostMidiInput::MidiCallback(0.5, c.message.data(), c.message.size(), &input);
    if (c.queuedShort.empty()) {
      EXPECT_TRUE(queues.shortMessages.empty()) << c.what;
    } else {
      // Comparing with a list of one also proves that the message was queued only once.
      EXPECT_EQ(queues.shortMessages, std::vector<Bytes>{c.queuedShort}) << c.what;
    }
    if (c.queuedAsSysEx) {
      EXPECT_EQ(queues.sysEx, std::vector<Bytes>{c.message}) << c.what;
    } else {
      EXPECT_TRUE(queues.sysEx.empty()) << c.what;
    }
  }
}

TEST(HostMidiInput, nothingIsQueuedOnceTheHostIsExiting) {
  RecordingQueues queues;
  HostMidiInput input(queues);
  const Bytes note = {0x90, 60, 100}, sysEx = {0xF0, 1, 2, 0xF7};
  // This note goes through before the exit, which shows that the later silence comes from
  // SetExiting. It is the one message counted below.
  HostMidiInput::MidiCallback(0, note.data(), note.size(), &input);
  input.SetExiting();
  HostMidiInput::MidiCallback(0, note.data(), note.size(), &input);
  HostMidiInput::MidiCallback(0, sysEx.data(), sysEx.size(), &input);
  EXPECT_EQ(queues.shortMessages.size(), 1u);
  EXPECT_TRUE(queues.sysEx.empty());
}

}  // namespace
}  // namespace plugin::test
