/*
 * Drives the standalone plug-in wrapper with no sound card or MIDI port. Incoming messages enter
 * through HostMidiInput's callback and wait in queues until the next AppProcess call hands them to
 * the plug-in and copies them to the editor's queues, so a test must run a block before it looks
 * at events. Outgoing messages go straight to a fake port when sent from the main thread, but are
 * queued when sent on the audio thread, until a later main-thread send, FlushMidiOutput or a timer
 * on the GLib main context passes them on. The last test puts a real HostAudioStream over a fake
 * adapter in front of it.
 */
#include "app/PluginAPP.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "app/midi/HostMidiInput.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestAppPlugin.h"

namespace plugin::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Calls the static callback the way the MIDI library does, with the input object as user data. The
// message is at most queued here; nothing is processed until a block runs.
void Receive(HostMidiInput& input, const Bytes& message) {
  HostMidiInput::MidiCallback(0.0, message.data(), message.size(), &input);
}

// The size counts both framing bytes, so SysEx(6, 0x55) is F0, four times 55, F7. It must be at
// least 2: with 1 the end byte overwrites the start, and with 0 front() is undefined. The tag
// tells messages apart.
Bytes SysEx(std::size_t size, unsigned char tag) {
  Bytes bytes(size, tag);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

// Leaves out the sample offset, which tests check on its own where it matters.
Bytes ShortBytes(const IMidiMsg& msg) {
  return {msg.mStatus, msg.mData1, msg.mData2};
}

// One 64-frame block of host buffers: input frame i holds i + 1.
struct HostBlock {
  // Counting from 1 keeps each input frame different from silence. The vectors below have their 64
  // elements before this body runs, as member initialisers come first.
  HostBlock() {
    for (int i = 0; i < 64; ++i) input[std::size_t(i)] = i + 1;
  }
  std::vector<double> input = std::vector<double>(64);
  // -1 is a value the plug-in does not produce from these inputs, so a frame left unwritten shows.
  std::vector<double> out0 = std::vector<double>(64, -1.0);
  std::vector<double> out1 = std::vector<double>(64, -1.0);
  // These point into this object's own vectors, which must therefore be declared above them. A
  // copied HostBlock would still point at the original's buffers.
  double* ins[1] = {input.data()};
  double* outs[2] = {out0.data(), out1.data()};
};

void RunBlock(PluginAPP& plugin) {
  HostBlock block;
  plugin.AppProcess(block.ins, block.outs, 64);
}

// Runs the default GLib context until done() or ten seconds have passed (a loaded machine).
template <typename Done>
bool IterateMainContextUntil(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // FALSE makes each iteration return at once when nothing is ready, so the deadline is checked
  // even if no timer fires.
  while (!done() && std::chrono::steady_clock::now() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  return done();
}

TEST(PluginAPP, startsAsAStandalonePlugInWithEveryChannelConnectedAndBlocksOf512) {
  TestAppPlugin plugin;
  EXPECT_EQ(plugin.GetAPI(), kAPIAPP);
  EXPECT_EQ(plugin.NChannelsConnected(kInput), 1);
  EXPECT_EQ(plugin.NChannelsConnected(kOutput), 2);
  EXPECT_EQ(plugin.GetBlockSize(), 512);
}

TEST(PluginAPP, eachMidiInputReachesTheProcessorAsItsKindOrIsDropped) {
  // With both flags false the message must be dropped; no case sets both.
  struct Case {
    const char* what;
    Bytes message;
    bool asShort;
    bool asSysEx;
  };
  // 512 bytes is the longest SysEx accepted and 513 the first refused. Nothing is shortened to
  // fit.
  const std::vector<Case> cases = {
      {"0 bytes", {}, false, false},
      {"note, 3 bytes", {0x90, 60, 100}, true, false},
      {"4 bytes", SysEx(4, 0x22), false, true},
      {"512 bytes", SysEx(512, 0x33), false, true},
      {"513 bytes", SysEx(513, 0x44), false, false},
  };
  for (const Case& c : cases) {
    // A new plug-in for each case starts with no events and empty queues, so the counts below
    // belong to this message alone.
    TestAppPlugin plugin;
    HostMidiInput input(plugin);
    Receive(input, c.message);
    RunBlock(plugin);

    ASSERT_EQ(plugin.nEvents, c.asShort || c.asSysEx ? 1 : 0) << c.what;
    IMidiMsg toEditor;
    SysExData sysExToEditor;
    if (c.asShort) {
      EXPECT_FALSE(plugin.events[0].isSysEx) << c.what;
      EXPECT_EQ(ShortBytes(plugin.events[0].msg), c.message) << c.what;
      // The message lands on the first frame of the block.
      EXPECT_EQ(plugin.events[0].msg.mOffset, 0) << c.what;
      ASSERT_TRUE(plugin.ProcessorMidiQueue().Pop(toEditor)) << c.what;
      EXPECT_EQ(ShortBytes(toEditor), c.message) << c.what;
    }
    if (c.asSysEx) {
      EXPECT_TRUE(plugin.events[0].isSysEx) << c.what;
      EXPECT_EQ(plugin.SysExBytes(plugin.events[0]), c.message) << c.what;
      ASSERT_TRUE(plugin.ProcessorSysExQueue().Pop(sysExToEditor)) << c.what;
      EXPECT_EQ(Bytes(sysExToEditor.mData, sysExToEditor.mData + sysExToEditor.mSize), c.message)
          << c.what;
    }
    // Each expected copy was popped above, so an element left in either queue means a message was
    // forwarded twice or as the wrong kind.
    EXPECT_FALSE(plugin.ProcessorMidiQueue().Pop(toEditor)) << c.what;
    EXPECT_FALSE(plugin.ProcessorSysExQueue().Pop(sysExToEditor)) << c.what;
  }
}

TEST(PluginAPP, fullInputQueuesDropTheNewMessageAndTheNextBlockTakesTheRestInOrder) {
  TestAppPlugin plugin;
  HostMidiInput input(plugin);
  // One more than each queue holds: 32 of 33 short messages and 4 of 5 SysEx messages stay. It is
  // the newest that is lost, so the survivors are numbered 0 to 31 and 0 to 3.
  for (unsigned char i = 0; i < 33; ++i) Receive(input, {0x90, i, 100});
  for (unsigned char i = 0; i < 5; ++i) Receive(input, SysEx(8, i));
  RunBlock(plugin);

  ASSERT_EQ(plugin.nEvents, 32 + 4);
  for (int i = 0; i < 32; ++i) {
    EXPECT_FALSE(plugin.events[std::size_t(i)].isSysEx);
    EXPECT_EQ(plugin.events[std::size_t(i)].msg.mData1, i);
  }
  // The SysEx events follow the 32 short ones, so they sit at indexes 32 to 35.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(plugin.SysExBytes(plugin.events[std::size_t(32 + i)]), SysEx(8, i));
  EXPECT_EQ(plugin.ProcessorMidiQueue().ElementsAvailable(), 32);
  EXPECT_EQ(plugin.ProcessorSysExQueue().ElementsAvailable(), 4);

  // Emptied, the queues take messages again.
  Receive(input, {0x80, 7, 0});
  RunBlock(plugin);
  ASSERT_EQ(plugin.nEvents, 37);
  EXPECT_EQ(ShortBytes(plugin.events[36].msg), (Bytes{0x80, 7, 0}));
}

TEST(PluginAPP, aBlockTakesMidiInputThenSysExInputThenTheEditorsMessages) {
  TestAppPlugin plugin;
  HostMidiInput input(plugin);
  // Sent in nearly the reverse of the expected order: the result depends on the source of a
  // message, and arrival order counts only within one source.
  plugin.SendMidiMsgFromUI(IMidiMsg(0, 0xB0, 1, 2));
  Receive(input, SysEx(6, 0x55));
  Receive(input, {0x90, 60, 100});
  Receive(input, {0x80, 60, 0});
  RunBlock(plugin);

  ASSERT_EQ(plugin.nEvents, 4);
  EXPECT_EQ(ShortBytes(plugin.events[0].msg), (Bytes{0x90, 60, 100}));
  EXPECT_EQ(ShortBytes(plugin.events[1].msg), (Bytes{0x80, 60, 0}));
  EXPECT_EQ(plugin.SysExBytes(plugin.events[2]), SysEx(6, 0x55));
  EXPECT_EQ(ShortBytes(plugin.events[3].msg), (Bytes{0xB0, 1, 2}));
  // Only what came from the MIDI input goes back to the editor.
  EXPECT_EQ(plugin.ProcessorMidiQueue().ElementsAvailable(), 2);
}

TEST(PluginAPP, nothingIsQueuedOnceTheHostIsExiting) {
  TestAppPlugin plugin;
  HostMidiInput input(plugin);
  // The callback may still be called after this, but it discards what it gets.
  input.SetExiting();
  Receive(input, {0x90, 60, 100});
  Receive(input, SysEx(4, 0x11));
  RunBlock(plugin);
  EXPECT_EQ(plugin.nEvents, 0);
}

TEST(PluginAPP, aBlockRunsOnTheHostsBuffersForTheFramesItIsGiven) {
  // plugType 1 is the instrument, which must get silence even when the host passes input buffers.
  // A null input list must be taken as silence too.
  struct Case {
    const char* what;
    int plugType;
    bool withInputList;
    bool hearsInput;
  };
  for (const Case& c : {Case{"effect", 0, true, true}, Case{"instrument", 1, true, false},
                        Case{"no input list", 0, false, false}}) {
    TestAppPlugin plugin(MakeAppTestConfig(true, c.plugType));
    HostBlock block;
    plugin.AppProcess(c.withInputList ? block.ins : nullptr, block.outs, 64);
    // The block size is still 512: the plug-in must keep to the 64 frames it was given.
    EXPECT_EQ(plugin.lastFrames, 64) << c.what;
    for (std::size_t i = 0; i < 64; ++i) {
      // The test plug-in copies its input to the first output and doubles it on the second: frame
      // 4 holds 5, so 5 and 10 are expected. The different gains would expose swapped channels.
      const double in = c.hearsInput ? block.input[i] : 0.0;
      ASSERT_EQ(block.out0[i], in) << c.what << " frame " << i;
      ASSERT_EQ(block.out1[i], 2 * in) << c.what << " frame " << i;
    }
  }
}

TEST(PluginAPP, midiSentOnTheAudioThreadIsOnlyQueuedAndTheMainThreadSendsItInOrder) {
  TestAppPlugin plugin;
  FakeMidiOutput output;
  plugin.SetMidiOutput(&output);
  plugin.passThrough = true;
  HostMidiInput input(plugin);
  Receive(input, {0x90, 60, 100});
  Receive(input, SysEx(512, 0x66));
  // AppProcess runs on the test's own thread here, yet what the plug-in sends from inside it is
  // treated as coming from the audio thread, so the port has seen nothing afterwards.
  RunBlock(plugin);
  EXPECT_TRUE(output.sent.empty());

  // A send from the main thread goes out after what the audio thread queued.
  EXPECT_TRUE(plugin.SendMidiMsg(IMidiMsg(0, 0x80, 60, 0)));
  EXPECT_EQ(output.sent, (std::vector<Bytes>{{0x90, 60, 100}, SysEx(512, 0x66), {0x80, 60, 0}}));

  // The timer passes queued output on by itself.
  Receive(input, {0x90, 62, 90});
  RunBlock(plugin);
  // Three messages went out above, so the fourth can only come from the timer, since no send or
  // flush is called here.
  EXPECT_TRUE(IterateMainContextUntil([&] { return output.sent.size() == 4; }));
  EXPECT_EQ(output.sent.back(), (Bytes{0x90, 62, 90}));
  EXPECT_EQ(output.sentOnAudioThread, 0);
}

TEST(PluginAPP, queuedOutputKeepsItsOrderAcrossShortAndSysExMessages) {
  TestAppPlugin plugin;
  FakeMidiOutput output;
  plugin.SetMidiOutput(&output);
  const Bytes first = SysEx(6, 0x11);
  const Bytes second = SysEx(9, 0x22);
  {
    // Makes this thread count as the audio thread until the closing brace, so the sends below are
    // queued.
    AudioThreadScope audioThread;
    EXPECT_TRUE(plugin.SendSysEx(ISysEx(0, first.data(), static_cast<int>(first.size()))));
    EXPECT_TRUE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 60, 100)));
    EXPECT_TRUE(plugin.SendSysEx(ISysEx(0, second.data(), static_cast<int>(second.size()))));
    EXPECT_TRUE(plugin.SendMidiMsg(IMidiMsg(0, 0x80, 60, 0)));
  }
  EXPECT_TRUE(output.sent.empty());
  plugin.FlushMidiOutput();
  // Short and SysEx messages have separate queues with their own sizes, so their common order has
  // to be recorded beside them. Draining one queue and then the other would give both notes
  // together.
  EXPECT_EQ(output.sent, (std::vector<Bytes>{first, {0x90, 60, 100}, second, {0x80, 60, 0}}));

  // A full SysEx queue refuses the message and leaves no mark in the order behind.
  {
    AudioThreadScope audioThread;
    int queued = 0;
    while (plugin.SendSysEx(ISysEx(0, first.data(), static_cast<int>(first.size())))) ++queued;
    // The loop stops at the first refusal. One slot stays free, so a queue of N slots holds N - 1
    // messages.
    EXPECT_EQ(queued, PluginAPP::kSysExOutputSlots - 1);
    EXPECT_TRUE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 61, 1)));
  }
  output.sent.clear();
  plugin.FlushMidiOutput();
  // The kSysExOutputSlots - 1 messages that fitted plus the one short message make exactly
  // kSysExOutputSlots.
  ASSERT_EQ(output.sent.size(), static_cast<std::size_t>(PluginAPP::kSysExOutputSlots));
  EXPECT_EQ(output.sent.back(), (Bytes{0x90, 61, 1}));
}

