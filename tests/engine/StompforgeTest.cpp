// The engine object: its identity, the eight knob parameters, the page and host paths of a
// knob change, its editor and shut-down, and the runtime configuration it publishes for the
// audio thread.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "services/PlatformDialogs.h"
#include "tests/engine/EngineFixtures.h"
#include "tests/framework/FakeWebViewImpl.h"

namespace {

using enginetest::EngineHome;
using enginetest::Pedal;
using enginetest::PlainKnob;
using enginetest::Publish;
using enginetest::VirtualKnob;

std::unique_ptr<Stompforge> Make() {
  // MakePlug returns the framework's base type, but the tests need the engine's own members. The
  // caller owns the result. Each test declares its EngineHome first, so the home outlives the
  // engine.
  plugin::PluginAPP* plug = plugin::MakePlug(plugin::InstanceInfo{});
  auto* engine = dynamic_cast<Stompforge*>(plug);
  EXPECT_NE(engine, nullptr);
  return std::unique_ptr<Stompforge>(engine);
}

TEST(Stompforge, aNewObjectHasCentredKnobsMutedOutputAndThePublishedPedalList) {
  EngineHome home;
  testsupport::WriteFile(home.PedalsFolder() / "Fuzz/config.json",
                         R"({"name":"Fuzz","knobs":[{"dawParameter":2},
                            {"dawParameter":4,"virtual":true,"virtualType":"tone"}]})");
  testsupport::WriteFile(home.PedalsFolder() / "Boost/config.json", R"({"name":"Boost"})");
  testsupport::WriteFile(home.folder().path() / ".local/share/Stompforge/settings.json",
                         R"({"modelSize":0.25})");
  // The constructor reads the pedals folder and the settings file, so both have to be written
  // before this call.
  auto engine = Make();

  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(engine->knobValues[static_cast<size_t>(i)].load(), 0.5f);
    const plugin::IParam* param = engine->GetParam(i);
    EXPECT_EQ(param->Value(), 50.0);
    EXPECT_STREQ(param->GetName(), ("Parameter " + std::to_string(i + 1)).c_str());
    EXPECT_STREQ(param->GetGroup(), "Pedal controls");
    EXPECT_STREQ(param->GetLabel(), "%");
    EXPECT_EQ(param->GetMin(), 0.0);
    EXPECT_EQ(param->GetMax(), 100.0);
    EXPECT_EQ(param->GetStep(), 0.01);
    EXPECT_EQ(param->Unit(), 21);
  }
  EXPECT_EQ(engine->NParams(), 8);
  EXPECT_TRUE(engine->outputMuted.load());
  EXPECT_EQ(engine->activePedalIndex.load(), 0);
  EXPECT_EQ(engine->modelSize.load(), 0.25f);
  // The saved size reaches the engine's setting and the capture engine alike, so the two start out
  // equal.
  EXPECT_EQ(engine->namEngine.slimSize.load(), 0.25f);
  // Setting up the parameters does not count as a change the page must be told of.
  EXPECT_EQ(engine->dirtyParameterMask.load(), 0u);

  // The snapshot may be read until ReleaseRuntimeConfig. configReaders counts those who hold one,
  // so each acquire needs its release, or replaced snapshots would pile up.
  const Stompforge::RuntimeConfig* config = engine->AcquireRuntimeConfig();
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->pedalCount, 2);
  // Sorted by name: Boost, then Fuzz.
  EXPECT_EQ(config->pedals[0].plainKnobMask, 0u);
  // The config files number the parameters from 1, masks and indices count from 0: dawParameter 2
  // is bit 1, and dawParameter 4 is index 3.
  EXPECT_EQ(config->pedals[1].plainKnobMask, 1u << 1);
  ASSERT_EQ(config->pedals[1].dspKnobCount, 1u);
  EXPECT_EQ(config->pedals[1].dspKnobs[0].parameterIndex, 3u);
  EXPECT_EQ(config->pedals[1].dspKnobs[0].kind, kDspTone);
  engine->ReleaseRuntimeConfig();
  EXPECT_EQ(engine->configReaders.load(), 0u);
}

