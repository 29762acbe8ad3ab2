// The plug-in API base: host identification, the timer tick's order, the queues between the
// threads, and the user-interface operations.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/FakeWebViewImpl.h"
#include "tests/framework/TestPlugin.h"

namespace {

using stompforge_test::MakeTestConfig;
using stompforge_test::ScopedFakeWebViews;
using stompforge_test::TestPlugin;

TEST(SetHost, hostsAreFoundByLowerCaseNameInTableOrder) {
  // Each pair holds a host name and the ID expected for it. Matching is by part of the name, so
  // table order decides between overlapping entries: "WaveLab Elements 11" must reach its own
  // entry before the plain WaveLab one gives 31. The empty name yields 0, which differs from the
  // -1 a plug-in reports before SetHost has run.
  const std::pair<const char*, int> cases[] = {
      {"ZUREVU", 1},
      {"My Live Host", 9},
      {"WaveLab Elements 11", 32},
      {"WaveLab 12", 31},
      {"standalone", 24},
      {"Bitwig Studio", 34},
      {"Blue Cat's VST Host", 44},
      {"www browser", 35},
      {"Reaper", 0},
      {"", 0},
      // "live" inside "delivered" still counts; it comes before "standalone" in the table.
      {"delivered standalone", 9},
  };
  for (const auto& [name, id] : cases) {
    // A new plug-in for each name keeps the log down to the two entries of a single SetHost call.
    TestPlugin plugin;
    plugin.SetHost(name, 0x00020001);
    EXPECT_EQ(plugin.GetHostID(), id) << name;
    EXPECT_STREQ(plugin.GetHostName(), name);
    // The packed version 0x00020001 has 2 as its major part and 1 as its lowest part; the decimal
    // form is 2 * 10000 + 1 = 20001.
    EXPECT_EQ(plugin.GetHostVersion(true), 20001);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"host init", "host identified"}));
  }
  TestPlugin plugin;
  const std::string longName = std::string(300, 'x') + "Ardour";
  plugin.SetHost(longName.c_str(), 0);
  EXPECT_EQ(plugin.GetHostID(), 28);  // the whole name is searched
}

class Tick : public ::testing::Test {
 protected:
  // Level runs from 0 to 10, so a normalised 0.5 is a plain 5. The web view has to be opened
  // before its fake page can be fetched, and the log is cleared last so that tests see only what
  // they cause.
  void SetUp() override {
    plugin.GetParam(0)->InitDouble("Level", 0.0, 0.0, 10.0, 0.01);
    plugin.OpenWebView(nullptr, 0, 0, 100, 100);
    page = fakes.last();
    plugin.log.clear();
  }

  // Declared before plugin, so it is in place when the plug-in is built and is destroyed after it.
  ScopedFakeWebViews fakes;
  TestPlugin plugin;
  stompforge_test::FakeWebViewImpl* page = nullptr;
};

TEST_F(Tick, forwardsParametersThenMidiThenSysExThenRunsIdle) {
  const uint8_t sysExBytes[] = {0xF0, 0x7E, 0xF7};
  plugin::SysExData sysEx;
  sysEx.mSize = 3;
  std::copy(std::begin(sysExBytes), std::end(sysExBytes), sysEx.mData);
  ASSERT_TRUE(plugin.ProcessorSysExQueue().Push(sysEx));
  ASSERT_TRUE(plugin.ProcessorMidiQueue().Push(plugin::IMidiMsg(0, 176, 7, 127)));
  plugin.SendParameterValueFromAPI(0, 0.5, true);  // queues the plain 5
  // The last argument says whether the value is normalised. This one is plain, so the page
  // receives 2.5 / 10 = 0.25.
  plugin.SendParameterValueFromAPI(0, 2.5, false);
  plugin.SendParameterValueFromAPI(3, 0.5, true);  // no such parameter
  // Logs how many scripts the page has already received when idle runs. "scripts 3" therefore
  // proves that parameters and MIDI were sent before it.
  plugin.onIdle = [&] { plugin.Log("scripts " + std::to_string(page->scripts.size())); };

  plugin.OnTimer();
  EXPECT_EQ(page->scripts, (std::vector<std::string>{"SPVFD(0, 0.500000)", "SPVFD(0, 0.250000)",
                                                     "SMMFD(176, 7, 127)"}));
  // SysEx adds no script to the page; it shows up only in this log, ahead of idle.
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"sysexUI 3", "idle", "scripts 3"}));

  plugin.log.clear();
  // The first tick drained the queues, so a second one sends nothing and still runs idle.
  plugin.OnTimer();
  EXPECT_EQ(page->scripts.size(), 3u);
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"idle", "scripts 3"}));
}

