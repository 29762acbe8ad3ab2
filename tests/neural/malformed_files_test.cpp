// Malformed capture files: each is refused with an exception or, when it still describes a
// playable model, plays, and each case says which; none reads or writes outside a buffer (run
// under the sanitizers) or reserves memory out of proportion to the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "tests/support/TestFolder.h"

namespace neural {
namespace {

using nlohmann::json;

// Loads, and when that works prepares and plays a short signal (a slimmable model at sizes
// in and out of range as well). Returns the load error, or "" when the model played. The file's
// text read from disk (the engine's way) must come to the same as the parsed document (the way
// of nested models).
std::string LoadAndPlay(const json& file) {
  EXPECT_EQ(testing::LoadErrorOfText(file.dump()), testing::LoadError(file))
      << file.dump().substr(0, 400);
  std::unique_ptr<DSP> model;
  try {
    model = get_dsp(file);
  } catch (const std::exception& e) {
    return e.what();
  }
  if (!model) return "(no model)";
  model->ResetAndPrewarm(48000, 64);
  testing::Render(*model, testing::TestSignal(300, 1), {64, 1, 100});
  if (auto* slimmable = dynamic_cast<SlimmableModel*>(model.get())) {
    for (const double size : {std::nan(""), -1.0, 0.0, 0.3, 0.7, 2.0, HUGE_VAL, -HUGE_VAL}) {
      slimmable->SetSlimmableSize(size);
      testing::Render(*model, testing::TestSignal(100, 2), {64});
    }
  }
  return "";
}

std::vector<json> Fixtures() {
  auto lstm = testing::LstmFile(4, 1, 2);
  lstm["sample_rate"] = 8000;  // the lowest rate: keeps each prewarm short
  return {testing::LinearFile(40, true, 1, "fft"), lstm,
          testing::ConvNetFile(3, {1, 2, 4}, true, "Tanh", 1),
          testing::ConvNetFile(4, {2, 1}, false,
                               {{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2}}}, 2)};
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// What of a sweep's files must load and play; every other file must be refused.
struct Loads {
  std::vector<std::string> unreadKeys;               // every value loads: the key is not read
  std::vector<std::pair<std::string, json>> values;  // further (key, value) pairs that load
};

TEST(MalformedFiles, EachBadConfigurationValueIsRefusedUnlessItStillDescribesTheModel) {
  const std::vector<json> badValues = {0,
                                       -1,
                                       2147483648.0,
                                       1e300,
                                       2.5,
                                       "7",
                                       nullptr,
                                       json::array(),
                                       json::object(),
                                       true,
                                       4096,
                                       65537,
                                       json::array({0}),
                                       json::array({-3, 1})};
  const std::vector<std::string> extraKeys = {"in_channels", "out_channels", "groups",
                                              "implementation"};
  // A container's own weights are not used, so it takes part here only.
  auto fixtures = Fixtures();
  fixtures.push_back(testing::ContainerFile(
      {{0.5, testing::LinearFile(8, true, 3)}, {1.0, testing::LinearFile(4, false, 4)}}));
  // A fraction is no count (2.5 is refused); "bias" and "batchnorm" true are the fixtures' own
  // values; a Linear model may take 4096 channels each way.
  const std::vector<Loads> loads = {
      {{"groups"}, {{"in_channels", 4096}, {"out_channels", 4096}, {"bias", true}}},
      {{"groups", "implementation"}, {}},
      {{"implementation"}, {{"batchnorm", true}}},
      {{"implementation"}, {}},
      {extraKeys, {}},  // a container reads only its submodels
  };
  ASSERT_EQ(fixtures.size(), loads.size());
  for (size_t f = 0; f < fixtures.size(); ++f) {
    const json& fixture = fixtures[f];
    std::vector<std::string> keys = extraKeys;
    for (const auto& item : fixture["config"].items()) keys.push_back(item.key());
    for (const auto& key : keys) {
      for (const auto& value : badValues) {
        auto file = fixture;
        file["config"][key] = value;
        const bool shouldLoad = Contains(loads[f].unreadKeys, key) ||
                                std::find(loads[f].values.begin(), loads[f].values.end(),
                                          std::pair(key, value)) != loads[f].values.end();
        const std::string error = LoadAndPlay(file);
        EXPECT_EQ(error.empty(), shouldLoad)
            << file["architecture"].get<std::string>() << " " << key << " = " << value.dump()
            << (error.empty() ? " played" : " was refused: " + error);
      }
    }
  }
}

TEST(MalformedFiles, EachBadAllowedChannelListIsRefusedUnlessItStillListsValidWidths) {
  const std::vector<json> badValues = {0,
                                       -1,
                                       2147483648.0,
                                       1e300,
                                       2.5,
                                       "7",
                                       nullptr,
                                       json::object(),
                                       json::array(),
                                       true,
                                       8,
                                       9,
                                       json::array({0}),
                                       json::array({-3, 8}),
                                       json::array({8, 8}),
                                       json::array({9, 8}),
                                       json::array({1, 9}),
                                       json::array({"x", 8}),
                                       json::array({2.9, 8.5}),
                                       json::array({true, 8})};
  // Entries are read as the JSON library converts to integers (true is 1, a fraction is
  // refused), which leaves ascending widths up to the full 8; an empty list makes the first
  // layer array fixed while the second stays slimmable.
  const std::vector<json> loadAsList = {json::array(), json::array({true, 8})};
  const std::vector<json> loadBeforeEight = {true};
  for (const auto& value : badValues) {
    for (const bool asList : {true, false}) {
      auto file = testing::SlimmableWaveNetFile(5);
      auto& kwargs = file["config"]["layers"][0]["slimmable"]["kwargs"];
      kwargs["allowed_channels"] = asList ? value : json::array({value, 8});
      const auto& loading = asList ? loadAsList : loadBeforeEight;
      const bool shouldLoad = std::find(loading.begin(), loading.end(), value) != loading.end();
      const std::string error = LoadAndPlay(file);
      EXPECT_EQ(error.empty(), shouldLoad)
          << kwargs.dump() << (error.empty() ? " played" : " was refused: " + error);
    }
  }
}

TEST(MalformedFiles, WeightListsOfTheWrongLengthOrTypeAreRefused) {
  for (const auto& fixture : Fixtures()) {
    const auto weights = fixture["weights"];
    const std::vector<json> badLists = {json::array(),
                                        json::array({0.5}),
                                        "weights",
                                        json::object(),
                                        nullptr,
                                        json::array({"x"}),
                                        json::array({json::array({1.0})})};
    // One weight beyond float's range, in an otherwise good list: it would read as infinity.
    for (const double huge : {1e39, -3.5e38}) {
      auto file = fixture;
      file["weights"][0] = huge;
      EXPECT_NE(LoadAndPlay(file), "") << huge;
    }
    for (const auto& list : badLists) {
      auto file = fixture;
      file["weights"] = list;
      EXPECT_NE(LoadAndPlay(file), "") << list.dump();
    }
    for (const long change : {-1L, 1L, -static_cast<long>(weights.size()) / 2, 1000L}) {
      auto file = fixture;
      auto changed = weights.get<std::vector<float>>();
      changed.resize(static_cast<size_t>(static_cast<long>(changed.size()) + change), 0.25f);
      file["weights"] = changed;
      EXPECT_NE(LoadAndPlay(file), "")
          << fixture["architecture"] << " with " << change << " weights";
    }
  }
}

TEST(MalformedFiles, TopLevelValuesOfTheWrongTypeAreRefusedOrIgnored) {
  const auto good = testing::LinearFile(8, true, 3);
  struct Case {
    const char* key;
    json value;
    bool loads;
  } cases[] = {
      {"version", 0.5, false},
      {"version", nullptr, false},
      {"architecture", 3, false},
      {"architecture", "", false},
      {"sample_rate", "48k", false},
      {"sample_rate", nullptr, false},
      {"sample_rate", 0, false},
      {"sample_rate", -48000, false},
      {"sample_rate", 1e300, false},
      {"sample_rate", 1099511627776, false},  // 2^40
      {"sample_rate", 7999.5, false},
      {"sample_rate", 768001, false},
      {"sample_rate", 8000, true},
      {"sample_rate", 768000, true},
      {"sample_rate", -1, true},  // what an absent rate reads as
      {"metadata", json::array(), true},
      {"metadata", "loud", true},
      {"metadata", {{"loudness", {1}}}, false},
      {"unknown", 1, true},
  };
  for (const auto& c : cases) {
    auto file = good;
    file[c.key] = c.value;
    EXPECT_EQ(LoadAndPlay(file).empty(), c.loads) << c.key << " = " << c.value.dump();
  }
}

TEST(MalformedFiles, TruncatedFilesFailToParse) {
  testsupport::TempFolder dir;
  const std::string text = testing::ConvNetFile(2, {1, 2}, true, "Tanh", 4).dump();
  for (size_t cut = 0; cut < text.size(); cut += 1 + text.size() / 60) {
    const auto path = dir / "cut.nam";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text.substr(0, cut);
    EXPECT_THROW(get_dsp(path), std::exception) << "cut at " << cut;
  }
}

// Files whose few weights describe models that would need gigabytes of history: refused by
// their sizes before anything is reserved.
TEST(MalformedFiles, ConfigurationsThatWouldReserveHugeHistoriesAreRefusedFirst) {
  const int wideRf = 1 << 18;
  auto wideLinear = testing::ModelFile(
      "Linear", {{"receptive_field", wideRf}, {"bias", false}, {"in_channels", 4096}},
      std::vector<float>(static_cast<size_t>(wideRf), 0.01f));
  // 2 x 4096 taps, one bias, then a 1-channel head: a valid count for 4096 input channels.
  auto wideConvNet = testing::ModelFile("ConvNet",
                                        {{"channels", 1},
                                         {"dilations", {65536}},
                                         {"batchnorm", false},
                                         {"activation", "Tanh"},
                                         {"in_channels", 4096}},
                                        std::vector<float>(2 * 4096 + 1 + 2, 0.01f));
  std::vector<int> deep(64, 65536);
  auto deepConvNet = testing::ModelFile(
      "ConvNet",
      {{"channels", 16}, {"dilations", deep}, {"batchnorm", false}, {"activation", "Tanh"}},
      std::vector<float>(2 * 16 + 16 + 63 * (2 * 16 * 16 + 16) + 17, 0.01f));
  for (const auto& file : {wideLinear, wideConvNet, deepConvNet}) {
    const std::string error = LoadAndPlay(file);
    EXPECT_NE(error.find("needs too much history"), std::string::npos) << error;
  }
}

TEST(MalformedFiles, NegativeBlockSizesLeaveBufferedModelsSilent) {
  for (const auto& file :
       {testing::LinearFile(40, true, 1), testing::ConvNetFile(2, {1, 2}, false, "Tanh", 1)}) {
    auto model = get_dsp(file);
    model->Reset(48000, -5);
    EXPECT_EQ(model->GetMaxBufferSize(), 4096);  // the prewarm sized it
    model->SetPrewarmOnReset(false);
    model->Reset(48000, -5);
    EXPECT_EQ(model->GetMaxBufferSize(), 0);
    for (const double y : testing::Render(*model, testing::TestSignal(100, 1), {50}))
      EXPECT_EQ(y, 0.0);
  }
}

}  // namespace
}  // namespace neural
