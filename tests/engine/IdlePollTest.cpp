// The idle poll on the framework's fake web view and a clock the test moves: CPU load and
// levels, knobs changed outside the page, the drain of background results with its
// download rules, the capture status, and what waits for the page or a chooser.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "framework/ModalChooserMark.h"
#include "services/PlatformDialogs.h"
#include "tests/engine/FakeEngineClock.h"
#include "tests/support/MainLoop.h"
#include "tests/web/WebHarness.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using webtest::PageScript;

constexpr const char* kGenericError = "The requested action could not be completed.";

using Readings = std::vector<std::vector<long>>;

// The readings of the scripts of one kind (CPU or levels), in order.
Readings ReadingsOf(const std::vector<PageScript>& scripts, PageScript::Kind kind) {
  Readings found;
  for (const PageScript& script : scripts)
    if (script.kind == kind) found.push_back(script.readings);
  return found;
}

// The answers and pushes among the scripts, in order.
std::vector<PageScript> Bridged(const std::vector<PageScript>& scripts) {
  std::vector<PageScript> found;
  for (const PageScript& script : scripts)
    if (script.kind == PageScript::kResolve || script.kind == PageScript::kState)
      found.push_back(script);
  return found;
}

class IdlePollTest : public ::testing::Test {
 protected:
  IdlePollTest() : engine(web.Start(&clock)) {
    clock.Settle();
    // The constructor's capture request: with no pedals the loader clears and reports.
    clock.Advance(80ms);
    engine.modelStatusChanged.store(false);
  }

  void PageSpeaks() {
    web.Send(R"({"name":"uiReady"})");
    EXPECT_TRUE(web.TakeRaw().empty());
  }
  // One idle pass and every script it evaluated, each read strictly.
  std::vector<PageScript> Pass() {
    engine.OnIdle();
    return web.Take();
  }

  enginetest::FakeEngineClock clock;
  webtest::WebHarness web;
  Stompforge& engine;
};

TEST_F(IdlePollTest, nothingIsPushedBeforeThePageSpeaksButQueuedResultsAreAnswered) {
  engine.cpuNanosUsed.store(10);
  engine.cpuNanosAvailable.store(100);
  engine.inputPeak.store(0.25f);
  engine.SetParameterValue(1, 0.8);
  engine.modelStatusChanged.store(true);
  engine.QueueWebResult(6, {{"done", true}}, false);
  engine.QueueWebResult(0, {{"__patch", true}, {"progress", 1}}, false);

  const std::vector<PageScript> answered = Bridged(Pass());
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0].kind, PageScript::kResolve);
  EXPECT_EQ(answered[0].resultId, 6);
  EXPECT_EQ(answered[0].value, json({{"done", true}}));
  EXPECT_EQ(answered[1].kind, PageScript::kState);
  EXPECT_EQ(answered[1].value, json({{"__patch", true}, {"progress", 1}}));
  // The CPU window is taken all the same; the peaks and the capture status wait for the page.
  EXPECT_EQ(engine.cpuNanosAvailable.load(), 0u);
  EXPECT_FLOAT_EQ(engine.inputPeak.load(), 0.25f);
  EXPECT_TRUE(engine.modelStatusChanged.load());

  PageSpeaks();
  const std::vector<PageScript> first = Pass();
  // Still inside the CPU window; the knob change made before the page spoke is dropped.
  EXPECT_TRUE(ReadingsOf(first, PageScript::kCpu).empty());
  EXPECT_EQ(ReadingsOf(first, PageScript::kLevels), (Readings{{250000, 0}}));
  const std::vector<PageScript> pushed = Bridged(first);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].value, engine.MakeWebPatch());
  EXPECT_FALSE(engine.modelStatusChanged.load());
  EXPECT_TRUE(Bridged(Pass()).empty());
}

TEST_F(IdlePollTest, theCpuLoadIsSmoothedAndSentOncePerSecond) {
  PageSpeaks();
  struct Window {
    uint64_t usedNs;
    uint64_t availableNs;
    long sentTenths;
  };
  const Window windows[] = {
      {0, 0, 0},           // no audio in the first window
      {3085, 10000, 268},  // 30.85 % smoothed to 26.84 %
      {3085, 10000, 303},  // 13 % of the old value kept
      {0, 0, 0},           // audio stopped
      {300, 1, 99990},     // 12000 % is shown as 9999 %
  };
  for (size_t i = 0; i < std::size(windows); i++) {
    engine.cpuNanosUsed.store(windows[i].usedNs);
    engine.cpuNanosAvailable.store(windows[i].availableNs);
    if (i > 0) {
      clock.Advance(999ms);
      EXPECT_TRUE(ReadingsOf(Pass(), PageScript::kCpu).empty()) << "inside window " << i;
      clock.Advance(1ms);
    }
    EXPECT_EQ(ReadingsOf(Pass(), PageScript::kCpu), (Readings{{windows[i].sentTenths}}))
        << "window " << i;
  }
}

