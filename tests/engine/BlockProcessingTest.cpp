// Block processing on the engine object: gains and their glides, mute, meters, CPU counters,
// channel cases, chunking of long host blocks and the containment of non-finite values.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "tests/engine/EngineFixtures.h"
#include "tests/neural/nam_fixtures.h"

namespace {

using enginetest::Pedal;
using enginetest::PlainKnob;
using enginetest::Publish;
using enginetest::RunBlock;
using enginetest::VirtualKnob;

// Despite its name this is a sine, with a period of about 126 samples. The 0.3 phase keeps the
// first sample away from zero (0.5 * sin 0.3 is about 0.148), so a wrong gain shows from sample 0
// on.
std::vector<double> Ramp(size_t frames, double scale = 0.5) {
  std::vector<double> x(frames);
  for (size_t t = 0; t < frames; t++) x[t] = scale * std::sin(0.05 * static_cast<double>(t) + 0.3);
  return x;
}

class BlockProcessingTest : public ::testing::Test {
 protected:
  BlockProcessingTest() : engine(enginetest::MakeQuietEngine()) {}

  // The host's reset: rate and block size, then OnReset.
  void Reset(double rate, int blockSize) {
    engine->SetSampleRate(rate);
    engine->SetBlockSize(blockSize);
    engine->OnReset();
  }
  // Plays the input in host blocks of `block`; output channel 0.
  std::vector<double> Play(const std::vector<double>& input, size_t block) {
    std::vector<double> out;
    // The last part may be shorter than the others: 193 samples in blocks of 64 play as 64, 64, 64
    // and 1. Engine state carries over from part to part, since nothing is reset in here.
    for (size_t done = 0; done < input.size(); done += block) {
      std::vector<double> part(
          input.begin() + static_cast<long>(done),
          input.begin() + static_cast<long>(std::min(input.size(), done + block)));
      std::vector<double> o0, o1;
      RunBlock(*engine, part, o0, o1);
      // Both channels are compared here, which is why returning channel 0 alone loses nothing.
      EXPECT_EQ(o0, o1);
      out.insert(out.end(), o0.begin(), o0.end());
    }
    return out;
  }

