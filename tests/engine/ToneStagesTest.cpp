// The tone stages against an independent numpy reference (tone_reference.py), over chunk
// schedules of 1, 7 and 64 frames, plus the cases that must hold exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "tests/engine/EngineFixtures.h"
#include "tests/support/ScriptServer.h"

namespace {

using enginetest::Pedal;
using enginetest::PlainKnob;
using enginetest::Publish;
using enginetest::VirtualKnob;

// Runs pedal tone stages over fixed test signals and compares the result with a numpy script or
// with exact values. A test publishes pedals, stores knob positions and passes a chunked signal
// through ApplyVirtualKnobs, which edits the wet samples in place. Filter memory lives in the
// engine between calls, so the chunk size must not change the output, and a reset must come before
// runs that are to be compared. The reference gets the same knobs, positions and dry signal
// through files in a temporary folder. The signal here is seeded noise plus a slow sine, so each
// run sees the same input.
std::vector<float> Signal(size_t frames) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> x(frames);
  for (size_t t = 0; t < frames; t++)
    x[t] = noise(rng) + 0.5f * std::sin(0.02f * static_cast<float>(t));
  return x;
}

// Number sent to the script as a knob's "kind". A type with no number of its own, such as "volume"
// or "", becomes 0, which the cases below use as a plain level.
int DspKind(const std::string& type) {
  if (type == "tone") return 1;
  if (type == "bass") return 2;
  if (type == "middle") return 3;
  if (type == "presence") return 4;
  if (type == "drywet") return 5;
  return 0;
}

// googletest builds a new fixture for each test, so knob positions and filter memory do not carry
// over from one test to the next.
class ToneStagesTest : public ::testing::Test {
 protected:
  ToneStagesTest() : engine(enginetest::MakeQuietEngine()) {}

  void Reset(double rate) {
    engine->SetSampleRate(rate);
    // 64 is also the largest chunk the tests pass to Apply.
    engine->SetBlockSize(64);
    engine->OnReset();
  }
  // Runs the active pedal's stages over `wet` (dry = `dry`) in chunks of `chunk` frames.
  std::vector<float> Apply(const std::vector<float>& dry, std::vector<float> wet, int chunk,
                           int pedalIndex = 0) {
    // The pedal pointer below points into this config, so it is used only between the acquire and
    // the release.
    const Stompforge::RuntimeConfig* config = engine->AcquireRuntimeConfig();
    // An index outside the published pedals gives a null pedal, while the index itself still goes
    // to the engine unchanged. The tests use this with 30 and -1.
    const Stompforge::RuntimePedal* pedal =
        pedalIndex >= 0 && pedalIndex < config->pedalCount ? &config->pedals[pedalIndex] : nullptr;
    const auto knobs = engine->SnapshotParameters();
    for (size_t done = 0; done < wet.size(); done += static_cast<size_t>(chunk)) {
      // The last chunk may be shorter: 1500 frames in chunks of 64 give 23 full chunks and one of
      // 28.
      const int n = static_cast<int>(std::min(wet.size() - done, static_cast<size_t>(chunk)));
      engine->ApplyVirtualKnobs(wet.data() + done, dry.data() + done, n, pedalIndex, pedal, knobs);
    }
    engine->ReleaseRuntimeConfig();
    return wet;
  }
  // Returns the script's output for the same knobs. The positions come from the engine's current
  // snapshot, so the knob values must be stored before this call, and `rate` must match the one
  // later given to Reset.
  std::vector<float> Reference(double rate, const std::vector<PedalKnob>& knobs,
                               const std::vector<float>& dry) {
    nlohmann::json spec = {{"sampleRate", rate}, {"positions", engine->SnapshotParameters()}};
    spec["knobs"] = nlohmann::json::array();
    for (const PedalKnob& k : knobs)
      spec["knobs"].push_back({{"parameterIndex", k.dawParameter},
                               {"min", k.min},
                               {"max", k.max},
                               {"default", k.def},
                               {"logarithmic", k.responseCurve == "logarithmic"},
                               {"kind", DspKind(k.virtualType)}});
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the script reads it.
    std::ofstream(folder / "spec.json") << spec.dump();
    std::ofstream(folder / "in.f32", std::ios::binary)
        .write(reinterpret_cast<const char*>(dry.data()),
               static_cast<std::streamsize>(dry.size() * sizeof(float)));
    const std::vector<std::string> args = {(folder / "spec.json").string(),
                                           (folder / "in.f32").string(),
                                           (folder / "out.f32").string()};
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
    // run the code goes on, and samples that were not read stay 0.
    EXPECT_EQ(reference.Run(args), 0) << "tone_reference.py " << args[0];
    std::vector<float> out(dry.size());
    std::ifstream(folder / "out.f32", std::ios::binary)
        .read(reinterpret_cast<char*>(out.data()),
              static_cast<std::streamsize>(out.size() * sizeof(float)));
    return out;
  }