TEST_F(IdlePollTest, levelsAreSentWhileActiveAndOnceMoreAfterTheSignalFallsSilent) {
  PageSpeaks();
  struct Step {
    float in;
    float out;
    Readings sent;
  };
  const Step steps[] = {
      {0.5f, 2.0f, {{500000, 2000000}}},
      {150.0f, 0.0f, {{100000000, 0}}},
      {0.0f, 0.0f, {{0, 0}}},  // one push after the signal falls silent
      {0.0f, 0.0f, {}},
      {5e-6f, 0.0f, {}},  // below the silence threshold
      {2e-5f, 0.0f, {{20, 0}}},
  };
  for (size_t i = 0; i < std::size(steps); i++) {
    engine.inputPeak.store(steps[i].in);
    engine.outputPeak.store(steps[i].out);
    clock.Advance(40ms);
    EXPECT_EQ(ReadingsOf(Pass(), PageScript::kLevels), steps[i].sent) << "step " << i;
    EXPECT_EQ(engine.inputPeak.load(), 0.0f);
  }
}

// The meters at the pace the eye follows and the page's work only for what it shows anew.
TEST_F(IdlePollTest, readingsAreSentWhenTheyChangeAndLevelsAtMostThirtyASecond) {
  PageSpeaks();
  // A second of passes every 10 ms with a level that moves at each: the peaks of the passes
  // between two sends are gathered, not lost.
  int sent = 0;
  long loudest = 0;
  Readings cpu;
  for (int i = 1; i <= 100; i++) {
    engine.inputPeak.store(i % 7 == 0 ? 0.9f : 0.1f + 0.001f * static_cast<float>(i));
    clock.Advance(10ms);
    const std::vector<PageScript> scripts = Pass();
    for (const std::vector<long>& levels : ReadingsOf(scripts, PageScript::kLevels)) {
      ++sent;
      loudest = std::max(loudest, levels[0]);
    }
    for (const auto& reading : ReadingsOf(scripts, PageScript::kCpu)) cpu.push_back(reading);
  }
  EXPECT_GE(sent, 20);
  EXPECT_LE(sent, 34);
  EXPECT_EQ(loudest, 900000);

  // Still readings: a level and a CPU load (no audio) that stay the same are sent once.
  Readings levels;
  for (int i = 0; i < 40; i++) {
    engine.inputPeak.store(0.5f);
    engine.cpuNanosUsed.store(0);
    engine.cpuNanosAvailable.store(0);
    clock.Advance(50ms);
    const std::vector<PageScript> scripts = Pass();
    for (const auto& reading : ReadingsOf(scripts, PageScript::kLevels)) levels.push_back(reading);
    for (const auto& reading : ReadingsOf(scripts, PageScript::kCpu)) cpu.push_back(reading);
  }
  EXPECT_EQ(levels, (Readings{{500000, 0}}));
  EXPECT_EQ(cpu, (Readings{{0}}));

  // A page loaded anew shows no readings: it gets the next ones although they did not change.
  engine.OnWebContentLoaded();
  engine.inputPeak.store(0.5f);
  clock.Advance(1s);
  const std::vector<PageScript> again = Pass();
  EXPECT_EQ(ReadingsOf(again, PageScript::kLevels), (Readings{{500000, 0}}));
  EXPECT_EQ(ReadingsOf(again, PageScript::kCpu), (Readings{{0}}));
}

// Meters at rest while the stream plays: the idle tick comes four times a second and the load of
// the audio thread wobbles by a few tenths between its windows. Each figure the page is sent
// redraws it, which costs the main thread about ten wake-ups: at most one a second.
TEST_F(IdlePollTest, whileTheMetersRestTheCpuLoadReachesThePageAtMostOnceASecond) {
  PageSpeaks();
  int calls = 0;
  for (int tick = 0; tick < 40; tick++) {
    engine.cpuNanosUsed.fetch_add(tick % 2 ? 1300 : 1200);
    engine.cpuNanosAvailable.fetch_add(25000);
    clock.Advance(250ms);
    const std::vector<PageScript> scripts = Pass();
    EXPECT_TRUE(ReadingsOf(scripts, PageScript::kLevels).empty()) << "tick " << tick;
    calls += static_cast<int>(ReadingsOf(scripts, PageScript::kCpu).size());
  }
  EXPECT_GE(calls, 1);
  EXPECT_LE(calls, 11) << "ten seconds of a resting page";
}