TEST(Stompforge, theEditorLoadsThePageThroughItsSchemeWithoutScrolling) {
  EngineHome home;
  // The fakes have to be in place before OpenWindow, which is where the engine gets its web view.
  stompforge_test::ScopedFakeWebViews fakes;
  auto engine = Make();
  EXPECT_STREQ(engine->GetCustomUrlScheme(), "stompforge");
  engine->OpenWindow(nullptr);
  stompforge_test::FakeWebViewImpl* page = fakes.last();
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->loads.empty());
  EXPECT_EQ(page->loads.back(), "file:index.html|com.zelk.stompforge");
  EXPECT_FALSE(page->isScrollEnabled);
  // A finished load sends nothing: the page asks for its state itself.
  page->FinishLoading();
  EXPECT_TRUE(page->scripts.empty());
  // The menu's audio settings reach the page also before it has spoken.
  EXPECT_TRUE(engine->OnHostRequestingPreferences());
  // The optional call does nothing when the page has not defined the function, so the script
  // raises no error in a page that is still loading.
  EXPECT_EQ(page->scripts, std::vector<std::string>{"window.__StompforgeOpenAudioSettings?.();"});
  engine->CloseWindow();
}

TEST(Stompforge, theDeveloperToolsAreOnWhenTheVariableBeginsWithOne) {
  EngineHome home;
  struct Case {
    const char* value;  // null: unset
    bool isEnabled;
  };
  // The first character decides: "10" turns the tools on, while "true" leaves them off.
  for (const Case& c : {Case{"1", true}, Case{"10", true}, Case{"0", false}, Case{"true", false},
                        Case{nullptr, false}}) {
    if (c.value)
      ::setenv("STOMPFORGE_DEVTOOLS", c.value, 1);
    else
      ::unsetenv("STOMPFORGE_DEVTOOLS");
    // Set before any web view opens: the web view reads it when it opens.
    EXPECT_EQ(Make()->GetEnableDevTools(), c.isEnabled) << (c.value ? c.value : "unset");
  }
  ::unsetenv("STOMPFORGE_DEVTOOLS");
}

TEST(Stompforge, destructionRunsTheBrowserActionsLeftAndThoseTheyQueue) {
  EngineHome home;
  auto engine = Make();
  std::vector<std::string> ran;
  QueueBrowserAction([&ran] {
    ran.push_back("first");
    QueueBrowserAction([&ran] { ran.push_back("queued by the first"); });
  });
  // Destroyed here by hand, while the vector the actions write to still exists; at the end of the
  // test the vector would go before the engine. The second action is queued while the first runs,
  // so the queue has to be emptied until nothing is left.
  engine.reset();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "queued by the first"}));
}

TEST(Stompforge, declaresItsIdentityToTheFramework) {
  EngineHome home;
  auto engine = Make();
  EXPECT_STREQ(engine->GetPluginName(), "Stompforge");
  EXPECT_STREQ(engine->GetProductName(), "Stompforge");
  EXPECT_STREQ(engine->GetMfrName(), "ZELK");
  EXPECT_EQ(engine->GetPluginVersion(false), 0x00010006);
  EXPECT_EQ(engine->GetUniqueID(), 0x4F757676);
  EXPECT_EQ(engine->GetMfrID(), 0x5A454C4B);
  EXPECT_TRUE(engine->DoesStateChunks());
  EXPECT_FALSE(engine->DoesMIDIIn());
  EXPECT_EQ(engine->MaxNChannels(plugin::kInput), 1);
  EXPECT_EQ(engine->MaxNChannels(plugin::kOutput), 2);
  EXPECT_TRUE(engine->LegalIO(1, 1));
  EXPECT_TRUE(engine->LegalIO(1, 2));
  EXPECT_EQ(engine->GetEditorWidth(), 933);
  EXPECT_EQ(engine->GetEditorHeight(), 672);
  // The limits are a third and three times the editor's size: 933 / 3 = 311 here, and 672 * 3 =
  // 2016 in the next line.
  EXPECT_EQ(engine->GetMinWidth(), 311);
  EXPECT_EQ(engine->GetMaxHeight(), 2016);
  EXPECT_EQ(engine->NPresets(), 1);
}