TEST_F(Tick, aTickStartedInsideIdleWorkDoesNothing) {
  int nNested = 0;
  plugin.onIdle = [&] {
    // If the nested tick did its work, it would call onIdle again and the count would reach 2
    // within the first OnTimer.
    if (nNested++ == 0) plugin.OnTimer();  // a modal dialog's nested loop
  };
  plugin.OnTimer();
  EXPECT_EQ(nNested, 1);
  // The guard is lifted once the outer tick ends, so a later tick runs idle again.
  plugin.OnTimer();
  EXPECT_EQ(nNested, 2);
}

// Counts the default elements accepted before Push first returns false; the refused one is not
// counted. The bound of 10000 ends the loop even if a queue never reports that it is full.
template <class T>
int FillUntilFull(plugin::SPSCQueue<T>& queue) {
  int n = 0;
  while (queue.Push(T{}) && n < 10000) ++n;
  return n;
}

// A ring buffer can leave one slot empty to tell a full queue from an empty one. The numbers below
// are what callers can really store.
TEST(Queues, holdOneElementFewerThanTheirSlots) {
  TestPlugin plugin;
  EXPECT_EQ(FillUntilFull(plugin.EditorMidiQueue()), 32);
  EXPECT_EQ(FillUntilFull(plugin.ProcessorMidiQueue()), 32);
  EXPECT_EQ(FillUntilFull(plugin.EditorSysExQueue()), 4);
  EXPECT_EQ(FillUntilFull(plugin.ProcessorSysExQueue()), 4);
  EXPECT_EQ(plugin.ProcessorMidiQueue().ElementsAvailable(), 32);
  plugin::IMidiMsg msg;
  // One pop frees exactly one place, so the first push fits and the second is refused.
  ASSERT_TRUE(plugin.ProcessorMidiQueue().Pop(msg));
  EXPECT_TRUE(plugin.ProcessorMidiQueue().Push(msg));
  EXPECT_FALSE(plugin.ProcessorMidiQueue().Push(msg));

  ScopedFakeWebViews fakes;
  TestPlugin counting;
  counting.OpenWebView(nullptr, 0, 0, 1, 1);
  // No tick runs in between, so the queue fills up: 512 changes reach the page and the other 88
  // are lost without the caller being told.
  for (int i = 0; i < 600; ++i) counting.SendParameterValueFromAPI(0, 0.0, false);
  counting.OnTimer();
  EXPECT_EQ(fakes.last()->scripts.size(), 512u);
}

