// The WaveNet model: shape, weights, head scale, condition model, the checks that keep a
// malformed file from reading outside a buffer, and the layer's own rules.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nam_fixtures.h"
#include "neural/film.h"
#include "neural/gating_activations.h"
#include "neural/get_dsp.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"
#include "neural/wavenet_layer.h"

namespace neural::wavenet {
namespace {

using nlohmann::json;
using testing::LoadError;

// Kernel 3 with dilations 1 and 2 looks back 2 * 1 + 2 * 2 = 6 samples. The prewarm lengths
// expected further down build on this sum.
json Array(json extra = json::object()) {
  json a = {{"input_size", 1},   {"condition_size", 1}, {"channels", 4},    {"head_size", 1},
            {"head_bias", true}, {"dilations", {1, 2}}, {"kernel_size", 3}, {"activation", "Tanh"}};
  a.update(extra);
  return a;
}

// Takes the arrays as a vector, so a test can chain several. Their widths must fit together, and
// the helper does not check that.
json Config(std::vector<json> arrays, json extra = json::object()) {
  json c = {{"layers", arrays}, {"head_scale", 0.5}};
  c.update(extra);
  return c;
}

// Resetting first gives the runs the same starting state, so two calls can be compared sample by
// sample, even on a model that has played before.
std::vector<double> Play(DSP& model, const std::vector<double>& input) {
  model.ResetAndPrewarm(48000, 64);
  return testing::Render(model, input, {64});
}

TEST(WaveNetModel, StandardShapePrewarmsFor4093SamplesAndHolds13802Weights) {
  const auto config = testing::StandardWaveNetConfig();
  const auto parsed = parse_config_json(config, 48000);
  // The count comes from the parameters alone, and the generated file below must agree with it. It
  // includes the head scale, which is stored as the last weight.
  EXPECT_EQ(WaveNet::NumWeightsFor(parsed.layer_array_params, parsed.head_params), 13802);
  EXPECT_EQ(parsed.layer_array_params[0].num_multiply_adds() +
                parsed.layer_array_params[1].num_multiply_adds(),
            13320);
  const auto file = testing::WaveNetFile(config, 1);
  EXPECT_EQ(file["weights"].size(), 13802u);
  auto model = get_dsp(file);
  // The length follows the same sum as in the smaller models of this file: one sample, plus
  // (kernel - 1) * dilation for each layer.
  EXPECT_EQ(model->GetPrewarmSamples(), 4093);
  EXPECT_EQ(model->NumInputChannels(), 1);
  EXPECT_EQ(model->NumOutputChannels(), 1);
}

TEST(WaveNetModel, WeightCountMismatchesAreRefusedWithoutReadingPastTheList) {
  auto file = testing::WaveNetFile(Config({Array()}), 2);
  const size_t n = file["weights"].size();
  auto shorter = file;
  // One weight too few is the tightest case. A reader that did not check the end of the list would
  // go exactly one element past it.
  shorter["weights"].erase(shorter["weights"].size() - 1);
  // The text gives the number provided but not the number needed, because the list runs out while
  // weights are still being handed out.
  EXPECT_EQ(LoadError(shorter), "Weight mismatch: provided " + std::to_string(n - 1) +
                                    " weights, but the model expects more.");
  auto longer = file;
  // The surplus is found after the model has taken its n weights, so this message can name both
  // counts.
  longer["weights"].push_back(0.5);
  EXPECT_EQ(LoadError(longer), "Weight mismatch: assigned " + std::to_string(n) + " weights, but " +
                                   std::to_string(n + 1) + " were provided.");
  auto empty = file;
  empty["weights"] = json::array();
  EXPECT_EQ(LoadError(empty), "Weight mismatch: provided 0 weights, but the model expects more.");
}

TEST(WaveNetModel, TheLastWeightIsTheHeadScale) {
  const auto input = testing::TestSignal(500, 3);
  auto file = testing::WaveNetFile(Config({Array()}), 4);
  auto model = get_dsp(file);
  EXPECT_FLOAT_EQ(dynamic_cast<WaveNet&>(*model).GetHeadScale(),
                  file["weights"].back().get<float>());
  const auto base = Play(*model, input);

  // The value in the config has to be present, but the one that plays is in the weights. A change
  // to 123 must leave the output identical to the last bit.
  auto otherConfigScale = file;
  otherConfigScale["config"]["head_scale"] = 123.0;
  EXPECT_EQ(Play(*get_dsp(otherConfigScale), input), base);

  auto doubled = file;
  doubled["weights"].back() = 2.0 * file["weights"].back().get<double>();
  const auto twice = Play(*get_dsp(doubled), input);
  // Without a post-stack head the scale is a plain factor on the output, so doubling it doubles
  // each sample. The small tolerance allows for rounding in float.
  for (size_t i = 0; i < input.size(); i++) ASSERT_NEAR(twice[i], 2.0 * base[i], 1e-6) << i;
}

TEST(WaveNetModel, WithAHeadTheScaleActsOnTheHeadInput) {
  const json head = {
      {"channels", 3}, {"out_channels", 1}, {"kernel_sizes", {2, 1}}, {"activation", "Tanh"}};
  // head_size 2 sets the input width of the head, which does not name one itself.
  auto file = testing::WaveNetFile(Config({Array({{"head_size", 2}})}, {{"head", head}}), 5);
  auto model = get_dsp(file);
  // One sample, then 2 and 4 for the layers with dilations 1 and 2, then 1 for the head's kernel
  // of 2. The head's kernel of 1 adds nothing.
  EXPECT_EQ(model->GetPrewarmSamples(), 1 + 2 + 4 + 1);
  const auto input = testing::TestSignal(300, 6);
  const auto base = Play(*model, input);
  auto doubled = file;
  doubled["weights"].back() = 2.0 * file["weights"].back().get<double>();
  const auto twice = Play(*get_dsp(doubled), input);
  // Here the doubled output must not be twice the original, so the test keeps the largest
  // deviation and asks for more than rounding could explain.
  double worst = 0;
  for (size_t i = 0; i < input.size(); i++)
    worst = std::max(worst, std::fabs(twice[i] - 2.0 * base[i]));
  EXPECT_GT(worst, 1e-3) << "the head's biases and activations act after the scale";
}

TEST(WaveNetModel, ConditionModelFeedsEveryArrayAndAddsItsPrewarm) {
  // The inner model's two outputs become the two condition channels of the outer one.
  const auto inner =
      testing::WaveNetFile(Config({Array({{"head_size", 2}, {"dilations", {1, 2, 4}}})}), 7);
  auto model = get_dsp(testing::WaveNetFile(
      Config({Array({{"condition_size", 2}})}, {{"condition_dsp", inner}}), 8));
  // The inner model needs 1 + 2 * (1 + 2 + 4) = 15 samples and the outer layers add 2 * (1 + 2) =
  // 6, which makes 21. The single starting sample is counted once, not for both models.
  EXPECT_EQ(model->GetPrewarmSamples(), (1 + 2 * 7) + 2 * 3);
  const auto out = Play(*model, testing::TestSignal(200, 9));
  double peak = 0;
  for (const double y : out) peak = std::max(peak, std::fabs(y));
  EXPECT_GT(peak, 1e-4);

  auto mismatch = Config({Array()}, {{"condition_dsp", inner}});
  mismatch["head_scale"] = 1;
  // The weight list is empty on purpose. The widths must be compared before a weight is read, or
  // the message would be about missing weights.
  EXPECT_EQ(LoadError(testing::ModelFile("WaveNet", mismatch, {})),
            "condition_size of layer 0 (1) doesn't match output channels of condition DSP (2!\n");
  // This inner model has two outputs, as the outer condition_size asks, so the number of inputs is
  // the only mismatch left.
  const auto stereo = testing::WaveNetFile(
      Config({Array({{"input_size", 2}, {"condition_size", 2}, {"head_size", 2}})},
             {{"in_channels", 2}}),
      11);
  EXPECT_EQ(
      LoadError(testing::ModelFile(
          "WaveNet", Config({Array({{"condition_size", 2}})}, {{"condition_dsp", stereo}}), {})),
      "input channels of WaveNet (1) don't match input channels of condition DSP (2!\n");
}

TEST(WaveNetModel, ArraysMustFitTogether) {
  // Its input_size of 4 fits the first array's channels, so the wrong head_size of 8 is what the
  // first case trips over.
  const auto second = Array({{"input_size", 4}, {"channels", 3}});
  struct Case {
    const char* what;
    json config;
    std::string message;
  } cases[] = {
      {"second array's channels", Config({Array({{"head_size", 8}}), second}),
       "channels of layer 1 (3) doesn't match head_size of preceding layer (8!\n"},
      {"first input_size", Config({Array({{"input_size", 2}})}),
       "WaveNet: layer array 0 input_size (2) must equal the model's input channels (1)"},
      {"later input_size",
       Config({Array({{"head_size", 3}}), Array({{"input_size", 5}, {"channels", 3}})}),
       "WaveNet: layer array 1 input_size (5) must equal the preceding array's channels (4)"},
      {"later head width",
       Config({Array({{"head_size", 3}}),
               Array({{"input_size", 4}, {"channels", 3}, {"bottleneck", 2}})}),
       "WaveNet: layer array 1 head input width (2) must equal the preceding array's head_size "
       "(3)"},
      {"condition without a model", Config({Array({{"condition_size", 2}})}),
       "WaveNet: layer array 0 condition_size (2) must equal the model's input channels (1) when "
       "there is no condition "
       "DSP"},
      {"head in_channels",
       Config({Array()}, {{"head",
                           {{"in_channels", 1},
                            {"channels", 2},
                            {"out_channels", 1},
                            {"kernel_sizes", {0}},
                            {"activation", "Tanh"}}}}),
       "WaveNet Head: kernel_sizes entries must be >= 1"},
  };
  // The weight list is long, so a shortage of weights cannot be the reason for a refusal. The
  // shape checks have to speak before the count is compared.
  for (const auto& c : cases)
    EXPECT_EQ(LoadError(testing::ModelFile("WaveNet", c.config, std::vector<float>(20000, 0.01f))),
              c.message)
        << c.what;
}

TEST(WaveNetModel, EverySizeMustBeAtLeastOne) {
  // Each key is set to 0 by itself while the others keep valid values, so a refusal belongs to
  // that key.
  for (const char* key : {"channels", "bottleneck", "kernel_size", "input_size", "condition_size",
                          "head_size", "groups_input", "groups_input_mixin"}) {
    const auto message = LoadError(testing::ModelFile("WaveNet", Config({Array({{key, 0}})}), {}));
    // Only the common ending is compared, because the messages name different sizes.
    EXPECT_NE(message.find("must be >= 1"), std::string::npos) << key << ": " << message;
  }
  EXPECT_EQ(LoadError(testing::ModelFile("WaveNet", Config({Array({{"dilations", {1, 0}}})}), {})),
            "LayerArrayParams: dilation must be >= 1");
  EXPECT_EQ(LoadError(testing::ModelFile(
                "WaveNet", Config({Array({{"conv_pre_film", {{"groups", 0}}}})}), {})),
            "LayerArrayParams: FiLM groups must be >= 1");
  // Without dilations there is no layer to spread the single kernel_size over. The kernel list
  // comes out empty, and the message names it although the dilations were cleared.
  EXPECT_EQ(
      LoadError(testing::ModelFile("WaveNet", Config({Array({{"dilations", json::array()}})}), {})),
      "LayerArrayParams: kernel_sizes must not be empty");
}

TEST(WaveNetModel, ConditionModelsNestAtMostFourLevels) {
  // Every level has the same shape, so one weight list serves them all.
  auto nested = testing::WaveNetFile(Config({Array()}), 10);
  const auto weights = nested["weights"].get<std::vector<float>>();
  // Level n wraps a model that already contains n - 1 nested ones, so level 4 is the deepest that
  // loads and level 5 the first to be refused.
  for (int level = 1; level <= 5; level++) {
    const auto outer =
        testing::ModelFile("WaveNet", Config({Array()}, {{"condition_dsp", nested}}), weights);
    if (level <= 4)
      EXPECT_NO_THROW(get_dsp(outer)) << level;
    else
      EXPECT_EQ(LoadError(outer), "WaveNet condition models may nest at most 4 levels deep");
    // The model just built becomes the condition model of the next round, including the one
    // condition model per level it already holds.
    nested = outer;
  }
}

TEST(WaveNetModel, LayerArrayParamsListsMustAgree) {
  using activations::ActivationConfig;
  const auto tanh = ActivationConfig::simple(activations::ActivationType::Tanh);
  // The dilations stay at two entries, so each list is right at length 2. A case changes one
  // argument at a time to single out one check.
  const auto make = [&](int headKernel, std::vector<int> kernels, size_t acts, size_t modes,
                        size_t secondaries) {
    return LayerArrayParams(1, 1, 1, headKernel, 2, 2, std::move(kernels), {1, 2},
                            std::vector(acts, tanh), std::vector(modes, GatingMode::NONE), true, 1,
                            1, {true, 1}, {false, 2, 1}, std::vector(secondaries, tanh), {}, {}, {},
                            {}, {}, {}, {}, {});
  };
  // Catches std::invalid_argument alone. An exception of another type would leave the helper and
  // fail the test, so the type is part of what is tested.
  const auto error = [](auto build) {
    try {
      build();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("(built)");
  };
  EXPECT_EQ(error([&] {
              make(0, {3, 3}, 2, 2, 2);
            }),
            "LayerArrayParams: head_kernel_size must be >= 1");
  EXPECT_EQ(error([&] { make(1, {}, 2, 2, 2); }),
            "LayerArrayParams: kernel_sizes must not be empty");
  EXPECT_EQ(error([&] { make(1, {3}, 2, 2, 2); }),
            "LayerArrayParams: dilations size (2) must match kernel_sizes size (1)");
  EXPECT_EQ(error([&] {
              make(1, {3, 3}, 1, 2, 2);
            }),
            "LayerArrayParams: dilations size (2) must match activation_configs size (1)");
  EXPECT_EQ(error([&] {
              make(1, {3, 3}, 2, 3, 2);
            }),
            "LayerArrayParams: dilations size (2) must match gating_modes size (3)");
  EXPECT_EQ(
      error([&] {
        make(1, {3, 3}, 2, 2, 0);
      }),
      "LayerArrayParams: dilations size (2) must match secondary_activation_configs size (0)");
  // The control case: with matching lengths nothing throws, so the refusals above come from the
  // changed argument.
  EXPECT_EQ(error([&] { make(1, {3, 3}, 2, 2, 2); }), "(built)");
}

// Fixes the sizes and activations that these tests do not vary. The long run of arguments is
// positional: the empty braces stand for FiLMs left at their defaults, and the two that can be set
// come last.
LayerParams Params(int channels, int bottleneck, GatingMode mode, Layer1x1Params layer1x1,
                   Head1x1Params head1x1, _FiLMParams layer1x1PostFilm = {},
                   _FiLMParams head1x1PostFilm = {}) {
  const auto tanh = activations::ActivationConfig::simple(activations::ActivationType::Tanh);
  return LayerParams(1, channels, bottleneck, 2, 1, tanh, mode, 1, 1, layer1x1, head1x1, tanh, {},
                     {}, {}, {}, {}, {}, layer1x1PostFilm, head1x1PostFilm);
}

// Builds the layer only to see whether its constructor throws. No weights are needed, because the
// rules are checked before they are loaded.
std::string LayerError(const LayerParams& params) {
  try {
    detail::Layer layer(params);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "(built)";
}

TEST(WaveNetLayer, ConstructionRules) {
  const _FiLMParams film{true, true, 1};
  EXPECT_EQ(LayerError(Params(4, 2, GatingMode::NONE, {false, 1}, {false, 4, 1})),
            "When layer1x1.active is false, bottleneck (2) must equal channels (4)");
  // The bottleneck rule comes first.
  EXPECT_EQ(LayerError(Params(4, 2, GatingMode::NONE, {false, 1}, {false, 4, 1}, film)),
            "When layer1x1.active is false, bottleneck (2) must equal channels (4)");
  // Here the bottleneck equals the channels, so the first rule is met and the one about the FiLM
  // can be reached.
  EXPECT_EQ(LayerError(Params(4, 4, GatingMode::NONE, {false, 1}, {false, 4, 1}, film)),
            "layer1x1_post_film cannot be active when layer1x1 is not active");
  EXPECT_EQ(LayerError(Params(4, 4, GatingMode::NONE, {true, 1}, {false, 4, 1}, {}, film)),
            "Do not use post-head 1x1 FiLM if there is no head 1x1");
  const auto tanh = activations::Activation::get_activation("Tanh");
  try {
    gating_activations::GatingActivation gate(tanh, tanh, 0);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "GatingActivation: number of input channels must be positive");
  }
  // Three different widths are fine together: 4 channels, a bottleneck of 3 and a head output of
  // 5. With both 1x1 convolutions active, none of them has to equal another.
  EXPECT_EQ(LayerError(Params(4, 3, GatingMode::GATED, {true, 1}, {true, 5, 1})), "(built)");
}

TEST(WaveNetLayer, WithoutTheResidual1x1TheInputPassesThroughExactly) {
  detail::Layer layer(Params(3, 3, GatingMode::GATED, {false, 1}, {false, 3, 1}));
  // More weights than this small layer needs. The layer takes its share through the iterator, and
  // the rest is not looked at.
  const std::vector<float> weights(200, 0.3f);
  WeightIterator it = weights.begin();
  layer.set_weights_(it);
  // The buffers must be sized before Process, and for at least as many frames as it is given, here
  // 8.
  layer.SetMaxBufferSize(8);
  const Eigen::MatrixXf input = Eigen::MatrixXf::Random(3, 8);
  const Eigen::MatrixXf condition = Eigen::MatrixXf::Random(1, 8);
  layer.Process(input, condition, 8);
  // Compared exactly. The gated branch still runs with non-zero weights, so a trace of it in this
  // output would show.
  EXPECT_EQ(Eigen::MatrixXf(layer.GetOutputNextLayer(8)), input);
  EXPECT_FALSE(layer.has_direct_head());
}

// Yields a constant: stands in for gate and blend activations with known outputs.
class Constant : public activations::Activation {
 public:
  explicit Constant(float value) : value_(value) {}
  void apply(float* data, long size) noexcept override {
    // The input is ignored, so the expected results can be worked out by hand whatever the lower
    // rows hold.
    for (long i = 0; i < size; i++) data[i] = value_;
  }
  using activations::Activation::apply;

 private:
  float value_;
};

TEST(WaveNetLayer, TwoBranchActivationsMayOverwriteTheirInput) {
  const auto relu = activations::Activation::get_activation("ReLU");
  Eigen::MatrixXf z(4, 3);
  // The comma fills row by row. Rows 0 and 1 are the signal and rows 2 and 3 feed the second
  // branch, which is why the activations are built for 2 channels out of 4 rows.
  z << -1, 2, -3, 4, -5, 6, 7, 8, 9, 10, 11, 12;
  // A matrix of its own and not a view, so it keeps the values from before the activation.
  const Eigen::MatrixXf x = z.topRows(2);
  for (const float alpha : {0.0f, 1.0f}) {
    Eigen::MatrixXf signal = z;
    gating_activations::BlendingActivation blend(relu, std::make_shared<Constant>(alpha), 2);
    // A view into the same storage that is read as input. Writing the result through it overwrites
    // the signal while the call is running, which is the case under test.
    auto top = signal.topRows(2);
    blend.apply(signal, top);
    // A blend of 0 gives the signal from before the activation, so -1 stays -1. A blend of 1 gives
    // the activated signal, so -1 becomes 0 and 2 stays 2.
    const Eigen::MatrixXf expected = alpha == 0.0f ? x : Eigen::MatrixXf(x.cwiseMax(0.0f));
    EXPECT_EQ(Eigen::MatrixXf(signal.topRows(2)), expected) << alpha;
  }
  Eigen::MatrixXf signal = z;
  gating_activations::GatingActivation gate(relu, std::make_shared<Constant>(0.5f), 2);
  auto top = signal.topRows(2);
  gate.apply(signal, top);
  // The gate multiplies the activated signal by 0.5, so 4 becomes 2 and -1 becomes 0.
  EXPECT_EQ(Eigen::MatrixXf(signal.topRows(2)), Eigen::MatrixXf(0.5f * x.cwiseMax(0.0f)));
}

TEST(WaveNetLayer, FiLMWithUnitScaleAndZeroShiftLeavesTheSignal) {
  const Eigen::MatrixXf signal = Eigen::MatrixXf::Random(3, 5);
  const Eigen::MatrixXf condition = Eigen::MatrixXf::Random(2, 5);
  for (const bool shift : {false, true}) {
    FiLM film(2, 3, shift, 1);
    // Zero weights; biases one for the scale rows and zero for the shift rows.
    std::vector<float> weights(static_cast<size_t>((shift ? 6 : 3) * 2), 0.0f);
    // The biases follow the weight matrix in the list, with the scale rows before the shift rows.
    // With shift that is 6 * 2 weights and 6 biases, and without it 3 * 2 weights and 3 biases.
    for (int r = 0; r < 3; r++) weights.push_back(1.0f);
    if (shift)
      for (int r = 0; r < 3; r++) weights.push_back(0.0f);
    WeightIterator it = weights.begin();
    film.set_weights_(it);
    film.SetMaxBufferSize(5);
    Eigen::MatrixXf x = signal;
    // Works in place on the copy, so the original signal is still there to compare with.
    film.Process_(x, condition, 5);
    // With zero weights the condition has no influence. What remains is x * 1 + 0, which is exact
    // in float, so no tolerance is needed.
    EXPECT_EQ(x, signal) << shift;
  }
}

}  // namespace
}  // namespace neural::wavenet
