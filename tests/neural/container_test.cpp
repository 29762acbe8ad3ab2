// "SlimmableContainer": which submodel a size selects, what loading refuses, and which
// submodel a switch prepares.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nam_fixtures.h"
#include "neural/container.h"
#include "neural/get_dsp.h"

namespace neural::container {
namespace {

using nlohmann::json;
using testing::ContainerFile;
using testing::LinearFile;
using testing::LoadError;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A mono model that multiplies by its own gain, so the output tells which one played, and
// records every Reset.
class Probe : public DSP {
 public:
  // The default rate of -1 leaves a probe unrated, which lets it sit in the 22050 Hz containers
  // below without a rate mismatch.
  explicit Probe(double gain, double rate = -1.0) : DSP(1, 1, rate), gain_(gain) {}
  void process(double** input, double** output, int numFrames) override {
    for (int t = 0; t < numFrames; t++) output[0][t] = gain_ * input[0][t];
  }
  void Reset(double sampleRate, int maxBufferSize) override {
    // The arguments are recorded exactly as the container passed them, before the base class
    // handles them.
    resets.emplace_back(sampleRate, maxBufferSize);
    DSP::Reset(sampleRate, maxBufferSize);
  }
  std::vector<std::pair<double, int>> resets;

 private:
  double gain_;
};

// A container of probes with these max values; probe i has gain i + 1.
struct Probes {
  explicit Probes(const std::vector<double>& maxValues, double rate = -1.0) {
    std::vector<Submodel> submodels;
    for (size_t i = 0; i < maxValues.size(); i++) {
      auto probe = std::make_unique<Probe>(static_cast<double>(i + 1));
      // The raw pointer has to be taken before the move empties the unique_ptr. Moving does not
      // relocate the probe, so the pointer still refers to the one the container now holds.
      probes.push_back(probe.get());
      submodels.push_back({maxValues[i], std::move(probe)});
    }
    model = std::make_unique<ContainerModel>(std::move(submodels), rate);
  }
  // Plays a single frame of 1.0, so the returned sample is the gain of the active probe, which is
  // its index plus one.
  double Play() {
    double in = 1.0, out = 0.0;
    double* inputs[] = {&in};
    double* outputs[] = {&out};
    model->process(inputs, outputs, 1);
    return out;
  }
  // Non-owning: these pointers are for inspecting the probes that the model keeps, and must not be
  // used after the model is gone.
  std::vector<Probe*> probes;
  std::unique_ptr<ContainerModel> model;
};

TEST(SlimmableContainer, ASizeSelectsTheFirstSubmodelWhoseMaxValueIsStrictlyAbove) {
  struct Case {
    std::vector<double> maxValues;
    double size;
    size_t index;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // For {0.3, 0.6, 1.0} and size 0.6, neither 0.3 nor 0.6 is strictly above the size, so index 2
  // is chosen. When no value is above the size, as with 2.0 or infinity, the last submodel plays;
  // NaN ends there too, since it compares false with everything.
  const Case cases[] = {
      {{0.5, 1.0}, 0.0, 0},       {{0.5, 1.0}, 0.49, 0},     {{0.5, 1.0}, 0.5, 1},
      {{0.5, 1.0}, 0.75, 1},      {{0.5, 1.0}, 1.0, 1},      {{0.5, 1.0}, 2.0, 1},
      {{0.5, 1.0}, -1.0, 0},      {{0.5, 1.0}, kNaN, 1},     {{0.5, 1.0}, -inf, 0},
      {{0.5, 1.0}, inf, 1},       {{0.3, 0.6, 1.0}, 0.6, 2}, {{0.3, 0.6, 1.0}, 0.3, 1},
      {{0.3, 0.6, 1.0}, 0.29, 0}, {{1.0}, 0.0, 0},           {{1.0}, kNaN, 0},
  };
  for (const auto& c : cases) {
    Probes probes(c.maxValues);
    // A switch away first, so that every case really selects.
    probes.model->SetSlimmableSize(c.index == 0 ? 5.0 : -5.0);
    probes.model->SetSlimmableSize(c.size);
    EXPECT_EQ(probes.model->GetActiveIndex(), c.index) << "size " << c.size;
    EXPECT_EQ(probes.Play(), static_cast<double>(c.index + 1)) << "size " << c.size;
  }
  // The breakpoints are the max values without the last one: passing the last value switches
  // nothing, because the last submodel also serves all larger sizes.
  EXPECT_EQ(Probes({0.5, 1.0}).model->GetSlimmableSizeBreakpoints(), std::vector<double>({0.5}));
  EXPECT_EQ(Probes({0.3, 0.6, 1.0}).model->GetSlimmableSizeBreakpoints(),
            std::vector<double>({0.3, 0.6}));
  EXPECT_TRUE(Probes({1.0}).model->GetSlimmableSizeBreakpoints().empty());
}

TEST(SlimmableContainer, LoadingRefusesSubmodelListsItCannotPlay) {
  const auto mono = LinearFile(4, true, 1);
  auto rated = [&](double rate) {
    auto file = mono;
    file["sample_rate"] = rate;
    return file;
  };
  auto stereo = LinearFile(4, true, 2);
  stereo["config"]["in_channels"] = 2;
  // One pair of submodels serves two cases: under a 48000 container the 44100 submodel clashes,
  // while under a 44100 container the same list loads.
  auto at48k = ContainerFile({{0.5, rated(44100)}, {1.0, mono}});
  at48k["sample_rate"] = 48000;
  auto at44k = at48k;
  at44k["sample_rate"] = 44100;
  // The innermost container is one level and the loop wraps it kMaxContainerNesting more times, so
  // the file is exactly one level too deep.
  json nested = ContainerFile({{1.0, mono}});
  for (int level = 0; level < kMaxContainerNesting; level++)
    nested = ContainerFile({{1.0, nested}});
  // Each message is compared whole, and "(loaded)" stands for a file that is accepted. Braces
  // holding only name and value pairs build a JSON object, so the second case passes an object
  // where an array is needed; the case with one more pair of braces is an array whose entry lacks
  // max_value.
  const struct {
    json file;
    std::string message;
  } cases[] = {
      {ContainerFile({}), "SlimmableContainer: 'submodels' must be a non-empty array"},
      {testing::ModelFile("SlimmableContainer", {{"submodels", {{"max_value", 1}}}}, {}),
       "SlimmableContainer: 'submodels' must be a non-empty array"},
      {ContainerFile({{0.5, mono}, {0.5, mono}, {1.0, mono}}),
       "ContainerModel: submodels must be sorted by ascending max_value"},
      {ContainerFile({{0.5, mono}, {0.9, mono}}),
       "ContainerModel: last submodel max_value must be >= 1.0"},
      {at48k, "ContainerModel: submodel sample rate mismatch (expected 48000, got 44100)"},
      {at44k, "(loaded)"},  // the unrated submodel fits any rate
      {ContainerFile({{0.5, stereo}, {1.0, mono}}),
       "ContainerModel: every submodel must have one input and one output channel"},
      {testing::ModelFile("SlimmableContainer", {{"submodels", {{{"model", mono}}}}}, {}),
       "[json.exception.out_of_range.403] key 'max_value' not found"},
      {ContainerFile({{1.0, {{"architecture", "Linear"}}}}),
       "Corrupted model file is missing version."},
      {nested, "SlimmableContainer models may nest at most 4 levels deep"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.file.dump();
}

TEST(SlimmableContainer, ASwitchPreparesOnlyTheNewlyChosenSubmodel) {
  Probes never({0.5, 1.0}, 22050);
  // Never reset: the chosen submodel gets the container's own rate and no block size.
  never.model->SetSlimmableSize(0.2);
  EXPECT_EQ(never.probes[0]->resets, (std::vector<std::pair<double, int>>{{22050, 0}}));
  EXPECT_TRUE(never.probes[1]->resets.empty());

  // A new container starts on its last submodel, so this Reset reaches probe 1 and leaves probe 0
  // untouched.
  Probes probes({0.5, 1.0}, 22050);
  probes.model->Reset(44100, 64);
  EXPECT_TRUE(probes.probes[0]->resets.empty());
  EXPECT_EQ(probes.probes[1]->resets.size(), 1u);
  EXPECT_EQ(probes.model->GetExternalSampleRate(), 44100);
  EXPECT_EQ(probes.model->GetMaxBufferSize(), 64);
  probes.model->SetSlimmableSize(0.1);
  probes.model->SetSlimmableSize(0.3);  // the same submodel: nothing happens
  // The single entry proves two things: the switch to 0.1 passed on the rate and block size of the
  // container's last Reset, and the move to 0.3, still below 0.5, did not prepare the probe again.
  EXPECT_EQ(probes.probes[0]->resets, (std::vector<std::pair<double, int>>{{44100, 64}}));
  EXPECT_EQ(probes.probes[1]->resets.size(), 1u);
  EXPECT_EQ(probes.Play(), 1.0);
  probes.model->SetSlimmableSize(1.0);
  EXPECT_EQ(probes.probes[1]->resets.size(), 2u);  // chosen again: prepared again
  EXPECT_EQ(probes.Play(), 2.0);

  // Unlike Reset, this setting reaches the inactive submodels as well, so one that is chosen later
  // is prepared under the same setting.
  probes.model->SetPrewarmOnReset(false);
  for (const auto* probe : probes.probes) EXPECT_FALSE(probe->GetPrewarmOnReset());
}

}  // namespace
}  // namespace neural::container