  // Members are built in this order and destroyed in reverse, so home and folder exist before the
  // engine is made and outlast it.
  enginetest::EngineHome home;
  testsupport::TempFolder folder;
  std::unique_ptr<Stompforge> engine;
  // One interpreter for all reference runs of a test.
  testsupport::ScriptServer reference{
      STOMPFORGE_PYTHON3, std::string(STOMPFORGE_SOURCE_DIR) + "/tests/engine/tone_reference.py"};
};

TEST_F(ToneStagesTest, matchTheNumpyReferenceForEveryChunkSchedule) {
  ASSERT_STRNE(STOMPFORGE_PYTHON3, "") << "no python3 with numpy (run scripts/install-deps)";
  // `positions` is indexed by parameter number, not by knob order: the logarithmic tone sits on
  // parameter 2 and so needs three entries.
  struct Case {
    const char* what;
    double rate;
    std::vector<PedalKnob> knobs;
    std::vector<float> positions;
  };
  // A position runs linearly from min to max unless the knob is logarithmic: bass at 0.8 of
  // -12..12 is -12 + 0.8 * 24 = 7.2, and presence at 1 of -1..2 is 2.
  const Case cases[] = {
      {"tone at 400 Hz", 48000.0, {VirtualKnob(0, "tone", -12.0f, 12.0f)}, {0.5f}},
      {"tone of the default range", 44100.0, {VirtualKnob(0, "tone")}, {1.0f}},
      {"tone at 20 kHz", 96000.0, {VirtualKnob(0, "tone", -12.0f, 12.0f)}, {1.0f}},
      {"logarithmic tone",
       48000.0,
       {VirtualKnob(2, "tone", -12.0f, 12.0f, 0.0f, true)},
       {0.0f, 0.0f, 0.7f}},
      {"bass boost", 48000.0, {VirtualKnob(0, "bass", -12.0f, 12.0f)}, {0.8f}},
      {"middle cut", 44100.0, {VirtualKnob(0, "middle", -12.0f, 12.0f)}, {0.2f}},
      {"presence", 48000.0, {VirtualKnob(0, "presence")}, {0.7f}},
      {"presence beyond 1", 96000.0, {VirtualKnob(0, "presence", -1.0f, 2.0f)}, {1.0f}},
      {"level", 48000.0, {VirtualKnob(0, "volume", 0.0f, 2.0f, 1.0f)}, {0.75f}},
      {"level without a positive default",
       48000.0,
       {VirtualKnob(0, "", 0.0f, 2.0f, 0.0f)},
       {0.75f}},
      {"bass then dry/wet",
       48000.0,
       {VirtualKnob(0, "bass", -12.0f, 12.0f), VirtualKnob(1, "drywet")},
       {0.9f, 0.3f}},
      {"every kind",
       44100.0,
       {VirtualKnob(0, "tone", -12.0f, 12.0f), VirtualKnob(1, "bass", -12.0f, 12.0f),
        VirtualKnob(2, "middle", -12.0f, 12.0f), VirtualKnob(3, "presence"),
        VirtualKnob(4, "drywet")},
       {0.3f, 0.6f, 0.8f, 0.5f, 0.6f}},
      {"two tone knobs, each with its own filter",
       48000.0,
       {VirtualKnob(0, "tone", -12.0f, 12.0f), VirtualKnob(1, "tone", -12.0f, 12.0f)},
       {0.4f, 0.6f}},
      {"two middle knobs",
       48000.0,
       {VirtualKnob(0, "middle", -12.0f, 12.0f), VirtualKnob(1, "middle", -12.0f, 12.0f)},
       {0.9f, 0.1f}},
  };
  const std::vector<float> dry = Signal(1500);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PedalKnob> knobs = c.knobs;
    knobs.push_back(PlainKnob(7));  // capture knobs change nothing here
    Publish(*engine, {Pedal("P", knobs)});
    // The engine is shared by all cases, so all eight positions are written; otherwise values from
    // the case before would remain.
    for (int p = 0; p < 8; p++)
      engine->knobValues[static_cast<size_t>(p)].store(
          p < static_cast<int>(c.positions.size()) ? c.positions[static_cast<size_t>(p)] : 0.5f);
    // Takes c.knobs without the added plain knob, so a plain knob that altered the sound would
    // show up as a difference.
    const std::vector<float> expected = Reference(c.rate, c.knobs, dry);
    std::vector<float> first;
    for (int chunk : {1, 7, 64}) {
      // Clears the filter memory so that each schedule starts from the same state.
      Reset(c.rate);
      const std::vector<float> out = Apply(dry, dry, chunk);
      // The one-frame run is the yardstick; the 7 and 64 frame runs must equal it exactly, not
      // just closely.
      if (first.empty()) first = out;
      EXPECT_EQ(out, first) << "chunks of " << chunk;
    }
    // Checking one schedule is enough, as the others were compared with it. The tolerance grows
    // with the sample: 2e-5 near 0, 3e-5 at 0.5.
    for (size_t t = 0; t < dry.size(); t++)
      ASSERT_NEAR(first[t], expected[t], 2e-5f * (1.0f + std::fabs(expected[t]))) << "sample " << t;
  }
}

