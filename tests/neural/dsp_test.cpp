/*
 * Checks what the DSP base class does for a model: prewarming, the prewarm-on-reset flag, the
 * default process, channel validation and level values. Tests use a plain DSP or a subclass that
 * records calls and still forwards them, so call counts and the base's own state can be checked
 * together. The flag's default is shared state that a constructor picks up, which is why the scope
 * test builds a new DSP at each step.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "neural/dsp.h"

namespace neural {
namespace {

// Counts the blocks prewarm pushes through it.
class CountingModel : public DSP {
 public:
  CountingModel(int prewarmSamples, int in = 1, int out = 1)
      : DSP(in, out, 48000.0), prewarmSamples_(prewarmSamples) {}
  void process(double** input, double** output, int numFrames) override {
    blocks++;
    frames += numFrames;
    DSP::process(input, output, numFrames);
  }
  int GetPrewarmSamples() override { return prewarmSamples_; }
  void SetMaxBufferSize(int size) override {
    sizes.push_back(size);
    DSP::SetMaxBufferSize(size);
  }
  int blocks = 0;
  long frames = 0;
  std::vector<int> sizes;

 private:
  int prewarmSamples_;
};

// Fails inside ResetAndPrewarm, to show that the flag is also restored when an exception leaves
// the call.
class ThrowingReset : public CountingModel {
 public:
  ThrowingReset() : CountingModel(0) {}
  void Reset(double, int) override { throw std::runtime_error("reset failed"); }
};

TEST(ModelInterface, PrewarmRunsWholeBlocksOfSilenceUntilTheLengthIsCovered) {
  // blocks is prewarmSamples over the buffer size, rounded up: 65 samples at 64 take 2 blocks, so
  // 128 frames. With no size set, blocks are 4096 long, and 10000 samples take 3 of them, 12288
  // frames.
  struct Case {
    int prewarmSamples, maxBuffer, blocks;
    long frames;
  } cases[] = {
      {0, 64, 0, 0}, {10000, 0, 3, 12288}, {5, 1, 5, 5}, {64, 64, 1, 64}, {65, 64, 2, 128}};
  for (const auto& c : cases) {
    CountingModel model(c.prewarmSamples);
    if (c.maxBuffer > 0) model.SetMaxBufferSize(c.maxBuffer);
    model.prewarm();
    EXPECT_EQ(model.blocks, c.blocks) << c.prewarmSamples << " at " << c.maxBuffer;
    EXPECT_EQ(model.frames, c.frames) << c.prewarmSamples << " at " << c.maxBuffer;
    if (c.maxBuffer == 0) {
      EXPECT_EQ(model.GetMaxBufferSize(), 4096);
    }
  }
}

TEST(ModelInterface, ResetAndPrewarmPrewarmsOnceAndRestoresTheFlag) {
  CountingModel model(100);
  model.SetPrewarmOnReset(false);
  model.ResetAndPrewarm(44100.0, 50);
  // 100 samples in blocks of 50 make 2; a second prewarm would make 4.
  EXPECT_EQ(model.blocks, 2);
  EXPECT_FALSE(model.GetPrewarmOnReset());
  EXPECT_DOUBLE_EQ(model.GetExternalSampleRate(), 44100.0);
  model.Reset(44100.0, 50);
  EXPECT_EQ(model.blocks, 2);

  ThrowingReset failing;
  failing.SetPrewarmOnReset(false);
  EXPECT_THROW(failing.ResetAndPrewarm(48000.0, 64), std::runtime_error);
  EXPECT_FALSE(failing.GetPrewarmOnReset());
}

TEST(ModelInterface, DefaultProcessCopiesSharedChannelsAndSilencesTheRest) {
  DSP model(1, 2, -1.0);
  double in0[3] = {1, 2, 3};
  // The 9s prove that both outputs are written, the one without an input included.
  double out0[3] = {9, 9, 9}, out1[3] = {9, 9, 9};
  double* in[] = {in0};
  double* out[] = {out0, out1};
  model.process(in, out, 3);
  EXPECT_EQ(std::vector<double>(out0, out0 + 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(std::vector<double>(out1, out1 + 3), (std::vector<double>{0, 0, 0}));
}

TEST(ModelInterface, ChannelCountsBelowOneAreRefused) {
  for (auto [in, out] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, -1}}) {
    try {
      DSP model(in, out, 48000.0);
      FAIL() << "built a model with " << in << " and " << out << " channels";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Channel counts must be positive");
    }
  }
}

TEST(ModelInterface, LevelsAreStoredInSinglePrecisionAndLoudnessMustBeKnown) {
  DSP model(1, 1, 48000.0);
  EXPECT_FALSE(model.HasInputLevel());
  model.SetInputLevel(1.1);
  model.SetOutputLevel(-3.3);
  EXPECT_TRUE(model.HasInputLevel());
  // 1.1 has no exact float value, so comparing with the double 1.1 would fail.
  EXPECT_EQ(model.GetInputLevel(), static_cast<double>(1.1f));
  EXPECT_EQ(model.GetOutputLevel(), static_cast<double>(-3.3f));
  try {
    model.GetLoudness();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Asked for loudness of a model that doesn't know how loud it is!");
  }
  model.SetLoudness(-18.5);
  EXPECT_DOUBLE_EQ(model.GetLoudness(), -18.5);
}

TEST(ModelInterface, ScopedPrewarmDefaultAppliesToModelsBuiltInsideItsScopeOnly) {
  {
    ScopedPrewarmOnResetDefault scope(false);
    EXPECT_FALSE(DSP(1, 1, 1.0).GetPrewarmOnReset());
    {
      ScopedPrewarmOnResetDefault inner(true);
      EXPECT_TRUE(DSP(1, 1, 1.0).GetPrewarmOnReset());
    }
    // The inner scope must put back the outer scope's false, not the initial true.
    EXPECT_FALSE(DSP(1, 1, 1.0).GetPrewarmOnReset());
  }
  EXPECT_TRUE(DSP(1, 1, 1.0).GetPrewarmOnReset());
}

}  // namespace
}  // namespace neural