TEST(Stompforge, startsWithAnEmptyListWhenThereIsNoPedalsFolder) {
  EngineHome home;
  auto engine = Make();
  const Stompforge::RuntimeConfig* config = engine->AcquireRuntimeConfig();
  // With no pedals an empty snapshot is published rather than none, so a reader still gets a
  // pointer.
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config->pedalCount, 0);
  engine->ReleaseRuntimeConfig();
}

// Which knob changes ask the loader for another capture, and which reach the page.
TEST(Stompforge, knobChangesRequestReloadsOnlyForCaptureChoosingKnobsOfTheActivePedal) {
  EngineHome home;
  auto engine = Make();
  // Pedal 0: parameter 0 chooses captures, parameter 1 drives a tone stage; pedal 1 uses 2.
  Publish(*engine,
          {Pedal("A", {PlainKnob(0), VirtualKnob(1, "tone")}), Pedal("B", {PlainKnob(2)})});
  struct Case {
    const char* what;
    int32_t activePedal;
    int param;
    bool fromPage;
    int reloads;
    uint32_t dirtyBits;
  };
  // A change from the host leaves the knob's bit for the page to collect; one from the page leaves
  // none, since the page already has the value. Reloads depend on the plain knobs of the active
  // pedal: parameter 2 requests nothing while pedal 0 is active, and one reload once pedal 1 is.
  const Case cases[] = {
      {"capture knob from the host", 0, 0, false, 1, 1u << 0},
      {"capture knob from the page", 0, 0, true, 1, 0},
      {"virtual knob", 0, 1, false, 0, 1u << 1},
      {"knob of no control", 0, 5, false, 0, 1u << 5},
      {"another pedal's capture knob", 0, 2, false, 0, 1u << 2},
      {"the active pedal's capture knob", 1, 2, true, 1, 0},
      {"active pedal outside the list", 7, 0, false, 0, 1u << 0},
      {"negative active pedal", -1, 0, false, 0, 1u << 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine->activePedalIndex.store(c.activePedal);
    engine->dirtyParameterMask.store(0);
    const uint64_t before = engine->reloadRequests.load();
    // The page sends 0 to 1, the host 0 to 100, so 0.25 and 25.0 must both arrive as a knob value
    // of 0.25.
    if (c.fromPage) {
      engine->SetParameterFromWeb(c.param, 0.25);
    } else {
      engine->GetParam(c.param)->Set(25.0);
      engine->OnParamChange(c.param);
    }
    EXPECT_EQ(engine->knobValues[static_cast<size_t>(c.param)].load(), 0.25f);
    EXPECT_EQ(engine->reloadRequests.load() - before, static_cast<uint64_t>(c.reloads));
    EXPECT_EQ(engine->dirtyParameterMask.load(), c.dirtyBits);
    EXPECT_FALSE(engine->applyingWebParameter.load());
    // Goes back to the centre by the host path, which marks the knob and may request a reload of
    // its own. That is why each case clears the mask and reads the reload count anew before its
    // change.
    engine->GetParam(c.param)->Set(50.0);
    engine->OnParamChange(c.param);
  }
  // A reader left behind on any path through a knob change would show here.
  EXPECT_EQ(engine->configReaders.load(), 0u);
}

TEST(Stompforge, ignoresParameterIndicesOutsideTheEightKnobs) {
  EngineHome home;
  auto engine = Make();
  // Parameters 0 and 7 are the outermost ones, and both choose captures here: an index moved into
  // range instead of ignored would raise the reload count.
  Publish(*engine, {Pedal("A", {PlainKnob(0), PlainKnob(7)})});
  const uint64_t before = engine->reloadRequests.load();
  for (int index : {-1, 8, 100}) {
    engine->OnParamChange(index);
    engine->SetParameterFromWeb(index, 1.0);
  }
  EXPECT_EQ(engine->reloadRequests.load(), before);
  EXPECT_EQ(engine->dirtyParameterMask.load(), 0u);
  for (float v : engine->SnapshotParameters()) EXPECT_EQ(v, 0.5f);
}

TEST(Stompforge, pageValuesAreClampedToTheKnobRange) {
  EngineHome home;
  auto engine = Make();
  struct Case {
    double sent;
    float stored;
    double parameter;
  };
  // The parameters have no stepped flag: values keep their digits.
  const Case cases[] = {{1.7, 1.0f, 100.0}, {-0.2, 0.0f, 0.0}, {0.123456, 0.123456f, 12.3456}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    engine->SetParameterFromWeb(3, c.sent);
    EXPECT_FLOAT_EQ(engine->knobValues[3].load(), c.stored);
    // The tolerance is too narrow for a value that went through the float knob: 0.123456f times
    // 100 is off by about 1e-7. The parameter therefore has to be set from the page's double.
    EXPECT_NEAR(engine->GetParam(3)->Value(), c.parameter, 1e-9);
    EXPECT_FLOAT_EQ(engine->SnapshotParameters()[3], c.stored);
  }
}

// The snapshot table: what a pedal list becomes for the audio thread.
TEST(RuntimeConfig, describesPlainAndVirtualKnobsOfEachPedal) {
  struct Case {
    const char* what;
    std::vector<PedalKnob> knobs;
    uint32_t mask;
    std::vector<uint8_t> kinds;
  };
  // Plain knobs set one bit per parameter, so 0 and 2 make 0b101, and virtual knobs give their
  // kinds in list order. A type without an exact match, such as "Tone" or an empty one, comes out
  // as kDspLevel. The plain knob behind the sixth virtual one still sets its bit: the surplus knob
  // is passed over, and the rest of the list is still read.
  const Case cases[] = {
      {"plain, bass, plain, drywet",
       {PlainKnob(0), VirtualKnob(1, "bass"), PlainKnob(2), VirtualKnob(3, "drywet")},
       0b101,
       {kDspBass, kDspDryWet}},
      {"plain knobs sharing a parameter set one bit", {PlainKnob(4), PlainKnob(4)}, 1u << 4, {}},
      {"kinds are exact and case-sensitive",
       {VirtualKnob(0, "Tone"), VirtualKnob(1, "tone"), VirtualKnob(2, ""),
        VirtualKnob(3, "middle"), VirtualKnob(4, "presence")},
       0,
       {kDspLevel, kDspTone, kDspLevel, kDspMiddle, kDspPresence}},
      {"a sixth virtual knob is skipped",
       {VirtualKnob(0, "bass"), VirtualKnob(1, "bass"), VirtualKnob(2, "bass"),
        VirtualKnob(3, "bass"), VirtualKnob(4, "bass"), VirtualKnob(5, "tone"), PlainKnob(6)},
       1u << 6,
       {kDspBass, kDspBass, kDspBass, kDspBass, kDspBass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuntimeConfig config;
    BuildRuntimeConfig(PedalRepository({Pedal("P", c.knobs)}), config);
    ASSERT_EQ(config.pedalCount, 1);
    const RuntimePedal& pedal = config.pedals[0];
    EXPECT_EQ(pedal.plainKnobMask, c.mask);
    // Ends the test on a wrong count, so the loop below does not compare knobs that were never
    // filled in.
    ASSERT_EQ(pedal.dspKnobCount, c.kinds.size());
    for (size_t k = 0; k < c.kinds.size(); k++) EXPECT_EQ(pedal.dspKnobs[k].kind, c.kinds[k]);
  }
}

TEST(RuntimeConfig, copiesTheVirtualKnobsRangesAndKeepsDefaultsBeyondTheCounts) {
  RuntimeConfig config;
  BuildRuntimeConfig(
      PedalRepository({Pedal("P", {VirtualKnob(6, "tone", -12.0f, 12.0f, 0.0f, true)}),
                       Pedal("Q", {VirtualKnob(9, "bass"), VirtualKnob(-3, "bass")})}),
      config);
  ASSERT_EQ(config.pedalCount, 2);
  const RuntimeDspKnob& tone = config.pedals[0].dspKnobs[0];
  EXPECT_EQ(tone.parameterIndex, 6u);
  EXPECT_EQ(tone.minValue, -12.0f);
  EXPECT_EQ(tone.maxValue, 12.0f);
  EXPECT_EQ(tone.defaultValue, 0.0f);
  EXPECT_EQ(tone.logarithmic, 1);
  // Whatever a list holds, the audio thread's index stays among the eight knobs.
  EXPECT_EQ(config.pedals[1].dspKnobs[0].parameterIndex, 7u);
  EXPECT_EQ(config.pedals[1].dspKnobs[1].parameterIndex, 0u);
  for (int p = 0; p < RuntimeConfig::kMaxPedals; p++) {
    const RuntimePedal& pedal = config.pedals[p];
    // Starts behind the knobs in use: at slot 1 for pedal 0, slot 2 for pedal 1, and slot 0 for
    // the pedals after them. What is left must still hold the defaults.
    for (uint32_t k = p < 2 ? pedal.dspKnobCount : 0; k < RuntimePedal::kMaxDspKnobs; k++) {
      const RuntimeDspKnob& knob = pedal.dspKnobs[k];
      EXPECT_EQ(knob.parameterIndex, 0u);
      EXPECT_EQ(knob.minValue, 0.0f);
      EXPECT_EQ(knob.maxValue, 1.0f);
      EXPECT_EQ(knob.defaultValue, 0.5f);
      EXPECT_EQ(knob.logarithmic, 0);
      EXPECT_EQ(knob.kind, 0);
    }
    if (p >= 2) {
      EXPECT_EQ(pedal.plainKnobMask, 0u);
      EXPECT_EQ(pedal.dspKnobCount, 0u);
    }
  }
}

TEST(RuntimeConfig, describesAtMostThirtyPedals) {
  std::vector<PedalDefinition> pedals;
  // One pedal more than fits, so P30 is dropped. The knob numbers repeat after eight; bit 29 % 8 =
  // 5 in the last place shows that the list's order was kept.
  for (int i = 0; i < 31; i++) pedals.push_back(Pedal("P" + std::to_string(i), {PlainKnob(i % 8)}));
  RuntimeConfig config;
  BuildRuntimeConfig(PedalRepository(pedals), config);
  EXPECT_EQ(config.pedalCount, 30);
  EXPECT_EQ(config.pedals[29].plainKnobMask, 1u << (29 % 8));
  RuntimeConfig empty;
  BuildRuntimeConfig(PedalRepository(), empty);
  EXPECT_EQ(empty.pedalCount, 0);
  EXPECT_EQ(empty.pedals[0].plainKnobMask, 0u);
}

TEST(RuntimeConfig, aPublicationWithAReaderKeepsTheOldSnapshotUntilOneSeesNoReader) {
  EngineHome home;
  auto engine = Make();
  Publish(*engine, {Pedal("A", {PlainKnob(1)})});
  // Without a reader the replaced snapshot is freed during the publication itself and is not kept
  // back.
  EXPECT_TRUE(engine->retiredConfigs.empty());

  const Stompforge::RuntimeConfig* held = engine->AcquireRuntimeConfig();
  Publish(*engine, {Pedal("B", {PlainKnob(2)})});
  Publish(*engine, {Pedal("C", {PlainKnob(3)})});
  // A was replaced by B and B by C, both while the reader count was 1. B is kept as well, though
  // this test never acquired it: the count tells that someone is reading, not which snapshot. The
  // oldest comes first, so the held one is at 0.
  ASSERT_EQ(engine->retiredConfigs.size(), 2u);
  EXPECT_EQ(engine->retiredConfigs[0].get(), held);
  // Still readable: the held snapshot was not freed.
  EXPECT_EQ(held->pedals[0].plainKnobMask, 1u << 1);
  engine->ReleaseRuntimeConfig();

  // This publication finds no reader, so it frees A and B together with C, which it replaces. From
  // here on the pointer in held must not be used any more.
  Publish(*engine, {Pedal("D", {PlainKnob(4)})});
  EXPECT_TRUE(engine->retiredConfigs.empty());
  const Stompforge::RuntimeConfig* current = engine->AcquireRuntimeConfig();
  EXPECT_EQ(current->pedals[0].plainKnobMask, 1u << 4);
  engine->ReleaseRuntimeConfig();
}

}  // namespace
