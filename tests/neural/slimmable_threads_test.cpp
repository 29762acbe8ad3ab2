// Slimmable models changing size on a control thread while another thread plays them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "nam_fixtures.h"
#include "neural/container.h"
#include "neural/get_dsp.h"

namespace neural {
namespace {

// A mono pass-through that can hold the audio thread inside process, and notes a Reset that
// arrives while a thread is inside.
class Gate : public DSP {
 public:
  Gate() : DSP(1, 1, -1.0) {}
  void process(double** input, double** output, int numFrames) override {
    inside = true;
    while (!open.load()) std::this_thread::yield();
    std::copy(input[0], input[0] + numFrames, output[0]);
    inside = false;
  }
  void Reset(double sampleRate, int maxBufferSize) override {
    if (inside.load()) resetWhileInside = true;
    resets++;
    DSP::Reset(sampleRate, maxBufferSize);
  }
  std::atomic<bool> open{true}, inside{false}, resetWhileInside{false};
  std::atomic<int> resets{0};
};

TEST(SlimmableThreads, AContainerSwitchingBackWaitsUntilTheAudioThreadLeftTheSubmodel) {
  auto a = std::make_unique<Gate>();
  auto b = std::make_unique<Gate>();
  Gate& first = *a;
  std::vector<container::Submodel> submodels;
  submodels.push_back({0.5, std::move(a)});
  submodels.push_back({1.0, std::move(b)});
  container::ContainerModel model(std::move(submodels), 48000);
  model.Reset(48000, 16);
  model.SetSlimmableSize(0.0);  // A
  ASSERT_EQ(first.resets.load(), 1);

  first.open = false;
  std::thread audio([&] {
    std::vector<double> in(16, 0.5), out(16);
    double* inputs[] = {in.data()};
    double* outputs[] = {out.data()};
    model.process(inputs, outputs, 16);  // held inside A
  });
  while (!first.inside.load()) std::this_thread::yield();
  model.SetSlimmableSize(1.0);  // B, while the audio thread is still inside A
  std::atomic<bool> switchedBack{false};
  std::thread control([&] {
    model.SetSlimmableSize(0.0);  // back to A: must not reset it under the audio thread
    switchedBack = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(switchedBack.load());
  EXPECT_EQ(first.resets.load(), 1);
  first.open = true;
  audio.join();
  control.join();
  EXPECT_EQ(first.resets.load(), 2);
  EXPECT_FALSE(first.resetWhileInside.load());
  EXPECT_EQ(model.GetActiveIndex(), 0u);
}

// One thread plays the same block over and over while another asks for `changes` random
// sizes (NaN and out-of-range ones included) and then `finalSize`. Every output sample stays
// finite, and once the final width has played long enough to fill the model's history with
// that block, its output equals what a second model of the same file, set to that size on one
// thread, plays for the same input.
void PlayWhileSizesChange(const nlohmann::json& file, int changes, double finalSize) {
  constexpr long kSettleBlocks = 300;
  const auto model = get_dsp(file);
  auto& slimmable = dynamic_cast<SlimmableModel&>(*model);
  model->ResetAndPrewarm(48000, 64);
  ASSERT_LT(model->GetPrewarmSamples(), (kSettleBlocks - 2) * 64) << "history longer than a run";
  auto input = testing::TestSignal(64, 5);
  double* in = input.data();
  std::atomic<bool> changing{true};
  bool finite = true;
  std::vector<double> played(64);
  std::thread audio([&] {
    double* out = played.data();
    long settled = 0;
    while (settled < kSettleBlocks) {
      const bool isSettling = !changing.load();
      model->process(&in, &out, 64);
      for (const double y : played) finite = finite && std::isfinite(y);
      if (isSettling) settled++;
    }
  });
  std::mt19937 rng(7);
  const double specials[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, 2.0, 1.0, 0.0};
  for (int change = 0; change < changes; change++) {
    const double size = rng() % 4 == 0 ? specials[rng() % 5] : (rng() % 1000) / 999.0;
    slimmable.SetSlimmableSize(size);
  }
  slimmable.SetSlimmableSize(finalSize);
  changing = false;
  audio.join();
  EXPECT_TRUE(finite);

  const auto reference = get_dsp(file);
  reference->ResetAndPrewarm(48000, 64);
  dynamic_cast<SlimmableModel&>(*reference).SetSlimmableSize(finalSize);
  std::vector<double> expected(64);
  double* out = expected.data();
  for (long block = 0; block < kSettleBlocks; block++) reference->process(&in, &out, 64);
  for (size_t i = 0; i < expected.size(); i++)
    ASSERT_NEAR(played[i], expected[i], 1e-6) << "size " << finalSize << ", frame " << i;
}

TEST(SlimmableThreads, SizesChangingWhileAnotherThreadPlaysEndAtTheSingleThreadedOutput) {
  PlayWhileSizesChange(testing::SlimmableWaveNetFile(8), 150, 0.3);
  auto smallWaveNet = testing::WaveNetFile(
      {{"layers", {testing::WaveNetLayerArray(1, 4, 1, true)}}, {"head_scale", 0.5}}, 9);
  const auto container = testing::ContainerFile({{0.3, testing::LinearFile(32, true, 1)},
                                                 {0.6, smallWaveNet},
                                                 {1.0, testing::SlimmableWaveNetFile(10)}});
  PlayWhileSizesChange(container, 150, 0.5);
  PlayWhileSizesChange(container, 150, 0.8);
}

}  // namespace
}  // namespace neural