TEST(Queues, deferredMessagesWaitForTheAudioThread) {
  TestPlugin plugin;
  plugin.SendMidiMsgFromUI(plugin::IMidiMsg(0, 144, 60, 100));
  plugin::IMidiMsg msg;
  ASSERT_TRUE(plugin.EditorMidiQueue().Pop(msg));
  EXPECT_EQ(msg.mData1, 60);

  // 512 bytes is the most one queued SysEx message can carry, so these two sizes lie on either
  // side of the limit.
  const std::vector<uint8_t> fits(512, 0x42);
  const std::vector<uint8_t> tooLong(513, 0x42);
  plugin.DeferSysexMsg(plugin::ISysEx(5, fits.data(), 512));
  plugin.DeferSysexMsg(plugin::ISysEx(5, tooLong.data(), 513));  // dropped, not cut
  plugin.DeferSysexMsg(plugin::ISysEx(0, nullptr, 2));           // no bytes: zeros
  plugin::SysExData data;
  ASSERT_TRUE(plugin.EditorSysExQueue().Pop(data));
  EXPECT_EQ(data.mOffset, 5);
  EXPECT_EQ(data.mSize, 512);
  EXPECT_EQ(data.mData[511], 0x42);
  // The second entry is already the two-byte message, so the 513-byte one took no place in the
  // queue.
  ASSERT_TRUE(plugin.EditorSysExQueue().Pop(data));
  EXPECT_EQ(data.mSize, 2);
  EXPECT_EQ(data.mData[0], 0);
  EXPECT_FALSE(plugin.EditorSysExQueue().Pop(data));

  // The standalone wrapper sends page SysEx straight out instead of queueing it.
  const uint8_t bytes[] = {0xF0, 1, 0xF7};
  plugin.SendSysexMsgFromUI(plugin::ISysEx(0, bytes, 3));
  EXPECT_EQ(plugin.sentSysEx.size(), 1u);
}

TEST(UserInterface, operationsReachTheHostSideInOrder) {
  TestPlugin plugin;
  plugin.log.clear();
  plugin.DirtyParametersFromUI();
  // One entry for each of the default configuration's three parameters, beginning with index 0.
  EXPECT_EQ(plugin.log.size(), 3u);
  EXPECT_EQ(plugin.log[0], "inform 0 0.000000");

  // With false as the last argument the call succeeds but the stored size stays as it was, so the
  // width is still 800.
  EXPECT_TRUE(plugin.EditorResizeFromUI(1, 2, false));
  EXPECT_EQ(plugin.GetEditorWidth(), 800);
  // This is the size the editor already has, so there is nothing to change and the call returns
  // false.
  EXPECT_FALSE(plugin.EditorResizeFromUI(800, 600, true));
  EXPECT_TRUE(plugin.EditorResizeFromUI(640, 480, true));
  EXPECT_EQ(plugin.GetEditorHeight(), 480);

  plugin.log.clear();
  plugin.SendArbitraryMsgFromUI(1000, -1, 2, "hi");
  EXPECT_EQ(plugin.log, (std::vector<std::string>{"message 1000 -1 2 [hi]"}));
}

TEST(HostQueries, importantParametersAndStateComparison) {
  TestPlugin eight(MakeTestConfig(8));
  UtilTypedBuf<int> results;
  // Asking for three of eight parameters gives indexes 0, 1 and 2. Below, a plug-in with just
  // three parameters gives none for the same request.
  eight.OnHostRequestingImportantParameters(3, results);
  ASSERT_EQ(results.GetSize(), 3);
  EXPECT_EQ(results.Get()[2], 2);
  TestPlugin three(MakeTestConfig(3));
  UtilTypedBuf<int> none;
  three.OnHostRequestingImportantParameters(3, none);
  EXPECT_EQ(none.GetSize(), 0);

  three.GetParam(0)->Set(0.5);
  // The start position counts doubles, not bytes: 1 skips the 9.0, and the other three entries
  // line up with parameters 0 to 2. A difference of 1e-6 still counts as equal, one of 1e-4 does
  // not.
  double state[4] = {9.0, 0.5 + 1e-6, 0.0, 0.0};
  EXPECT_TRUE(three.CompareState(reinterpret_cast<const uint8_t*>(state), 1));
  state[1] = 0.5 + 1e-4;
  EXPECT_FALSE(three.CompareState(reinterpret_cast<const uint8_t*>(state), 1));

  // Starts out non-empty to show that the buffer is cleared even though the call returns false.
  char text[8] = "x";
  EXPECT_FALSE(three.GetMidiNoteText(60, text));
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(three.OnHostRequestingSupportedViewConfiguration(0, 0));
  EXPECT_FALSE(three.OnHostRequestingSupportedViewConfiguration(1, 0));
}

}  // namespace