// A new script text for every reading grew the web process until WebKit's next sweep.
TEST_F(IdlePollTest, readingsReachThePageAsCallsOfItsFunctionsNotAsNewScriptTexts) {
  PageSpeaks();
  for (int i = 0; i < 3; i++) {
    engine.inputPeak.store(0.5f + 0.1f * static_cast<float>(i));
    engine.cpuNanosUsed.store(static_cast<uint64_t>(10 * (i + 1)));
    engine.cpuNanosAvailable.store(100);
    clock.Advance(1s);
    EXPECT_EQ(ReadingsOf(Pass(), PageScript::kLevels).size(), 1u);
  }
  EXPECT_EQ(web.page().pageFunctions,
            (std::vector<std::string>{"__StompforgeCpu", "__StompforgeLevels", "__StompforgeCpu",
                                      "__StompforgeLevels", "__StompforgeCpu",
                                      "__StompforgeLevels"}));
}

TEST_F(IdlePollTest, knobsChangedOutsideThePageAreSentTogetherOncePerPass) {
  PageSpeaks();
  engine.SetParameterValue(0, 0.3);
  engine.SetParameterValue(2, 0.7);
  engine.SetParameterValue(2, 0.9);
  json values = json::array();
  for (float value : {0.3f, 0.5f, 0.9f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f})
    values.push_back(static_cast<double>(value));
  const std::vector<PageScript> pushed = Bridged(Pass());
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(pushed[0].value, json({{"__patch", true}, {"hostParameterValues", values}}));
  EXPECT_TRUE(Bridged(Pass()).empty());

  // The page's own knob is not echoed back to it.
  web.Send(R"({"name":"setKnobValue","params":[0,1,0.2]})");
  EXPECT_TRUE(web.TakeRaw().empty());
  EXPECT_FLOAT_EQ(engine.knobValues[1].load(), 0.2f);
  EXPECT_TRUE(Bridged(Pass()).empty());
}

TEST_F(IdlePollTest, downloadResultsReachThePageOnlyForTheJobItWaitsFor) {
  engine.currentDownloadJobId = "9";
  engine.QueueWebResult(0, {{"__patch", true}, {"tone3000DownloadJobId", "7"}, {"progress", 0.5}},
                        false);
  engine.QueueWebResult(7, {{"tone3000DownloadJobId", "7"}, {"created", true}}, true);
  engine.QueueWebResult(0, {{"__patch", true}, {"tone3000DownloadJobId", "9"}, {"progress", 0.5}},
                        false);
  EXPECT_EQ(engine.currentDownloadJobId, "9");
  engine.QueueWebResult(8, {{"tone3000DownloadJobId", "9"}, {"appVersion", "9.9"}}, true);

  const std::vector<PageScript> sent = Bridged(Pass());
  ASSERT_EQ(sent.size(), 3u);
  // A stale job's progress is dropped; its final answer settles the page's call, unmerged.
  EXPECT_EQ(sent[0].kind, PageScript::kResolve);
  EXPECT_EQ(sent[0].resultId, 7);
  EXPECT_EQ(sent[0].value, json({{"canceled", true}, {"tone3000DownloadJobId", "7"}}));
  EXPECT_EQ(sent[1].kind, PageScript::kState);
  EXPECT_EQ(sent[1].value.at("progress"), 0.5);
  // The current job's final answer is merged into the whole state, members on top.
  EXPECT_EQ(sent[2].resultId, 8);
  json expected = engine.MakeWebState();
  expected["tone3000DownloadJobId"] = "9";
  expected["appVersion"] = "9.9";
  EXPECT_EQ(sent[2].value, expected);
  EXPECT_EQ(engine.currentDownloadJobId, "");
}

TEST_F(IdlePollTest, aToneFolderResultIsAnsweredWithTheWholeStateShowingTheFolder) {
  engine.QueueWebResult(4, {{"__toneFolder", "/downloads/7/NAM"}, {"created", true}}, false);
  const std::vector<PageScript> sent = Bridged(Pass());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].resultId, 4);
  EXPECT_FALSE(sent[0].value.contains("__toneFolder"));
  EXPECT_EQ(sent[0].value.at("created"), true);
  EXPECT_EQ(sent[0].value.at("quickSetupNamFolder"), "/downloads/7/NAM");
  EXPECT_EQ(sent[0].value.at("appVersion"), "1.0.6");
  EXPECT_EQ(engine.quickSetupNamFolder, "/downloads/7/NAM");
}

