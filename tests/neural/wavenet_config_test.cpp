// Reading a WaveNet "config": defaults, alternative keys and the failure texts.

#include <gtest/gtest.h>

#include <string>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/slimmable_wavenet.h"
#include "neural/wavenet_config.h"

namespace neural::wavenet {
namespace {

using activations::ActivationType;
using nlohmann::json;

// Five dilations make five layers, so a per-layer list passed in `extra` needs five entries unless
// the dilations are replaced too. An extra adds or replaces keys but cannot remove one, so a test
// for a missing key erases it afterwards.
json ArrayJson(json extra = json::object()) {
  json a = {{"input_size", 1},  {"condition_size", 1}, {"channels", 4},
            {"head_size", 1},   {"head_bias", true},   {"dilations", {1, 2, 4, 8, 16}},
            {"kernel_size", 3}, {"activation", "Tanh"}};
  a.update(extra);
  return a;
}

// The single array is wrapped in a list, because "layers" has to be an array even for one entry.
// Extras here are top-level keys such as "head" or "condition_dsp".
json ConfigJson(json array, json extra = json::object()) {
  json c = {{"layers", {std::move(array)}}, {"head_scale", 0.5}};
  c.update(extra);
  return c;
}

// Returns a copy, since the parsed configuration is a temporary that is gone once the function
// returns. An empty list would throw from at(0).
LayerArrayParams First(const json& config) {
  return parse_config_json(config, 48000).layer_array_params.at(0);
}

// Goes through create_config, not only the parser, so that the text can also come from the step
// that chooses between the plain and the slimmable configuration. The marker for success lets a
// case that should fail show up as a plain text mismatch.
std::string ParseError(const json& config) {
  try {
    create_config(config, 48000);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(WaveNetConfig, OmittedKeysTakeTheirDefaults) {
  const auto parsed = parse_config_json(ConfigJson(ArrayJson()), 48000);
  EXPECT_EQ(parsed.in_channels, 1);
  EXPECT_FALSE(parsed.with_head);
  EXPECT_FALSE(parsed.condition_dsp);
  const auto& a = parsed.layer_array_params.at(0);
  // The bottleneck falls back to the channel count, here 4.
  EXPECT_EQ(a.bottleneck, 4);
  // A single kernel_size is spread over the layers, one entry for each of the five dilations.
  EXPECT_EQ(a.kernel_sizes, std::vector<int>({3, 3, 3, 3, 3}));
  // The older head_size and head_bias keys carry no kernel size, so the head is read with a kernel
  // of 1.
  EXPECT_EQ(a.head_kernel_size, 1);
  // The two 1x1 convolutions have opposite defaults: layer1x1 is on and head1x1 is off. The latter
  // still gets a width of 4, although it is inactive.
  EXPECT_TRUE(a.layer1x1.active);
  EXPECT_EQ(a.layer1x1.groups, 1);
  EXPECT_FALSE(a.head1x1.active);
  EXPECT_EQ(a.head1x1.out_channels, 4);
  EXPECT_EQ(a.groups_input, 1);
  EXPECT_EQ(a.groups_input_mixin, 1);
  for (const auto mode : a.gating_modes) EXPECT_EQ(mode, GatingMode::NONE);
  for (const auto& film :
       {a.conv_pre_film, a.conv_post_film, a.input_mixin_pre_film, a.input_mixin_post_film,
        a.activation_pre_film, a.activation_post_film, a.layer1x1_post_film, a.head1x1_post_film})
    EXPECT_FALSE(film.active);
}

TEST(WaveNetConfig, AlternativeKeysAndForms) {
  json perLayer = ArrayJson({{"kernel_sizes", {1, 2, 3, 4, 5}}});
  // Both keys together are refused, so the single size has to go before the list can be read.
  perLayer.erase("kernel_size");
  EXPECT_EQ(First(ConfigJson(perLayer)).kernel_sizes, std::vector<int>({1, 2, 3, 4, 5}));

  // The older head_size of 1 and head_bias of true are still in this array. The results 2 and
  // false show that the "head" object wins when both forms are present.
  const auto head = First(ConfigJson(
      ArrayJson({{"head", {{"out_channels", 2}, {"kernel_size", 4}, {"bias", false}}}})));
  EXPECT_EQ(head.head_size, 2);
  EXPECT_EQ(head.head_kernel_size, 4);
  EXPECT_FALSE(head.head_bias);

  // One activation for each layer, in the order of the dilations. Index 3 is checked because its
  // value differs from its neighbours, which would reveal a list that is shifted or reduced to its
  // first entry.
  const auto acts = First(
      ConfigJson(ArrayJson({{"activation", {"Tanh", "ReLU", "Sigmoid", "SiLU", "Softsign"}}})));
  EXPECT_EQ(acts.activation_configs[3].type, ActivationType::SiLU);

  // Numbers convert as the JSON library does: booleans count 0 and 1, 4.0 is 4 (a fraction is
  // refused, see the slimmable lists).
  const auto converted =
      First(ConfigJson(ArrayJson({{"channels", 4.0}, {"groups_input", true}})));
  EXPECT_EQ(converted.channels, 4);
  EXPECT_EQ(converted.groups_input, 1);

  // Giving "groups" and "out_channels" in the object replaces the defaults: head1x1 takes 2
  // channels instead of the 4 it falls back to.
  const auto ones = First(
      ConfigJson(ArrayJson({{"layer1x1", {{"active", false}, {"groups", 1}}},
                            {"head1x1", {{"active", true}, {"out_channels", 2}, {"groups", 2}}}})));
  EXPECT_FALSE(ones.layer1x1.active);
  EXPECT_TRUE(ones.head1x1.active);
  EXPECT_EQ(ones.head1x1.out_channels, 2);
  EXPECT_EQ(ones.head1x1.groups, 2);

  // A null in_channels counts as left out. The head then takes its input width from the last
  // array's head_size, here 3.
  const auto parsed =
      parse_config_json(ConfigJson(ArrayJson({{"head_size", 3}}), {{"in_channels", 1},
                                                                   {"head",
                                                                    {{"in_channels", nullptr},
                                                                     {"channels", 5},
                                                                     {"out_channels", 2},
                                                                     {"kernel_sizes", {3, 1}},
                                                                     {"activation", "ReLU"}}}}),
                        48000);
  // An assertion that ends the test, because the lines below dereference head_params.
  ASSERT_TRUE(parsed.with_head && parsed.head_params);
  EXPECT_EQ(parsed.head_params->in_channels, 3);
  EXPECT_EQ(parsed.head_params->out_channels, 2);
  EXPECT_EQ(parsed.head_params->kernel_sizes, std::vector<int>({3, 1}));
}

TEST(WaveNetConfig, GatingModeAsStringArrayOrLegacyFlag) {
  const auto sigmoid = ActivationType::Sigmoid;
  // One string applies to all five layers, and without a "secondary_activation" the second branch
  // uses Sigmoid.
  const auto blended = First(ConfigJson(ArrayJson({{"gating_mode", "blended"}})));
  for (size_t j = 0; j < 5; j++) {
    EXPECT_EQ(blended.gating_modes[j], GatingMode::BLENDED);
    EXPECT_EQ(blended.secondary_activation_configs[j].type, sigmoid);
  }
  const auto gatedTanh = First(
      ConfigJson(ArrayJson({{"gating_mode", "gated"}, {"secondary_activation", "Hardtanh"}})));
  EXPECT_EQ(gatedTanh.secondary_activation_configs[4].type, ActivationType::Hardtanh);
  // The legacy flag always gates with "Sigmoid".
  const auto legacy =
      First(ConfigJson(ArrayJson({{"gated", true}, {"secondary_activation", "Tanh"}})));
  EXPECT_EQ(legacy.gating_modes[0], GatingMode::GATED);
  EXPECT_EQ(legacy.secondary_activation_configs[0].type, sigmoid);
  // The flag set to false gives the same mode as leaving it out.
  EXPECT_EQ(First(ConfigJson(ArrayJson({{"gated", false}}))).gating_modes[0], GatingMode::NONE);

  // With a list of modes, the secondary activations are matched by position, so the gated second
  // layer takes "ReLU". The "Tanh" holds the place of the first layer, which has no gate.
  json two = ArrayJson({{"dilations", {1, 2}},
                        {"gating_mode", {"none", "gated"}},
                        {"secondary_activation", {"Tanh", "ReLU"}}});
  const auto mixed = First(ConfigJson(two));
  EXPECT_EQ(mixed.gating_modes, std::vector<GatingMode>({GatingMode::NONE, GatingMode::GATED}));
  EXPECT_EQ(mixed.secondary_activation_configs[1].type, ActivationType::ReLU);
  // A single name is accepted beside a list of modes too, and the gated layer then takes that
  // name.
  two["secondary_activation"] = "Softsign";
  EXPECT_EQ(First(ConfigJson(two)).secondary_activation_configs[1].type, ActivationType::Softsign);
}

TEST(WaveNetConfig, FiLMForms) {
  const auto a =
      First(ConfigJson(ArrayJson({{"conv_pre_film", json::object()},
                                  {"conv_post_film", false},
                                  {"input_mixin_pre_film", {{"shift", false}, {"groups", 1}}},
                                  {"activation_post_film", {{"active", false}}}})));
  EXPECT_TRUE(a.conv_pre_film.active);
  EXPECT_TRUE(a.conv_pre_film.shift);
  EXPECT_EQ(a.conv_pre_film.groups, 1);
  EXPECT_FALSE(a.conv_post_film.active);
  EXPECT_TRUE(a.input_mixin_pre_film.active);
  EXPECT_FALSE(a.input_mixin_pre_film.shift);
  EXPECT_FALSE(a.activation_post_film.active);
}

TEST(WaveNetConfig, FailuresCarryTheirTexts) {
  // Adds the list while the single kernel_size is still there, which makes the pair ambiguous.
  json both = ArrayJson({{"kernel_sizes", {3, 3, 3, 3, 3}}});
  json neither = ArrayJson();
  neither.erase("kernel_size");
  json notArray = ArrayJson({{"kernel_sizes", 3}});
  // kernel_size goes first, because otherwise the message about giving both keys would hide the
  // one about the type.
  notArray.erase("kernel_size");
  json shortKernels = ArrayJson({{"kernel_sizes", {3, 3}}});
  shortKernels.erase("kernel_size");
  json noHead = ArrayJson();
  // head_bias alone is not enough for the older form, and there is no "head" object to take its
  // place.
  noHead.erase("head_size");
  json noLayers = ConfigJson(ArrayJson());
  noLayers.erase("layers");
  json noScale = ConfigJson(ArrayJson());
  noScale.erase("head_scale");
  json noChannels = ArrayJson();
  noChannels.erase("channels");
  const json head = {
      {"channels", 2}, {"out_channels", 1}, {"kernel_sizes", {1}}, {"activation", "Tanh"}};
  json badHeadIn = head;
  // The last array has head_size 1, so an explicit 2 contradicts it. Leaving the key out would be
  // accepted.
  badHeadIn["in_channels"] = 2;
  json emptyHead = head;
  emptyHead["kernel_sizes"] = json::array();
  // Messages about one layer array start with its index. Errors thrown by the JSON library, and
  // those about the whole config, come without this prefix.
  const std::string l0 = "Layer array 0: ";
  struct Case {
    json config;
    std::string message;
  } cases[] = {
      {ConfigJson(both),
       l0 + "only one of kernel_size (int) or kernel_sizes (array) may be provided"},
      {ConfigJson(neither),
       l0 + "either kernel_size (int) or kernel_sizes (array) must be provided"},
      {ConfigJson(notArray), l0 + "kernel_sizes must be an array"},
      {ConfigJson(shortKernels), l0 + "kernel_sizes array size (2) must match dilations size (5)"},
      {ConfigJson(noHead),
       l0 +
           "expected 'head' object with out_channels, kernel_size, and bias, or legacy 'head_size' "
           "and 'head_bias'"},
      {ConfigJson(ArrayJson({{"head", 3}})), l0 + "'head' must be a JSON object"},
      {ConfigJson(ArrayJson({{"head", {{"out_channels", 1}, {"kernel_size", 0}, {"bias", true}}}})),
       l0 + "head.kernel_size must be >= 1"},
      {ConfigJson(ArrayJson({{"head", {{"out_channels", 1}, {"kernel_size", 1}}}})),
       "[json.exception.out_of_range.403] key 'bias' not found"},
      {ConfigJson(ArrayJson({{"activation", {"Tanh", "Tanh"}}})),
       l0 + "activation array size (2) must match dilations size (5)"},
      {ConfigJson(ArrayJson({{"gating_mode", "gate"}})), "Invalid gating_mode: gate"},
      {ConfigJson(ArrayJson({{"gating_mode", {"none", 1, "none", "none", "none"}}})),
       "[json.exception.type_error.302] type must be string, but is number"},
      {ConfigJson(ArrayJson({{"dilations", {1, 2}},
                             {"gating_mode", {"none", "gated"}},
                             {"secondary_activation", {"Tanh"}}})),
       l0 + "secondary_activation array size must be at least 2"},
      {ConfigJson(ArrayJson({{"gating_mode", {"none", "gated"}}})),
       l0 + "gating_mode array size (2) must match dilations size (5)"},
      {ConfigJson(ArrayJson({{"dilations", {1}},
                             {"gating_mode", {"gated"}},
                             {"secondary_activation", {"Tanh", "Tanh"}}})),
       l0 + "secondary_activation array size (2) must match dilations size (1)"},
      {ConfigJson(ArrayJson({{"conv_pre_film", true}})),
       "[json.exception.type_error.306] cannot use value() with boolean"},
      {ConfigJson(ArrayJson({{"head1x1_post_film", nullptr}})),
       "[json.exception.type_error.306] cannot use value() with null"},
      {ConfigJson(ArrayJson({{"layer1x1", {{"active", false}, {"groups", 1}}},
                             {"layer1x1_post_film", json::object()}})),
       l0 + "layer1x1_post_film cannot be active when layer1x1.active is false"},
      {ConfigJson(noChannels), "[json.exception.type_error.302] type must be number, but is null"},
      {ConfigJson(ArrayJson({{"channels", "four"}})),
       "[json.exception.type_error.302] type must be number, but is string"},
      {ConfigJson(ArrayJson({{"channels", 1e12}})), "WaveNet config: integer out of range"},
      {noLayers, "WaveNet config requires a \"layers\" array"},
      {json{{"layers", json::array()}, {"head_scale", 1}},
       "WaveNet config requires at least one layer array"},
      {noScale, "WaveNet config requires \"head_scale\""},
      {ConfigJson(ArrayJson(), {{"head", badHeadIn}}),
       "WaveNet config: head.in_channels (2) must equal last layer's head_size (1)"},
      {ConfigJson(ArrayJson(), {{"head", emptyHead}}),
       "WaveNet config: head.kernel_sizes must be non-empty"},
      {json::array(), "WaveNet config must be a JSON object."},
  };
  // The whole text is compared, so rewording a message, or changing the order of two checks that
  // both apply, breaks a case here.
  for (const auto& c : cases) EXPECT_EQ(ParseError(c.config), c.message) << c.config.dump();
}

TEST(WaveNetConfig, OneSlicingArrayMakesTheWholeConfigurationSlimmable) {
  // The choice shows in the dynamic type of the returned configuration, so the test needs no
  // weights and builds no network.
  const auto slimmable = create_config(
      ConfigJson(ArrayJson({{"slimmable", {{"method", "slice_channels_uniform"}}}})), 48000);
  EXPECT_NE(dynamic_cast<slimmable_wavenet::SlimmableWavenetConfig*>(slimmable.get()), nullptr);
  // An unknown method is an error and not a reason to fall back to the plain model. A file that
  // asks for one should not load as if the key were absent.
  EXPECT_EQ(ParseError(ConfigJson(ArrayJson({{"slimmable", {{"method", "prune"}}}}))),
            "SlimmableWavenet: unsupported slimmable method 'prune'");
  // An empty method, or a "slimmable" that is no object, leaves a plain WaveNet.
  for (const json& slim : {json{{"method", ""}}, json("slice_channels_uniform")}) {
    // Both forms must parse without an exception as well as give the plain type, so a value that
    // is not an object is ignored here and not refused.
    const auto plain = create_config(ConfigJson(ArrayJson({{"slimmable", slim}})), 48000);
    EXPECT_NE(dynamic_cast<WaveNetConfig*>(plain.get()), nullptr) << slim.dump();
  }
}

TEST(WaveNetConfig, ConditionModelMustShareTheSampleRate) {
  // The inner model has head_size 2 to match the outer condition_size of 2. With the widths in
  // agreement, the sample rate is the one thing that differs.
  auto inner = testing::WaveNetFile(ConfigJson(ArrayJson({{"head_size", 2}})), 1);
  inner["sample_rate"] = 44100;
  try {
    parse_config_json(ConfigJson(ArrayJson({{"condition_size", 2}}), {{"condition_dsp", inner}}),
                      48000);
    // Ends the test with a failure if the mismatch was accepted.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Condition DSP expected sample rate (44100) doesn't match WaveNet expected sample "
                 "rate (48000!\n");
  }
  // The same pair with equal rates must parse, which shows that the rate alone caused the refusal
  // above.
  inner["sample_rate"] = 48000;
  EXPECT_TRUE(parse_config_json(
                  ConfigJson(ArrayJson({{"condition_size", 2}}), {{"condition_dsp", inner}}), 48000)
                  .condition_dsp);
}

}  // namespace
}  // namespace neural::wavenet
