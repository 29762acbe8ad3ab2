/*
 * Checks the way from a model file to a DSP: the version check, the file and JSON checks, the
 * architecture's config parser, the weight count and the final model. Tests enter at different
 * points, with a path, a parsed document or a filled dspData, and expect refusals with exact
 * messages. Version checkers, config parsers and the prewarm default are shared by the whole
 * process, so a test that changes one can affect later tests unless the change is undone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "nam_fixtures.h"
#include "neural/get_dsp.h"
#include "neural/lstm.h"
#include "neural/registry.h"
#include "tests/support/TestFolder.h"

namespace neural {
namespace {

using testing::LinearFile;
using testing::LoadError;
using testing::WriteJson;
using testsupport::TempFolder;

TEST(ModelLoading, VersionTableDecidesFullPartialOrNoSupport) {
  // Level 2 is full support, 1 partial and 0 none. Parts are compared as numbers, so "00.07.00"
  // equals 0.7.0, but the text must be exactly three numbers: a prefix, a trailing space or even a
  // final newline gives 0.
  struct Case {
    const char* version;
    int level;
  } cases[] = {
      {"0.5.0", 2}, {"0.5.4", 2},  {"0.6.3", 2},  {"0.7.0", 2},   {"00.07.00", 2},
      {"0.7.1", 1}, {"0.7.12", 1}, {"0.4.9", 0},  {"0.8.0", 0},   {"1.0.0", 0},
      {"0.7", 0},   {"v0.7.0", 0}, {"0.7.0 ", 0}, {"", 0},        {"0.7.0.1", 0},
      {"0.7.", 0},  {".7.0", 0},   {"0..7", 0},   {"0.7.0\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(is_version_supported(c.version), c.level) << c.version;
  // A well-formed version whose number does not fit throws instead of returning 0, so callers have
  // to handle both outcomes.
  EXPECT_THROW(is_version_supported("0.12345678901.0"), std::out_of_range);
  // A megabyte of version is refused without running the checker off the stack.
  const std::string digits(1 << 20, '7');
  // The trailing x breaks the format, so the digits are never converted. Without it the format
  // holds and the conversion overflows.
  EXPECT_EQ(is_version_supported("0.5." + digits + "x"), 0);
  EXPECT_THROW(is_version_supported("0.5." + digits), std::out_of_range);
}

TEST(ModelLoading, PartiallySupportedVersionLoadsWithOneWarningPerCheck) {
  auto file = LinearFile(4, false, 1);
  file["version"] = "0.7.1";
  ::testing::internal::CaptureStderr();
  EXPECT_NE(get_dsp(file), nullptr);
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  const std::string line =
      "Model config is a partially-supported version 0.7.1. Continuing with partial support.\n";
  // The line is expected twice because a single load checks the version twice.
  EXPECT_EQ(warnings, line + line);
}

TEST(ModelLoading, MalformedFilesFailWithTheirMessages) {
  const auto good = LinearFile(4, true, 1);
  struct Case {
    const char* what;
    nlohmann::json file;
    std::string message;
  };
  // Both helpers return a changed copy of good, so each case built with them has one defect and
  // its message can come from nothing else.
  auto without = [&](const char* key) {
    auto f = good;
    f.erase(key);
    return f;
  };
  auto with = [&](const char* key, nlohmann::json value) {
    auto f = good;
    f[key] = std::move(value);
    return f;
  };
  // JSON keeps 1.5 as a fraction; it must be refused, not cut down to 1 layer.
  auto halfLayer = testing::LstmFile(2, 1);
  halfLayer["config"]["num_layers"] = 1.5;
  const Case cases[] = {
      {"no version", without("version"), "Corrupted model file is missing version."},
      {"no architecture", without("architecture"), "Corrupted model file is missing architecture."},
      {"no config", without("config"), "Corrupted model file is missing config."},
      {"no weights", without("weights"), "Corrupted model file is missing weights."},
      {"not an object", nlohmann::json::array({1, 2}),
       "Corrupted model file is not a JSON object."},
      {"old version", with("version", "0.4.9"), "Model config is an unsupported version 0.4.9."},
      {"huge version", with("version", "0.99999999999.0"),
       "Version string out of range: 0.99999999999.0"},
      {"lower-case architecture", with("architecture", "linear"),
       "No config parser registered for architecture: linear"},
      {"container without submodels", with("architecture", "SlimmableContainer"),
       "SlimmableContainer: 'submodels' must be a non-empty array"},
      {"one weight short", with("weights", std::vector<float>(4, 0.1f)),
       "Params vector does not match expected size based on architecture parameters"},
      {"config not an object", with("config", 3), "Linear config must be a JSON object."},
      {"sample rate 0", with("sample_rate", 0),
       "Corrupted model file has a sample_rate outside 8000 to 768000 Hz."},
      {"sample rate 2^40", with("sample_rate", 1099511627776.0),
       "Corrupted model file has a sample_rate outside 8000 to 768000 Hz."},
      {"layer count 1.5", halfLayer, "LSTM config: \"num_layers\" must be a whole number."},
  };
  for (const auto& c : cases) {
    // The parsed document and its text take different ways into the loader, and both must end in
    // the same message.
    EXPECT_EQ(LoadError(c.file), c.message) << c.what;
    EXPECT_EQ(testing::LoadErrorOfText(c.file.dump()), c.message) << c.what;
  }
}

TEST(ModelLoading, PathsThatAreNotRegularFilesAreRefusedBeforeReading) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.nam").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.nam");
  // The link is followed to judge the file type, yet the message names the path the caller gave,
  // not the link's target.
  std::filesystem::create_symlink(dir / "pipe.nam", dir / "to-pipe.nam");
  const struct {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {dir / "missing.nam", "Config file doesn't exist!\n"},
      // Refused at once: a pipe without a writer is never opened, a device never read.
      {dir.path(), "Model file " + dir.path().string() + " is not a regular file."},
      {dir / "pipe.nam", "Model file " + (dir / "pipe.nam").string() + " is not a regular file."},
      {dir / "to-pipe.nam",
       "Model file " + (dir / "to-pipe.nam").string() + " is not a regular file."},
      {dir / "zero.nam", "Model file " + (dir / "zero.nam").string() + " is not a regular file."},
  };
  for (const auto& c : cases) {
    try {
      get_dsp(c.path);
      FAIL() << c.path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before get_dsp
  // opens the file.
  std::ofstream(dir / "broken.nam") << "{\"version\": ";
  EXPECT_THROW(get_dsp(dir / "broken.nam"), nlohmann::json::parse_error);
}

TEST(ModelLoading, AFileLargerThanTheCapIsRefusedBeforeReading) {
  TempFolder dir;
  // Writes the start of a JSON object and then stretches the file to the wanted size. The added
  // bytes read as zeros, so even a file that is accepted for reading cannot parse.
  const auto sized = [&](const char* name, std::uintmax_t bytes) {
    const auto path = dir / name;
    std::ofstream(path) << "{\"version\": ";
    std::filesystem::resize_file(path, bytes);  // sparse: takes no room on the disk
    return path;
  };
  // One byte over the cap is the smallest size that must be refused.
  const auto huge = sized("huge.nam", kMaxModelFileBytes + 1);
  try {
    get_dsp(huge);
    FAIL() << "a file over the cap was read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Model file " + huge.string() + " is larger than 256 MiB.");
  }
  // One at the cap is read: the zero bytes after the text are what fails.
  EXPECT_THROW(get_dsp(sized("at-cap.nam", kMaxModelFileBytes)), nlohmann::json::parse_error);
}

TEST(ModelLoading, MetadataAndSampleRateReachTheModel) {
  auto file = LinearFile(4, false, 1);
  // -1 stands for a rate the file does not give.
  EXPECT_EQ(get_dsp(file)->GetExpectedSampleRate(), -1.0);
  file["sample_rate"] = 44100;
  file["metadata"] = {
      {"loudness", -18.5}, {"input_level_dbu", 12.0}, {"output_level_dbu", nullptr}, {"name", "x"}};
  const auto model = get_dsp(file);
  EXPECT_EQ(model->GetExpectedSampleRate(), 44100.0);
  EXPECT_DOUBLE_EQ(model->GetLoudness(), -18.5);
  EXPECT_TRUE(model->HasInputLevel());
  EXPECT_DOUBLE_EQ(model->GetInputLevel(), 12.0);
  EXPECT_FALSE(model->HasOutputLevel());
  // A null level counts as unknown, the same as a missing one, while a value of another type makes
  // the load fail.
  file["metadata"] = {{"loudness", nullptr}};
  EXPECT_FALSE(get_dsp(file)->HasLoudness());
  file["metadata"] = {{"loudness", "loud"}};
  EXPECT_THROW(get_dsp(file), nlohmann::json::type_error);
}

TEST(ModelLoading, FileLoadKeepsTheCallersWeightsAndDataLoadConsumesThem) {
  TempFolder dir;
  WriteJson(dir / "m.nam", LinearFile(8, true, 2));
  dspData data;
  EXPECT_NE(get_dsp(dir / "m.nam", data), nullptr);
  // 8 taps and a bias make 9 weights. Loading by path fills data and leaves the weights there;
  // loading from data takes them out, so the same data cannot build a second model.
  EXPECT_EQ(data.weights.size(), 9u);
  EXPECT_EQ(data.architecture, "Linear");
  EXPECT_NE(get_dsp(data), nullptr);
  EXPECT_TRUE(data.weights.empty());
}

// A file's weights are refused by their count before they are read: each architecture must
// refuse the counts its create() refuses, in the same words, and keep the count it accepts.
TEST(ModelLoading, EachArchitectureCountsTheWeightsItsModelTakes) {
  // Returns the error text, or "" when the attempt succeeds, so that one string comparison covers
  // both the same refusal and the same success.
  const auto refusal = [](const auto& attempt) -> std::string {
    try {
      attempt();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  };
  const nlohmann::json files[] = {
      LinearFile(5, true, 1),
      testing::LstmFile(3, 2, 2),
      testing::ConvNetFile(3, {1, 2}, true, "Tanh", 3),
      testing::ConvNetFile(2, {1, 2, 4}, false, "Tanh", 4),
      testing::WaveNetFile(testing::StandardWaveNetConfig(), 5),
      testing::WaveNetWithEveryPart("gated", 6),
      testing::SlimmableWaveNetFile(7),
      testing::ContainerFile({{0.5, LinearFile(3, false, 8)}, {1.0, testing::LstmFile(2, 9)}}),
  };
  for (const auto& file : files) {
    dspData data;
    populate_dsp_data(file, data);
    const auto count = static_cast<int64_t>(data.weights.size());
    // Parses afresh on each call, so that counting and creating start from separate config
    // objects.
    const auto parse = [&] {
      return parse_model_config_json(data.architecture, data.config, data.expected_sample_rate);
    };
    for (const int64_t provided : {int64_t{0}, count - 1, count, count + 1}) {
      // count - 1 is negative for a file without weights of its own.
      if (provided < 0) continue;
      // Works on a copy, which resize cuts short or pads with 0.25, because data.weights is needed
      // unchanged in the next round.
      std::vector<float> weights = data.weights;
      weights.resize(static_cast<size_t>(provided), 0.25f);
      const std::string counted = refusal([&] { parse()->KeptWeightCount(provided); });
      const std::string created =
          refusal([&] { parse()->create(weights, data.expected_sample_rate); });
      EXPECT_EQ(counted, created) << data.architecture << " given " << provided;
    }
    // A container's models carry their own weights, so it keeps none of the outer list.
    const int64_t kept = data.architecture == "SlimmableContainer" ? 0 : count;
    EXPECT_EQ(parse()->KeptWeightCount(count), kept) << data.architecture;
  }
}

TEST(ModelLoading, LoadOptionsSetThePrewarmFlagOfTheModelOnly) {
  const auto file = LinearFile(4, false, 1);
  EXPECT_TRUE(get_dsp(file)->GetPrewarmOnReset());
  EXPECT_FALSE(get_dsp(file, DspLoadOptions{false})->GetPrewarmOnReset());
  EXPECT_TRUE(gPrewarmOnResetDefault);
  // With the default now false, the second load shows that an explicit option wins over it in this
  // direction too.
  ScopedPrewarmOnResetDefault scope(false);
  EXPECT_FALSE(get_dsp(file)->GetPrewarmOnReset());
  EXPECT_TRUE(get_dsp(file, DspLoadOptions{true})->GetPrewarmOnReset());
}

TEST(ModelLoading, RegistryHoldsEveryArchitectureNameAndRefusesDuplicates) {
  // The order is part of the check. It goes by character code, so "LSTM" comes before "Linear", as
  // S sorts before i.
  const std::vector<std::string> names = {"ConvNet", "LSTM", "Linear", "SlimmableContainer",
                                          "WaveNet"};
  EXPECT_EQ(ConfigParserRegistry::instance().names(), names);
  try {
    ConfigParserRegistry::instance().registerParser("LSTM", lstm::create_config);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Config parser already registered for: LSTM");
  }
}

TEST(ModelLoading, ExtraVersionCheckersWidenSupport) {
  struct Everything : IVersionSupportChecker {
    int support(const std::string& version) const override { return version == "9.9.9" ? 2 : 0; }
  };
  EXPECT_THROW(register_version_support_checker(nullptr), std::invalid_argument);
  // Has to run before the registration below, to show that the support comes from the new checker.
  EXPECT_EQ(is_version_supported("9.9.9"), 0);
  // Nothing in this test removes the checker again, so later tests in the same process must not
  // expect 9.9.9 to be refused.
  register_version_support_checker(std::make_shared<Everything>());
  EXPECT_EQ(is_version_supported("9.9.9"), 2);
  // Neither the built-in table nor the new checker accepts 0.4.0, so an added checker lifts only
  // the versions it names.
  EXPECT_EQ(is_version_supported("0.4.0"), 0);
}

}  // namespace
}  // namespace neural
