// The slimmable WaveNet: widths and breakpoints from sizes, what loading and cutting refuse,
// which requests stage a network, and equality with the plain WaveNet at full width.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/slimmable_wavenet.h"
#include "neural/slimmable_wavenet_cut.h"
#include "neural/wavenet.h"
#include "neural/wavenet_config.h"

namespace neural::slimmable_wavenet {
namespace {

using nlohmann::json;
using testing::LoadError;

// The first test pins what these sizes give. NaN and plus infinity pick the full width, minus
// infinity the narrowest one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A null argument leaves out "kwargs" entirely, which is not the same as passing an empty list.
// Without a list, each count from 1 up to the array's channels is a permitted width.
json Slim(json allowed = nullptr) {
  json slim = {{"method", "slice_channels_uniform"}};
  if (!allowed.is_null()) slim["kwargs"] = {{"allowed_channels", allowed}};
  return slim;
}

// A short layer array; `extra` overrides or adds keys.
json Array(int inputSize, int channels, int headSize, json extra = json::object()) {
  json array = {{"input_size", inputSize}, {"condition_size", 1}, {"channels", channels},
                {"head_size", headSize},   {"head_bias", true},   {"kernel_size", 2},
                {"dilations", {1, 2}},     {"activation", "Tanh"}};
  // update() replaces whole top-level values and does not merge nested objects, so an extra that
  // names an existing key must bring its complete value.
  array.update(extra);
  return array;
}

json File(json layers, json extra = json::object()) {
  // The config reader refuses a file without head_scale, so the key has to be there whatever a
  // test is after.
  json config = {{"layers", std::move(layers)}, {"head_scale", 0.5}};
  config.update(extra);
  return testing::WaveNetFile(config, 3);
}

// The reference points into the object that the unique_ptr owns, so it must not outlive that
// pointer. Throwing makes a model that loaded as a plain WaveNet fail the test at this point
// instead of crashing later on a null pointer.
SlimmableWavenet& AsSlim(const std::unique_ptr<DSP>& model) {
  auto* slim = dynamic_cast<SlimmableWavenet*>(model.get());
  if (!slim) throw std::runtime_error("not a slimmable WaveNet");
  return *slim;
}

// Lets the model adopt whatever is staged, then reads the widths it plays.
std::vector<int> PlayedChannels(DSP& model) {
  // Eight frames of silence are enough to trigger the adoption. Both input pointers share one
  // buffer so that the helper also serves the two-channel model of the refusal test. There is a
  // single output buffer, so the model must be mono on that side.
  std::vector<double> in(8, 0.0), out(8);
  double* inputs[] = {in.data(), in.data()};
  double* outputs[] = {out.data()};
  // The block also moves the network's history forward by eight silent samples, which matters to a
  // test that compares samples afterwards.
  model.process(inputs, outputs, 8);
  return dynamic_cast<SlimmableWavenet&>(model).GetCurrentChannels();
}

TEST(SlimmableWaveNet, SizesPickChannelsPerArrayAndBreakpointsMarkEveryChange) {
  const json oneArray = File({Array(1, 16, 1, {{"slimmable", Slim({4, 8, 16})}})});
  // The first array's head_size and channels are both 16 because the second array takes them as
  // its head input and its input_size. The lists differ in length, so one size can pick different
  // positions: 0.3 gives entry 0 of two and entry 1 of four, hence {8, 8}.
  const json twoArrays = File({Array(1, 16, 16, {{"slimmable", Slim({8, 16})}}),
                               Array(16, 16, 1, {{"slimmable", Slim({4, 8, 12, 16})}})});
  const json everyCount = File({Array(1, 3, 1, {{"slimmable", Slim()}})});
  // The first array has no "slimmable" key and stays at 4 channels at whatever size is set. Its
  // head_size of 6 matches the second array's full width.
  const json oneOfTwo = File({Array(1, 4, 6), Array(4, 6, 1, {{"slimmable", Slim({2, 6})}})});
  const struct {
    // A reference, so the files above must stay alive as long as the table does.
    const json& file;
    double size;
    std::vector<int> channels;
  } cases[] = {
      {oneArray, 0.0, {4}},        {oneArray, 0.33, {4}},      {oneArray, 1.0 / 3, {8}},
      {oneArray, 0.5, {8}},        {oneArray, 0.66, {8}},      {oneArray, 2.0 / 3, {16}},
      {oneArray, 1.0, {16}},       {oneArray, 7.0, {16}},      {oneArray, -0.5, {4}},
      {oneArray, kNaN, {16}},      {oneArray, kInf, {16}},     {oneArray, -kInf, {4}},
      {twoArrays, 0.3, {8, 8}},    {twoArrays, 0.5, {16, 12}}, {twoArrays, 0.74, {16, 12}},
      {twoArrays, 0.75, {16, 16}}, {everyCount, 0.0, {1}},     {everyCount, 0.4, {2}},
      {oneOfTwo, 0.0, {4, 2}},
  };
  for (const auto& c : cases) {
    // A new model for each case keeps the result independent of the size set before it.
    auto model = get_dsp(c.file);
    AsSlim(model).SetSlimmableSize(c.size);
    EXPECT_EQ(PlayedChannels(*model), c.channels) << "size " << c.size;
  }
  // The temporary model lives until the end of the return statement, and the lambda returns by
  // value, so the list is copied before the model is destroyed.
  const auto breakpoints = [](const json& file) {
    return AsSlim(get_dsp(file)).GetSlimmableSizeBreakpoints();
  };
  EXPECT_EQ(breakpoints(oneArray), std::vector<double>({1.0 / 3, 2.0 / 3}));
  // The two-entry list changes at 1/2 and the four-entry list at 1/4, 1/2 and 3/4. The shared 1/2
  // is reported once, and the merged list is in ascending order.
  EXPECT_EQ(breakpoints(twoArrays), std::vector<double>({0.25, 0.5, 0.75}));
  EXPECT_EQ(breakpoints(everyCount), std::vector<double>({1.0 / 3, 2.0 / 3}));
  EXPECT_EQ(breakpoints(oneOfTwo), std::vector<double>({0.5}));
}

TEST(SlimmableWaveNet, LoadingRefusesAllowedListsThatDoNotFitTheirArray) {
  // The array has 16 channels, so a list that fits has to end in 16.
  const auto with = [](json allowed) {
    auto array = Array(1, 16, 1, {{"slimmable", Slim(std::move(allowed))}});
    return File({array});
  };
  // The smallest post-stack head the config accepts, so that the refusal comes from the slimmable
  // model and not from the head's own checks.
  const json postHead = {
      {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
  const struct {
    json file;
    std::string message;
  } cases[] = {
      {with({4, 4, 16}), "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {with({8, 4, 16}), "SlimmableWavenet: allowed_channels must be sorted ascending"},
      {with({4, 8}),
       "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that "
       "array"},
      {with({4, 8, 16, 32}),
       "SlimmableWavenet: last allowed_channels entry must equal the full channel count for that "
       "array"},
      {with({0, 16}), "SlimmableWavenet: allowed_channels entries must be at least 1"},
      {with({-3, 2, 16}), "SlimmableWavenet: allowed_channels entries must be at least 1"},
      {with({4, "8", 16}), "[json.exception.type_error.302] type must be number, but is string"},
      {with({4, 1e12, 16}), "WaveNet config: integer out of range"},
      {with({true, 8.0, 16}), "(loaded)"},  // 1, 8, 16
      {with({4, 8.9, 16}), "WaveNet config: 8.9 is not a whole number."},
      {File({Array(1, 4, 1, {{"slimmable", Slim()}})}, {{"head", postHead}}),
       "SlimmableWavenet: post-stack head is not supported"},
      {File({Array(1, 4, 6, {{"slimmable", Slim()}}),
             Array(4, 6, 1, {{"slimmable", {{"kwargs", json::object()}}}})}),
       "SlimmableWavenet: unsupported slimmable method ''"},
      {File({Array(1, 4, 1, {{"slimmable", {{"method", "prune"}}}})}),
       "SlimmableWavenet: unsupported slimmable method 'prune'"},
  };
  // LoadError yields "(loaded)" for a file that is accepted, which lets the good list sit in the
  // same table. Only the config is printed on failure, to keep the long weight list out of the
  // message.
  for (const auto& c : cases) EXPECT_EQ(LoadError(c.file), c.message) << c.file["config"].dump();

  const auto parsed = wavenet::parse_config_json(File({Array(1, 4, 1)})["config"], -1.0);
  // Calling the constructor directly reaches checks on the lists themselves. The object is dropped
  // at once, since the test needs only to know whether construction threw.
  const auto construct = [&](std::vector<std::vector<int>> allowed) {
    try {
      SlimmableWavenet(parsed.layer_array_params, std::move(allowed), 1, 0.5f, false, nullptr,
                       File({Array(1, 4, 1)})["weights"].get<std::vector<float>>(), -1.0);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(built)");
  };
  EXPECT_EQ(construct({}),
            "SlimmableWavenet: per_array_allowed_channels size must match number of layer arrays");
  // One list for one array passes the size check, but an empty list marks an array that is not
  // slimmable, which leaves nothing to slim.
  EXPECT_EQ(construct({{}}),
            "SlimmableWavenet: at least one layer array must have allowed_channels");
  EXPECT_EQ(construct({{2, 4}}), "(built)");
}

TEST(SlimmableWaveNet, PartsThatCannotBeCutAreRefusedWhenANarrowerWidthIsAsked) {
  // Two input channels, so the condition is wide enough to be grouped.
  const auto file = [](json extra) {
    // With two channels on the input and on the condition, groups of 2 divide them evenly. The
    // file therefore loads, and the refusal can be seen later, at the cut.
    json array = Array(2, 4, 1, {{"condition_size", 2}, {"slimmable", Slim({2, 4})}});
    array.update(extra);
    return File({array}, {{"in_channels", 2}});
  };
  const struct {
    json extra;
    std::string message;
  } cases[] = {
      {{{"head", {{"out_channels", 1}, {"kernel_size", 3}, {"bias", true}}}},
       "SlimmableWavenet: head rechannel kernel_size must be 1 (slimming with head kernel_size > 1 "
       "is not implemented)"},
      {{{"groups_input", 2}}, "SlimmableWavenet: groups_input > 1 not supported"},
      {{{"groups_input_mixin", 2}}, "SlimmableWavenet: groups_input_mixin > 1 not supported"},
      {{{"layer1x1", {{"active", true}, {"groups", 2}}}},
       "SlimmableWavenet: layer1x1 groups > 1 not supported"},
      {{{"head1x1", {{"active", true}, {"out_channels", 2}, {"groups", 2}}}},
       "SlimmableWavenet: head1x1 groups > 1 not supported"},
      {{{"conv_pre_film", {{"groups", 2}}}}, "SlimmableWavenet: FiLM groups > 1 not supported"},
      {{{"activation_post_film", {{"groups", 2}, {"shift", false}}}},
       "SlimmableWavenet: FiLM groups > 1 not supported"},
  };
  for (const auto& c : cases) {
    // Loading must succeed with these parts in place, because at full width nothing is cut.
    auto model = get_dsp(file(c.extra));
    model->ResetAndPrewarm(48000, 16);
    try {
      AsSlim(model).SetSlimmableSize(0.0);
      // Reached only when the narrow request was accepted, which is the failure this test looks
      // for.
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // A refused request must leave the model as it was: it goes on playing the full width of 4,
    // with nothing staged in its place.
    EXPECT_EQ(PlayedChannels(*model), std::vector<int>({4})) << c.message;
    AsSlim(model).SetSlimmableSize(1.0);  // the full width needs no cutting
  }
}

TEST(SlimmableWaveNet, TheBottleneckShrinksInProportionButNeverBelowOne) {
  const auto params = [](json extra) {
    return wavenet::parse_config_json(File({Array(1, 16, 1, extra)})["config"], -1.0)
        .layer_array_params.at(0);
  };
  const auto narrow = params({{"bottleneck", 8}});
  // The expected values are bottleneck * width / channels, rounded down and raised to at least 1.
  // With 8 of 16, width 4 gives 2, width 3 gives 1.5 and so 1, and width 1 gives 0.5, which is
  // lifted to 1.
  EXPECT_EQ(narrow_bottleneck(narrow, 16), 8);
  EXPECT_EQ(narrow_bottleneck(narrow, 4), 2);
  EXPECT_EQ(narrow_bottleneck(narrow, 3), 1);
  EXPECT_EQ(narrow_bottleneck(narrow, 1), 1);
  // With layer1x1 off, a layer's bottleneck must equal its channels. The omitted bottleneck
  // defaults to 16 here, so the cut to 5 has to give exactly 5.
  EXPECT_EQ(narrow_bottleneck(params({{"layer1x1", {{"active", false}, {"groups", 1}}}}), 5), 5);
}

TEST(SlimmableWaveNet, TheFullWidthCutIsAnExactCopyAndNarrowCutsKeepTheOutputWidth) {
  const auto file = testing::SlimmableWaveNetFile(4);
  const auto parsed = wavenet::parse_config_json(file["config"], -1.0);
  const auto weights = file["weights"].get<std::vector<float>>();
  const auto full = cut_for_channels(parsed.layer_array_params, weights, {8, 6});
  EXPECT_EQ(full.weights, weights);
  const auto narrow = cut_for_channels(parsed.layer_array_params, weights, {2, 3});
  // The last array's head_size is the model's output width and stays at 1, while the inner joints
  // follow their neighbours: the first head_size becomes the second array's 3 channels, and the
  // second input_size the first array's 2.
  EXPECT_EQ(narrow.layer_array_params.back().head_size, 1);
  EXPECT_EQ(narrow.layer_array_params[0].head_size, 3);
  EXPECT_EQ(narrow.layer_array_params[1].input_size, 2);
  EXPECT_EQ(static_cast<int64_t>(narrow.weights.size()),
            wavenet::WaveNet::NumWeightsFor(narrow.layer_array_params, std::nullopt));
  // In turn: a width below 1, a width above the array's 6 channels, and one width for two arrays.
  for (const auto& bad : {std::vector<int>{0, 3}, std::vector<int>{2, 7}, std::vector<int>{2}})
    EXPECT_THROW(cut_for_channels(parsed.layer_array_params, weights, bad), std::runtime_error);
}

// The same file with every "slimmable" object removed.
json Plain(json file) {
  // The weights stay as they are, so both models hold the same numbers. The file arrives by value,
  // which leaves the caller's copy slimmable.
  for (auto& array : file["config"]["layers"]) array.erase("slimmable");
  return file;
}

TEST(SlimmableWaveNet, AtFullWidthItPlaysBitForBitLikeThePlainWaveNet) {
  const auto file = testing::SlimmableWaveNetFile(5);
  const auto input = testing::TestSignal(3000, 2);
  auto slim = get_dsp(file);
  auto plain = get_dsp(Plain(file));
  slim->ResetAndPrewarm(48000, 64);
  plain->ResetAndPrewarm(48000, 64);
  EXPECT_EQ(testing::Render(*slim, input, {64, 7}), testing::Render(*plain, input, {64, 7}));

  // Narrower and back: the full width is cut again, prepared and adopted as a fresh network.
  AsSlim(slim).SetSlimmableSize(0.0);
  EXPECT_EQ(PlayedChannels(*slim), std::vector<int>({2, 3}));
  AsSlim(slim).SetSlimmableSize(1.0);
  // A second plain model is needed because the first still holds the history of the signal it has
  // just rendered.
  auto fresh = get_dsp(Plain(file));
  fresh->ResetAndPrewarm(48000, 64);
  EXPECT_EQ(testing::Render(*slim, input, {64}), testing::Render(*fresh, input, {64}));
  EXPECT_EQ(AsSlim(slim).GetCurrentChannels(), std::vector<int>({8, 6}));
}

TEST(SlimmableWaveNet, AskingForThePlayingWidthAgainDropsAStagedNetwork) {
  const auto file = testing::SlimmableWaveNetFile(6);
  const auto input = testing::TestSignal(2000, 3);
  const std::vector<double> head(input.begin(), input.begin() + 1000);
  const std::vector<double> tail(input.begin() + 1000, input.end());
  auto slim = get_dsp(file);
  auto plain = get_dsp(Plain(file));
  slim->ResetAndPrewarm(48000, 64);
  plain->ResetAndPrewarm(48000, 64);
  // This part fills the network's history, so that a restart at the switch would change the
  // samples that follow.
  auto played = testing::Render(*slim, head, {64});
  AsSlim(slim).SetSlimmableSize(0.0);  // staged, not yet adopted
  AsSlim(slim).SetSlimmableSize(1.0);  // the playing width: the staged network is dropped
  AsSlim(slim).SetSlimmableSize(0.9);  // still the playing width: nothing is staged
  const auto rest = testing::Render(*slim, tail, {64});
  played.insert(played.end(), rest.begin(), rest.end());
  // One uninterrupted network: a fresh one would have started from silence at the switch.
  EXPECT_EQ(played, testing::Render(*plain, input, {64}));

  AsSlim(slim).SetSlimmableSize(0.4);
  AsSlim(slim).SetSlimmableSize(0.0);  // replaces the staged [4, 3]
  EXPECT_EQ(PlayedChannels(*slim), std::vector<int>({2, 3}));
}

TEST(SlimmableWaveNet, ResetAndPrewarmFlagReachTheStagedNetworkToo) {
  auto slim = get_dsp(testing::SlimmableWaveNetFile(7));
  AsSlim(slim).SetSlimmableSize(0.0);  // staged before any Reset: not prepared yet
  // The explicit ResetAndPrewarm below has to prewarm even with the flag off, and the flag must
  // still read false afterwards.
  slim->SetPrewarmOnReset(false);
  slim->ResetAndPrewarm(48000, 32);
  EXPECT_FALSE(slim->GetPrewarmOnReset());
  // The staged network was reset and prewarmed with the rest: it plays at once.
  const auto out = testing::Render(*slim, testing::TestSignal(256, 4), {32});
  EXPECT_EQ(AsSlim(slim).GetCurrentChannels(), std::vector<int>({2, 3}));
  double peak = 0;
  for (const double y : out) peak = std::max(peak, std::fabs(y));
  EXPECT_GT(peak, 0.0);
  EXPECT_EQ(slim->NumOutputChannels(), 1);
  EXPECT_EQ(slim->GetMaxBufferSize(), 0);  // the wrapper's own sizes stay untouched
}

}  // namespace
}  // namespace neural::slimmable_wavenet
