// The wrapper's queues between a MIDI input thread, an audio thread and the main thread,
// checked under ThreadSanitizer: every message arrives whole and in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/app/TestAppPlugin.h"

namespace plugin::test {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kShortMessages = 3000;
constexpr int kSysExEvery = 15;
// 3000 / 15 = 200 SysEx messages, mixed in with the short ones.
constexpr int kSysExMessages = kShortMessages / kSysExEvery;
constexpr std::size_t kSysExBytes = 100;

// Splits the number into two 7-bit data bytes: 300 becomes 44 and 2, and 44 | (2 << 7) is 300
// again. It works up to 16383, which the counts here stay below.
IMidiMsg Numbered(int i) {
  return IMidiMsg(0, 0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>(i >> 7));
}
// Reads both kinds, since a SysEx message from NumberedSysEx keeps its number in the same two
// bytes.
int NumberOf(const unsigned char* bytes) {
  return bytes[1] | (bytes[2] << 7);
}

// The filling depends on the number too, so a message pieced together from two others does not
// compare equal. For 250 it is 50, with 122 and 1 as the number bytes.
Bytes NumberedSysEx(int i) {
  Bytes bytes(kSysExBytes, static_cast<unsigned char>(i % 100));
  bytes.front() = 0xF0;
  bytes[1] = static_cast<unsigned char>(i & 0x7F);
  bytes[2] = static_cast<unsigned char>(i >> 7);
  bytes.back() = 0xF7;
  return bytes;
}

TEST(PluginAPPThreads, messagesCrossFromTheMidiThreadThroughTheAudioThreadToTheMainThreadInOrder) {
  TestAppPlugin plugin;
  plugin.passThrough = true;
  FakeMidiOutput output;
  plugin.SetMidiOutput(&output);
  std::atomic<bool> audioDone{false};

  // A full queue makes this thread try again, so no input is lost and the processor must see every
  // number.
  std::thread midi([&] {
    for (int i = 0; i < kShortMessages; ++i) {
      while (!plugin.QueueMidiInput(Numbered(i))) std::this_thread::yield();
      if (i % kSysExEvery == 0) {
        const Bytes sysEx = NumberedSysEx(i / kSysExEvery);
        while (!plugin.QueueSysExInput(sysEx.data(), sysEx.size())) std::this_thread::yield();
      }
    }
  });
  std::thread audio([&] {
    std::vector<double> input(64, 0.25), out0(64), out1(64);
    double* ins[1] = {input.data()};
    double* outs[2] = {out0.data(), out1.data()};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // nEvents is read on the thread that runs the blocks; the main thread reads it only after the
    // join. The deadline ends the loop if messages stop coming.
    while (plugin.nEvents < kShortMessages + kSysExMessages &&
           std::chrono::steady_clock::now() < deadline)
      plugin.AppProcess(ins, outs, 64);
    audioDone.store(true);
  });
  while (!audioDone.load()) plugin.FlushMidiOutput();
  midi.join();
  audio.join();
  // Takes what was queued after the last flush of the loop.
  plugin.FlushMidiOutput();

  ASSERT_EQ(plugin.nEvents, kShortMessages + kSysExMessages);
  // Counted separately, because a block takes short messages before SysEx and so order holds only
  // within one kind.
  int nextShort = 0;
  int nextSysEx = 0;
  for (int k = 0; k < plugin.nEvents; ++k) {
    const TestAppPlugin::Event& event = plugin.events[std::size_t(k)];
    if (event.isSysEx) {
      ASSERT_EQ(plugin.SysExBytes(event), NumberedSysEx(nextSysEx++)) << k;
    } else {
      const unsigned char bytes[3] = {event.msg.mStatus, event.msg.mData1, event.msg.mData2};
      ASSERT_EQ(NumberOf(bytes), nextShort++) << k;
    }
  }

  // Output the main thread could not take in time is dropped, but never reordered or cut.
  int lastShort = -1;
  // Numbers may skip but must rise. Starting at -1 lets message 0 pass.
  int lastSysEx = -1;
  for (const Bytes& sent : output.sent) {
    if (sent.front() == 0xF0) {
      ASSERT_EQ(sent.size(), kSysExBytes);
      const int number = NumberOf(sent.data());
      ASSERT_GT(number, lastSysEx);
      ASSERT_EQ(sent, NumberedSysEx(number));
      lastSysEx = number;
    } else {
      ASSERT_EQ(sent.size(), 3u);
      ASSERT_GT(NumberOf(sent.data()), lastShort);
      lastShort = NumberOf(sent.data());
    }
  }
  // Rules out a pass in which hardly any output arrived.
  EXPECT_GT(lastShort, 0);
  EXPECT_EQ(output.sentOnAudioThread, 0);
}

// A thread that is neither the main nor the audio thread only queues: the main thread alone
// pops the queues and talks to the MIDI library.
TEST(PluginAPPThreads, onlyTheMainThreadSendsWhatOtherThreadsSend) {
  TestAppPlugin plugin;
  FakeMidiOutput output;
  plugin.SetMidiOutput(&output);
  constexpr int kMessages = 2000;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    for (int i = 0; i < kMessages; ++i) {
      if (i % 100 == 0) {
        // The SysEx message carries i itself, not a count of its own, so both kinds form one
        // sequence from 0 to 1999.
        const Bytes sysEx = NumberedSysEx(i);
        while (!plugin.SendSysEx(ISysEx(0, sysEx.data(), static_cast<int>(sysEx.size()))))
          std::this_thread::yield();
      } else {
        while (!plugin.SendMidiMsg(Numbered(i))) std::this_thread::yield();
      }
    }
    workerDone.store(true);
  });
  while (!workerDone.load()) plugin.FlushMidiOutput();
  worker.join();
  plugin.FlushMidiOutput();

  EXPECT_EQ(output.sentOffMainThread, 0);
  // The worker retries each refused send, so here, unlike above, nothing may be missing.
  ASSERT_EQ(output.sent.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    const Bytes& sent = output.sent[static_cast<std::size_t>(i)];
    ASSERT_EQ(NumberOf(sent.data()), i) << i;
    if (i % 100 == 0) {
      ASSERT_EQ(sent, NumberedSysEx(i));
    }
  }
}

}  // namespace
}  // namespace plugin::test