TEST(PluginAPP, midiOutputNeedsAPlugInThatSendsItAnOutputPortAndBytes) {
  const std::vector<unsigned char> two = {0xF0, 0xF7};
  const Bytes long513 = SysEx(513, 0x77);
  {
    // false makes a plug-in that does not send MIDI, which must refuse even with a port attached.
    TestAppPlugin plugin(MakeAppTestConfig(false));
    FakeMidiOutput output;
    plugin.SetMidiOutput(&output);
    EXPECT_FALSE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 1, 2)));
    EXPECT_FALSE(plugin.SendSysEx(ISysEx(0, two.data(), 2)));
    EXPECT_TRUE(output.sent.empty());
  }
  TestAppPlugin plugin;
  EXPECT_FALSE(plugin.SendMidiMsg(IMidiMsg(0, 0x90, 1, 2))) << "no output port";
  FakeMidiOutput output;
  plugin.SetMidiOutput(&output);
  // A length of zero and a null pointer are both refused before they reach the port.
  EXPECT_FALSE(plugin.SendSysEx(ISysEx(0, two.data(), 0)));
  EXPECT_FALSE(plugin.SendSysEx(ISysEx(0, nullptr, 2)));
  EXPECT_TRUE(output.sent.empty());

  plugin.SendSysexMsgFromUI(ISysEx(0, two.data(), 2));
  EXPECT_TRUE(plugin.SendSysEx(ISysEx(0, long513.data(), 513)))
      << "the main thread sends any length";
  EXPECT_EQ(output.sent, (std::vector<Bytes>{two, long513}));

  {
    AudioThreadScope audioThread;
    // The queue's records have a fixed size of 512 bytes, a limit that does not apply to the
    // direct send above.
    EXPECT_FALSE(plugin.SendSysEx(ISysEx(0, long513.data(), 513))) << "longer than a record";
    int queued = 0;
    while (plugin.SendMidiMsg(IMidiMsg(0, 0xF8, 0, 0))) ++queued;
    // The full count also shows that the refused SysEx message used up no slot.
    EXPECT_EQ(queued, PluginAPP::kMidiOutputSlots - 1);
  }
  // Detached while the short queue is full, so the flush has something to discard. The two
  // messages still counted are the ones sent directly.
  plugin.SetMidiOutput(nullptr);
  plugin.FlushMidiOutput();
  EXPECT_EQ(output.sent.size(), 2u) << "queued output without a port is dropped";
}