TEST_F(ToneStagesTest, leaveTheChunkAloneWithoutVirtualKnobsOrPedal) {
  Reset(48000.0);
  Publish(*engine, {Pedal("Plain", {PlainKnob(0)}), Pedal("Dry", {VirtualKnob(0, "drywet")})});
  engine->knobValues[0].store(0.0f);
  const std::vector<float> dry = Signal(64);
  const std::vector<float> wet(64, 0.125f);
  EXPECT_EQ(Apply(dry, wet, 64, 0), wet);
  EXPECT_EQ(Apply(dry, wet, 64, 30), wet);
  EXPECT_EQ(Apply(dry, wet, 64, -1), wet);
  // Pedal 1's dry/wet at 0 gives the dry chunk exactly.
  EXPECT_EQ(Apply(dry, wet, 64, 1), dry);
  // 0.999 already counts as fully wet. A true blend would add a thousandth of the dry signal and
  // break the exact match.
  for (float position : {0.999f, 1.0f}) {
    engine->knobValues[0].store(position);
    EXPECT_EQ(Apply(dry, wet, 64, 1), wet);
  }
}

// Level 2 turns the wet 0.25 into 0.5 before the mix. Mixing first at 0.5 would give 0.375,
// doubled to 0.75, instead of the expected 0.5.
TEST_F(ToneStagesTest, onlyTheLastDryWetKnobMixesOnceAfterTheOtherStages) {
  Reset(48000.0);
  Publish(*engine,
          {Pedal("P", {VirtualKnob(0, "drywet"), VirtualKnob(1, "volume", 0.0f, 2.0f, 1.0f),
                       VirtualKnob(2, "drywet", -1.0f, 1.0f)})});
  engine->knobValues[0].store(0.9f);
  engine->knobValues[1].store(1.0f);   // level 2
  engine->knobValues[2].store(0.25f);  // mix -0.5: counts as 0
  const std::vector<float> dry(8, 0.5f);
  EXPECT_EQ(Apply(dry, std::vector<float>(8, 0.25f), 8), dry);
  engine->knobValues[2].store(0.75f);  // mix 0.5
  EXPECT_EQ(Apply(dry, std::vector<float>(8, 0.25f), 8)[3], 0.5f * 0.5f + 0.5f * 0.5f);
}

TEST_F(ToneStagesTest, eachPedalKeepsItsFiltersUntilTheAudioRestarts) {
  Reset(48000.0);
  Publish(*engine, {Pedal("A", {VirtualKnob(0, "tone", -12.0f, 12.0f)}),
                    Pedal("B", {VirtualKnob(0, "tone", -12.0f, 12.0f)})});
  // A constant input lets the low-pass memory settle near the input level, so the memory shows
  // which signal a pedal has seen.
  const std::vector<float> dry(256, 0.75f);
  Apply(dry, dry, 64, 0);
  const float memoryA = engine->toneFilterState[0][0].s[0];
  EXPECT_GT(memoryA, 0.7f);
  Apply(std::vector<float>(256, -0.5f), std::vector<float>(256, -0.5f), 64, 1);
  // Running pedal B must not touch pedal A's slot; the state is indexed by pedal, then by knob.
  EXPECT_EQ(engine->toneFilterState[0][0].s[0], memoryA);
  EXPECT_LT(engine->toneFilterState[1][0].s[0], -0.45f);
  // A bass knob at 0 dB leaves the samples but still moves its memory.
  Publish(*engine, {Pedal("A", {VirtualKnob(0, "bass", -12.0f, 12.0f)})});
  const std::vector<float> x = Signal(64);
  EXPECT_EQ(Apply(x, x, 64, 0), x);
  EXPECT_NE(engine->toneFilterState[0][0].s[0], memoryA);
  Reset(48000.0);
  for (const PedalToneMemory& pedal : engine->toneFilterState)
    for (const ToneKnobMemory& knob : pedal) EXPECT_EQ(knob.s[0] + knob.s[1], 0.0f);
}

// A range of -max..max has an infinite width and the volume knob has an infinite maximum. Neither
// may put infinity or NaN into the samples, so both are passed over.
TEST_F(ToneStagesTest, aKnobWithANonFiniteValueLeavesTheChunkAlone) {
  Reset(48000.0);
  const float big = std::numeric_limits<float>::max();
  Publish(*engine,
          {Pedal("P", {VirtualKnob(0, "tone", -big, big),
                       VirtualKnob(1, "volume", 0.0f, std::numeric_limits<float>::infinity())})});
  engine->knobValues[0].store(0.75f);  // max - min overflows
  const std::vector<float> x = Signal(64);
  EXPECT_EQ(Apply(x, x, 64), x);
}

}  // namespace