  // Declared before the engine on purpose: members are constructed in this order and destroyed in
  // reverse, so the temporary home is in place before the engine starts and outlives it.
  enginetest::EngineHome home;
  std::unique_ptr<Stompforge> engine;
};

// The engine starts out muted. Without a reset the gains apply at once, with no glide, so the
// comparison with the scaled input can be exact from the first sample.
TEST_F(BlockProcessingTest, beforeAnyResetTheMutedOutputIsSilentAndUnmutedItIsTheScaledInput) {
  const std::vector<double> input = Ramp(100);
  EXPECT_EQ(Play(input, 100), std::vector<double>(100, 0.0));
  engine->outputMuted.store(false);
  engine->SetInputGainDb(6.0f);
  engine->SetOutputGainDb(-3.0f);
  // The two gains are multiplied as floats and only then widened to double. Scaling the sample by
  // one after the other would round differently and break the exact comparison below.
  const float gain = engine->inputGainLinear.load() * engine->outputGainLinear.load();
  const std::vector<double> out = Play(input, 100);
  for (size_t t = 0; t < input.size(); t++) ASSERT_EQ(out[t], input[t] * static_cast<double>(gain));
  // The input meter reads the level after the input gain and before the output gain. It works in
  // float, so the expected peak is built with the same cast and product.
  float inPeak = 0.0f;
  for (double x : input)
    inPeak = std::max(inPeak, std::fabs(static_cast<float>(x) * engine->inputGainLinear.load()));
  EXPECT_EQ(engine->inputPeak.load(), inPeak);
}

TEST_F(BlockProcessingTest, anEmptyBlockWritesAndCountsNothing) {
  Reset(48000.0, 64);
  // One variable serves as input and as both outputs, so a write through either output pointer
  // would show as a change from 3.0.
  double sample = 3.0;
  double* inputs[1] = {&sample};
  double* outputs[2] = {&sample, &sample};
  engine->ProcessBlock(inputs, outputs, 0);
  EXPECT_EQ(sample, 3.0);
  EXPECT_EQ(engine->cpuNanosUsed.load(), 0u);
  EXPECT_EQ(engine->cpuNanosAvailable.load(), 0u);
}

TEST_F(BlockProcessingTest, withoutAnInputChannelTheOutputsAreSilentAndTheMetersKeepTheirValues) {
  Reset(48000.0, 64);
  engine->outputMuted.store(false);
  // A value planted by hand: without an input there is nothing to measure, and the meter must
  // neither fall to zero nor move.
  engine->inputPeak.store(0.7f);
  // Disconnects the one input channel; the outputs stay connected and have to be filled with
  // zeros.
  engine->SetChannelConnections(plugin::kInput, 0, 1, false);
  std::vector<double> o0, o1;
  RunBlock(*engine, Ramp(64), o0, o1);
  EXPECT_EQ(o0, std::vector<double>(64, 0.0));
  EXPECT_EQ(o1, std::vector<double>(64, 0.0));
  EXPECT_EQ(engine->inputPeak.load(), 0.7f);
  EXPECT_EQ(engine->outputPeak.load(), 0.0f);
  // The time budget of a block is its duration in whole nanoseconds: 64 frames at 48 kHz give
  // 1,333,333. It counts even though there was no input to process.
  EXPECT_EQ(engine->cpuNanosAvailable.load(), 64ull * 1000000000ull / 48000ull);
  EXPECT_GT(engine->cpuNanosUsed.load(), 0u);
}

TEST_F(BlockProcessingTest, withoutAnOutputChannelTheGlideAndTheOutputPeakStillAdvance) {
  Reset(48000.0, 64);
  engine->outputMuted.store(false);
  // Both output channels are disconnected, so what RunBlock put into the buffers beforehand must
  // survive.
  engine->SetChannelConnections(plugin::kOutput, 0, 2, false);
  std::vector<double> o0, o1;
  RunBlock(*engine, std::vector<double>(64, 0.5), o0, o1);
  EXPECT_EQ(o0, std::vector<double>(64, -7.0));  // untouched
  // The reset happened while muted, so the glide started from 0. A value above 0 proves that it
  // moved during a block nobody could hear.
  EXPECT_GT(engine->outputGainSmoothed, 0.0f);
  EXPECT_GT(engine->outputPeak.load(), 0.0f);
}

TEST_F(BlockProcessingTest, aLongHostBlockIsProcessedInChunksWithoutAStepInEitherGlide) {
  // The tone knob brings in a filter, whose memory has to carry across chunk borders just as the
  // glides do.
  Publish(*engine, {Pedal("A", {VirtualKnob(0, "tone", -12.0f, 12.0f)})});
  // 193 samples are three full chunks of 64 and one of a single sample, the shortest remainder
  // there can be.
  const std::vector<double> input = Ramp(3 * 64 + 1);
  std::vector<double> whole;
  std::vector<double> sliced;
  for (bool inOneBlock : {true, false}) {
    // A reset sets both glides to their current targets. Here these are 0 for the muted output and
    // 1 for the input at 0 dB, so the changes made after it start real glides.
    Reset(48000.0, 64);
    engine->outputMuted.store(false);
    engine->SetInputGainDb(-12.0f);  // both glides move during the block
    (inOneBlock ? whole : sliced) = Play(input, inOneBlock ? input.size() : 64);
    // Puts the targets back before the next reset. Otherwise the second run would start with its
    // glides already at their ends and could not match the first.
    engine->outputMuted.store(true);
    engine->SetInputGainDb(0.0f);
  }
  EXPECT_EQ(whole, sliced);
  // A 512-frame reset under 64-frame host blocks sounds the same as a 64-frame one.
  Reset(48000.0, 512);
  engine->outputMuted.store(false);
  engine->SetInputGainDb(-12.0f);
  EXPECT_EQ(Play(input, 64), sliced);
}

// Requests outside -24 to 24 dB end at the nearer limit, negative infinity included. NaN compares
// false with both limits, so it needs a rule of its own: 0 dB, a factor of 1.
TEST_F(BlockProcessingTest, gainsAreClampedAndANaNGainMeansZeroDecibels) {
  struct Case {
    float requested;
    float stored;
  };
  const Case cases[] = {{-30.0f, -24.0f},
                        {30.0f, 24.0f},
                        {-6.0f, -6.0f},
                        {std::nanf(""), 0.0f},
                        {-std::numeric_limits<float>::infinity(), -24.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    engine->SetInputGainDb(c.requested);
    engine->SetOutputGainDb(c.requested);
    EXPECT_EQ(engine->inputGainDb.load(), c.stored);
    EXPECT_EQ(engine->outputGainDb.load(), c.stored);
    // The linear value must follow the stored decibels, not the requested ones: -30 is stored as
    // -24 and gives about 0.063.
    EXPECT_EQ(engine->inputGainLinear.load(), std::pow(10.0f, c.stored / 20.0f));
    EXPECT_EQ(engine->outputGainLinear.load(), std::pow(10.0f, c.stored / 20.0f));
  }
  // Through a reset too, the glides stay finite.
  engine->SetOutputGainDb(0.0f);
  engine->SetInputGainDb(std::nanf(""));
  // Unmuted before the reset, so the output glide starts at 1. With the input gain at 1 as well,
  // nothing moves and sample 63 is exactly 0.5. A NaN in a glide would stay there, as each step
  // builds on the last value.
  engine->outputMuted.store(false);
  Reset(48000.0, 64);
  EXPECT_EQ(engine->inputGainSmoothed, 1.0f);
  std::vector<double> o0, o1;
  RunBlock(*engine, std::vector<double>(64, 0.5), o0, o1);
  EXPECT_EQ(o0[63], 0.5);
}

TEST_F(BlockProcessingTest, unmutingGlidesToTheOutputGainWithAnEightMillisecondTimeConstant) {
  Reset(48000.0, 64);
  EXPECT_EQ(engine->outputGainSmoothed, 0.0f);
  engine->outputMuted.store(false);
  // 8 ms at 48 kHz are 384 samples. The input is a constant 1.0, so the output is the glide
  // itself, and one block more shows that it goes on rising.
  const std::vector<double> out = Play(std::vector<double>(384 + 64, 1.0), 64);
  // Index 383 is the 384th sample, one time constant after unmuting, where an exponential approach
  // has covered 1 - 1/e, about 0.632.
  EXPECT_NEAR(out[383], 1.0 - std::exp(-1.0), 2e-3);
  for (size_t t = 1; t < out.size(); t++) ASSERT_GT(out[t], out[t - 1]);
  // Muting again fades out the same way.
  engine->outputMuted.store(true);
  // One second is 125 time constants. Plain decay by exp(-125), about 5e-55, would cross the
  // subnormal range of a float, which begins near 1.2e-38.
  const std::vector<double> muted = Play(std::vector<double>(48000, 1.0), 64);
  // Flush-to-zero: the glide never reaches a subnormal, which would slow every block down.
  EXPECT_LT(muted.back(), 1e-30);
  EXPECT_NE(std::fpclassify(engine->outputGainSmoothed), FP_SUBNORMAL);
}

TEST_F(BlockProcessingTest, onlyTheFirstInputIsReadAndEveryOutputCarriesTheSameSignal) {
  engine->outputMuted.store(false);
  Reset(48000.0, 64);
  // The second channel differs in sign and scale, so mixing it in or reading it instead would
  // change the result.
  std::vector<double> first = Ramp(64), second = Ramp(64, -0.9);
  std::vector<double> o0(64), o1(64), r0(64), r1(64);
  double* inputs[2] = {first.data(), second.data()};
  double* outputs[2] = {o0.data(), o1.data()};
  engine->ProcessBlock(inputs, outputs, 64);
  // Puts the engine back to the state the first run began with, leaving the content of the second
  // input as the only difference.
  Reset(48000.0, 64);
  std::vector<double> silent(64, 0.0);
  double* inputs2[2] = {first.data(), silent.data()};
  double* outputs2[2] = {r0.data(), r1.data()};
  engine->ProcessBlock(inputs2, outputs2, 64);
  EXPECT_EQ(o0, r0);
  EXPECT_EQ(o0, o1);
}

TEST_F(BlockProcessingTest, peaksOnlyRiseAndTheCpuCountersAddUp) {
  Reset(48000.0, 64);
  engine->outputMuted.store(false);
  // Higher than the 0.5 played next, so this block must leave the meter alone. The block after it,
  // at -1.5, must raise the meter to 1.5, the magnitude and not the signed value.
  engine->inputPeak.store(0.9f);
  std::vector<double> o0, o1;
  RunBlock(*engine, std::vector<double>(64, 0.5), o0, o1);
  EXPECT_EQ(engine->inputPeak.load(), 0.9f);
  RunBlock(*engine, std::vector<double>(64, -1.5), o0, o1);
  EXPECT_EQ(engine->inputPeak.load(), 1.5f);
  // Each block adds its own truncated budget: 1,333,333 twice, 2,666,666 in total.
  EXPECT_EQ(engine->cpuNanosAvailable.load(), 2u * (64ull * 1000000000ull / 48000ull));
}

TEST_F(BlockProcessingTest, aPedalIndexOutsideTheListPlaysWithoutToneStages) {
  Publish(*engine, {Pedal("A", {VirtualKnob(0, "volume", 0.0f, 2.0f, 1.0f)})});
  engine->knobValues[0].store(0.25f);  // level 0.5
  const std::vector<double> input(64, 0.5);
  std::vector<double> out[3];
  // The list holds one pedal: index 0 is valid, 1 is just past the end and -1 lies before the
  // start. For the last two the input comes out unchanged at 0.5, while the pedal halves it to
  // 0.25.
  const int32_t indices[3] = {0, 1, -1};
  for (int k = 0; k < 3; k++) {
    Reset(48000.0, 64);
    engine->outputMuted.store(false);
    // Starts the output glide at its end, so that sample 10 shows the level of the pedal alone and
    // can be compared exactly.
    engine->outputGainSmoothed = 1.0f;
    engine->activePedalIndex.store(indices[k]);
    out[k] = Play(input, 64);
  }
  EXPECT_EQ(out[0][10], 0.25);
  EXPECT_EQ(out[1][10], 0.5);
  EXPECT_EQ(out[2], out[1]);
}

TEST_F(BlockProcessingTest, nonFiniteSamplesAreWrittenAndMeteredAsZeroAndFiltersRecover) {
  Reset(48000.0, 64);
  engine->outputMuted.store(false);
  engine->outputGainSmoothed = 1.0f;
  const float inf = std::numeric_limits<float>::infinity();
  // A knob range beyond float leaves the chunk alone; the tone filter then sees the NaN capture.
  Publish(*engine,
          {Pedal("A", {VirtualKnob(0, "bass", 0.0f, inf), VirtualKnob(1, "tone", -12.0f, 12.0f)})});
  const auto path = enginetest::WriteConstantNaN(home.folder() / "nan.nam");
  ASSERT_TRUE(engine->namEngine.Load(path, {}));
  // The swap fades take 480 samples at 48 kHz, so most of these 2048 pass through the NaN capture
  // at full level.
  const std::vector<double> nanOut = Play(std::vector<double>(2048, 0.5), 64);
  for (double y : nanOut) ASSERT_TRUE(std::isfinite(y));
  EXPECT_EQ(nanOut.back(), 0.0);
  // The meter has seen nothing louder than the 0.5 input of the first fade. A NaN or infinite peak
  // would fail here too.
  EXPECT_LE(engine->outputPeak.load(), 0.5f);
  // A NaN in a filter's memory feeds back into each later output, so the memory itself is checked
  // and not just the sound.
  for (const ToneKnobMemory& m : engine->toneFilterState[0]) {
    EXPECT_TRUE(std::isfinite(m.s[0]));
    EXPECT_TRUE(std::isfinite(m.s[1]));
  }
  // Once the capture is gone the pedal sounds again without an audio restart.
  engine->namEngine.Clear();
  // Long enough for the fades after the clear and for the tone filter to settle on the constant
  // input, hence the tolerance instead of equality.
  const std::vector<double> after = Play(std::vector<double>(4096, 0.5), 64);
  EXPECT_NEAR(after.back(), 0.5, 1e-3);
}

// A NaN or infinite input sample plays as a 0 would: it never reaches the capture, whose
// memory would keep it (an LSTM's state until the next load, a WaveNet's history for its
// receptive field of about 85 ms).
TEST_F(BlockProcessingTest, aNonFiniteInputSamplePlaysAsAZeroThroughLstmAndWaveNetCaptures) {
  const struct {
    const char* name;
    nlohmann::json file;
  } captures[] = {
      {"LSTM", neural::testing::LstmFile(8, 11)},
      {"WaveNet", neural::testing::WaveNetFile(neural::testing::StandardWaveNetConfig(), 12)},
  };
  // Beyond the 480 samples of the swap fades, so the bad sample arrives when the capture plays
  // alone at full level.
  constexpr size_t kAt = 1000;
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& capture : captures) {
    SCOPED_TRACE(capture.name);
    const std::filesystem::path path = home.folder() / (std::string(capture.name) + ".nam");
    neural::testing::WriteJson(path, capture.file);
    // Each run on a fresh engine: the capture fades in from the same start.
    const auto play = [&](double sample) {
      engine = enginetest::MakeQuietEngine();
      Reset(48000.0, 64);
      engine->outputMuted.store(false);
      engine->outputGainSmoothed = 1.0f;
      EXPECT_TRUE(engine->namEngine.Load(path, {}));
      // 9600 samples are 200 ms at 48 kHz, more than twice the WaveNet's receptive field, so
      // whatever the bad sample leaves in its history has time to come out.
      std::vector<double> input = neural::testing::TestSignal(kAt + 9600, 3);
      input[kAt] = sample;
      return Play(input, 64);
    };
    const std::vector<double> silent = play(0.0);
    double loudest = 0.0;
    for (size_t t = kAt + 1; t < silent.size(); t++) loudest = std::max(loudest, std::fabs(silent[t]));
    // Guards the comparison: if the capture were silent after the sample, equal outputs would
    // prove nothing.
    ASSERT_GT(loudest, 1e-3);
    for (double sample : {std::nan(""), inf, -inf}) {
      SCOPED_TRACE(sample);
      const std::vector<double> out = play(sample);
      ASSERT_EQ(out.size(), silent.size());
      size_t differing = 0;
      // NaN is unequal to everything, itself included, so a NaN in the output counts as a
      // difference. Counting keeps a failure to one message instead of thousands.
      for (size_t t = 0; t < out.size(); t++) differing += out[t] != silent[t] ? 1 : 0;
      EXPECT_EQ(differing, 0u) << "last sample " << out.back() << " instead of " << silent.back();
    }
  }
}

}  // namespace