TEST_F(IdlePollTest, aRecordThatFailsIsAnsweredWithTheGenericErrorAndThePassGoesOn) {
  engine.QueueWebResult(1, {{"first", true}}, false);
  engine.QueueWebResult(2, {{"__toneFolder", 5}}, false);
  engine.QueueWebResult(0, {{"tone3000DownloadJobId", 9}}, false);
  engine.QueueWebResult(3, {{"third", true}}, false);
  testing::internal::CaptureStderr();
  const std::vector<PageScript> sent = Bridged(Pass());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].resultId, 1);
  EXPECT_EQ(sent[1].resultId, 2);
  EXPECT_EQ(sent[1].value, json({{"error", kGenericError}}));
  EXPECT_EQ(sent[2].resultId, 3);
  EXPECT_EQ(sent[2].value, json({{"third", true}}));
  // One line for each failed record, the progress patch included.
  EXPECT_NE(log.find("result 2 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("result 0 failed"), std::string::npos) << log;
}

TEST_F(IdlePollTest, aPassUnderAnOpenChooserDoesNothingAndTheNextOneCatchesUp) {
  PageSpeaks();
  bool ran = false;
  QueueBrowserAction([&ran] { ran = true; });
  engine.QueueWebResult(3, {{"a", 1}}, false);
  engine.inputPeak.store(0.5f);
  engine.modelStatusChanged.store(true);
  {
    plugin::ModalChooserMark chooser;
    EXPECT_TRUE(Pass().empty());
    EXPECT_FALSE(ran);
    EXPECT_FLOAT_EQ(engine.inputPeak.load(), 0.5f);
  }
  const std::vector<PageScript> scripts = Pass();
  EXPECT_TRUE(ran);
  EXPECT_EQ(ReadingsOf(scripts, PageScript::kLevels), (Readings{{500000, 0}}));
  EXPECT_EQ(ReadingsOf(scripts, PageScript::kCpu), (Readings{{0}}));
  const std::vector<PageScript> bridged = Bridged(scripts);
  ASSERT_EQ(bridged.size(), 2u);
  EXPECT_EQ(bridged[0].resultId, 3);
  EXPECT_EQ(bridged[1].value, engine.MakeWebPatch());
}

// With no stream and the page told everything, the engine's tick stops waking the main thread;
// what brings work wakes it: a result queued on another thread, a browser action queued there,
// a knob changed outside the page. Readings still to send, or a chooser holding the poll back,
// keep it ticking.
TEST_F(IdlePollTest, anIdleEngineRestsItsTickUntilWorkIsAnnounced) {
  using testsupport::DispatchesWithin;
  PageSpeaks();
  EXPECT_TRUE(engine.NeedsIdleTicks()) << "the page has no CPU load yet";
  clock.Advance(300ms);
  DispatchesWithin(2000);
  EXPECT_EQ(ReadingsOf(web.Take(), PageScript::kCpu), (Readings{{0}}));
  EXPECT_FALSE(engine.NeedsIdleTicks());
  // Resting: the bound is the only dispatch; a slow idle tick would add four a second.
  EXPECT_EQ(DispatchesWithin(1000), 1);

  std::thread([this] { engine.QueueWebResult(7, {{"late", true}}, false); }).join();
  std::vector<PageScript> sent;
  EXPECT_TRUE(testsupport::RunUntil(
      [&] {
        for (PageScript& script : web.Take()) sent.push_back(std::move(script));
        return !Bridged(sent).empty();
      },
      5000));
  std::atomic<bool> ran{false};
  std::thread([&ran] { QueueBrowserAction([&ran] { ran = true; }); }).join();
  EXPECT_TRUE(testsupport::RunUntil([&] { return ran.load(); }, 5000));
  DispatchesWithin(1000);
  EXPECT_EQ(DispatchesWithin(1000), 1);
  engine.SetParameterValue(2, 0.25);
  sent.clear();
  EXPECT_TRUE(testsupport::RunUntil(
      [&] {
        for (PageScript& script : web.Take()) sent.push_back(std::move(script));
        return !Bridged(sent).empty();
      },
      5000));
  ASSERT_FALSE(Bridged(sent).empty());
  EXPECT_TRUE(Bridged(sent)[0].value.contains("hostParameterValues"));

  {
    plugin::ModalChooserMark chooser;
    EXPECT_TRUE(engine.NeedsIdleTicks());
  }
  engine.cpuNanosUsed.store(1'000'000);
  engine.cpuNanosAvailable.store(10'000'000);
  clock.Advance(1s);
  Pass();
  EXPECT_TRUE(engine.NeedsIdleTicks()) << "a CPU load not yet back at zero";
}

}  // namespace