TEST(PluginAPP, editorResizeStoresANewSizeAndResizesTheWindowOnlyThroughItsHook) {
  TestAppPlugin plugin;
  // False means that nothing changed: 800 by 600 is already the size. The next call has no hook to
  // run but stores its size and returns true.
  EXPECT_FALSE(plugin.EditorResize(800, 600));
  EXPECT_TRUE(plugin.EditorResize(900, 700));
  EXPECT_EQ(plugin.GetEditorWidth(), 900);
  EXPECT_EQ(plugin.GetEditorHeight(), 700);

  std::vector<std::pair<int, int>> resized;
  plugin.SetMainWindowResize([&](int width, int height) { resized.emplace_back(width, height); });
  // Repeating the stored size must not call the hook.
  EXPECT_FALSE(plugin.EditorResize(900, 700));
  EXPECT_TRUE(resized.empty());
  EXPECT_TRUE(plugin.EditorResize(1000, 650));
  EXPECT_EQ(resized, (std::vector<std::pair<int, int>>{{1000, 650}}));
  EXPECT_EQ(plugin.GetEditorWidth(), 1000);
  EXPECT_EQ(plugin.GetEditorHeight(), 650);
}

TEST(PluginAPP, theHostsStreamDrivesItIn64FrameBlocksWithItsMidi) {
  TestAppPlugin plugin;
  plugin.SetBlockSize(64);
  HostMidiInput input(plugin);
  FakeAudioAdapter fake;
  HostAudioStream stream(plugin);
  // The device works in 100 frames and the plug-in in 64, so the stream has to regroup them and
  // blocks do not line up with callbacks.
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 100)), AudioErrorCode::NoError);
  for (unsigned char k = 0; k < 10; ++k) {
    // Each pump of 100 frames completes at least one 64-frame block, so every message is taken
    // before the next arrives.
    Receive(input, {0x90, k, 100});
    ASSERT_TRUE(fake.Pump(100));
  }
  // The ending is only a request: it takes another callback to act on it, so the device is pumped
  // once more before Close.
  stream.RequestEnding();
  ASSERT_TRUE(fake.Pump(100));
  EXPECT_TRUE(stream.Close());

  // Eleven pumps of 100 frames give 1100, which is 17 whole blocks (1088 frames) with 12 frames
  // left over.
  EXPECT_EQ(plugin.blocks.load(), 1100 / 64);
  EXPECT_EQ(plugin.lastFrames, 64);
  ASSERT_EQ(plugin.nEvents, 10);
  for (int k = 0; k < plugin.nEvents; ++k) EXPECT_EQ(plugin.events[std::size_t(k)].msg.mData1, k);
  const auto& out = fake.Output();
  // The ratio holds through fades and silence as well, since both channels are scaled alike.
  for (std::size_t i = 0; i < out[0].size(); ++i) ASSERT_EQ(out[1][i], 2 * out[0][i]) << i;
}

}  // namespace
}  // namespace plugin::test
