// Agreement with the independent numpy reference (nam_reference.py), and the command-line
// contract of stompforge-render.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nam_fixtures.h"
#include "neural/activations.h"
#include "neural/get_dsp.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TestFolder.h"

namespace neural {
namespace {

using testsupport::TempFolder;

// Checks C++ models and the command-line renderer against a Python script that renders the same
// model files on its own. The fixture class writes one input signal to a raw file, has the script
// create a model file and render it, then loads the result as the wanted samples. The tests load
// the same model file, render the same signal in various block lengths, and compare the two
// results by peak error. MakeFixture has to come before Reference, since it writes the file that
// both sides read. All files of a test share one temporary folder, so a reused name replaces the
// earlier file.
const std::string kScript = std::string(STOMPFORGE_SOURCE_DIR) + "/tests/neural/nam_reference.py";

// Appends pieces one by one (GCC 12 misreports chains of string "+" as overlapping copies).
std::string Join(std::initializer_list<std::string> parts) {
  // The space goes in only once something has been written, so empty leading parts leave no blank
  // at the start: {"", "a", "b"} gives "a b".
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out.push_back(' ');
    out.append(part);
  }
  return out;
}

// Returns the wait status from std::system, not the exit code. Comparing it with 0 is enough to
// test for success; any other outcome has to be unpacked with WIFEXITED and WEXITSTATUS.
int Shell(const std::string& command) {
  return std::system(command.c_str());
}

std::string Quote(const std::filesystem::path& path) {
  // Single quotes keep the shell from splitting the path at spaces or expanding characters such as
  // $ in it.
  std::string out(1, '\'');
  out.append(path.string());
  out.push_back('\'');
  return out;
}

std::string Python() {
  return STOMPFORGE_PYTHON3;
}

// Splits at whitespace, so "--lut Tanh:-4:4:513" becomes two arguments, and an empty string
// becomes none rather than one empty argument. Quotes have no special meaning here.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

void WriteRaw(const std::filesystem::path& path, const std::vector<double>& samples) {
  // Samples go out as bare doubles in the machine's own byte order, with no header. The temporary
  // stream closes at the end of this statement, so the file is complete before another process
  // opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()),
             static_cast<std::streamsize>(samples.size() * sizeof(double)));
}

std::vector<double> ReadRaw(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  // The extra parentheses around the first iterator stop this line from being parsed as a function
  // declaration.
  std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
  // A file that could not be opened yields no bytes and so an empty result, which then fails the
  // size check in ExpectAgreement. The division drops a partial sample at the end: 20 bytes give 2
  // samples, and 16 bytes are copied.
  std::vector<double> samples(bytes.size() / sizeof(double));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
  return samples;
}

void ExpectAgreement(const std::vector<double>& got, const std::vector<double>& want,
                     const std::string& what) {
  // Guards the indexing below. A failed ASSERT leaves only this helper, so the calling test
  // carries on with its next comparison.
  ASSERT_EQ(got.size(), want.size()) << what;
  double peak = 0, worst = 0;
  for (size_t i = 0; i < want.size(); i++) {
    peak = std::max(peak, std::fabs(want[i]));
    worst = std::max(worst, std::fabs(got[i] - want[i]));
  }
  // Two silent outputs would agree perfectly and prove nothing, so the reference has to rise above
  // a small level somewhere.
  EXPECT_GT(peak, 1e-3) << what << ": the fixture is silent";
  // The tolerance is absolute for quiet signals and grows with loud ones: a peak of 0.5 allows an
  // error of 1e-5, a peak of 4 allows 4e-5.
  EXPECT_LE(worst, 1e-5 * std::max(1.0, peak)) << what << " (peak " << peak << ")";
}

struct Fixture {
  // Serves as the model's file name as well as the label in failure messages, so some tests spell
  // it out again with ".nam" added.
  const char* name;
  const char* architecture;
  // JSON text handed to the script as a single argument, line breaks included.
  const char* config;
  // Split by Words before use. An empty string adds no switches.
  const char* extra;  // reference switches
};

// Order matters: later tests pick rows by position (3, 4, 5, 7 and 9), so inserting or moving a
// row among the first ten changes which model they use. Rows added at the end are picked up by the
// block-schedule test without further edits.
const Fixture kFixtures[] = {
    {"linear-short", "Linear", R"({"receptive_field": 100, "bias": true})", ""},
    {"linear-fft-2049", "Linear", R"({"receptive_field": 2049, "bias": true})", ""},
    {"linear-direct-300", "Linear",
     R"({"receptive_field": 300, "bias": false, "implementation": "direct"})", ""},
    {"lstm", "LSTM", R"({"num_layers": 1, "input_size": 1, "hidden_size": 12})", ""},
    {"lstm-two-layers", "LSTM", R"({"num_layers": 2, "input_size": 1, "hidden_size": 5})", ""},
    {"convnet-batchnorm", "ConvNet",
     R"({"channels": 4, "dilations": [1, 2, 4, 8, 16], "batchnorm": true, "activation": "Tanh"})",
     ""},
    {"convnet-grouped", "ConvNet",
     R"({"channels": 6, "dilations": [1, 3, 9], "batchnorm": false, "groups": 2, "in_channels": 2, "activation": {"type": "LeakyReLU", "negative_slope": 0.2}})",
     ""},
    {"convnet-silu", "ConvNet",
     R"({"channels": 3, "dilations": [2, 1], "batchnorm": true, "activation": "SiLU"})", ""},
    {"convnet-hardswish", "ConvNet",
     R"({"channels": 3, "dilations": [1, 2], "batchnorm": false, "activation": "Hardswish"})", ""},
    {"wavenet-standard", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 16, "head_size": 8, "head_bias": false, "kernel_size": 3,
         "dilations": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512], "activation": "Tanh", "gated": false},
        {"input_size": 16, "condition_size": 1, "channels": 8, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2, 4, 8, 16, 32, 64, 128, 256, 512], "activation": "Tanh", "gated": false}],
        "head_scale": 0.02})",
     ""},
    {"wavenet-gated-bottleneck", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 5, "bottleneck": 3, "head_size": 1, "head_bias": true,
         "kernel_size": 3, "dilations": [1, 3, 9], "activation": "Tanh", "gating_mode": "gated"}], "head_scale": 1})",
     ""},
    {"wavenet-mixed-modes", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "head_size": 2, "head_bias": false,
         "kernel_sizes": [2, 3, 4], "dilations": [1, 2, 3],
         "activation": ["Tanh", "ReLU", {"type": "LeakyReLU", "negative_slope": 0.1}],
         "gating_mode": ["none", "gated", "blended"], "secondary_activation": ["Tanh", "Sigmoid", "Hardtanh"]},
        {"input_size": 4, "condition_size": 1, "channels": 2, "head_size": 1, "head_bias": true, "kernel_size": 2,
         "dilations": [1, 2], "activation": "Softsign", "gating_mode": "blended"}], "head_scale": 1})",
     ""},
    {"wavenet-groups-head1x1", "WaveNet", R"({"in_channels": 2, "layers": [
        {"input_size": 2, "condition_size": 2, "channels": 8, "bottleneck": 4, "groups_input": 2,
         "groups_input_mixin": 2, "layer1x1": {"active": true, "groups": 2},
         "head1x1": {"active": true, "out_channels": 6, "groups": 2}, "head": {"out_channels": 6, "kernel_size": 3, "bias": true},
         "kernel_size": 2, "dilations": [1, 4], "activation": "SiLU"},
        {"input_size": 8, "condition_size": 2, "channels": 6, "head1x1": {"active": true, "out_channels": 6, "groups": 3},
         "head": {"out_channels": 1, "kernel_size": 2, "bias": false}, "kernel_size": 3, "dilations": [2],
         "activation": "Hardswish", "gating_mode": "gated", "secondary_activation": "Softsign"}], "head_scale": 1})",
     ""},
    {"wavenet-every-film", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "bottleneck": 2, "head_size": 1, "head_bias": true,
         "kernel_size": 3, "dilations": [1, 2], "activation": "Tanh", "gating_mode": "blended",
         "head1x1": {"active": true, "out_channels": 3, "groups": 1}, "conv_pre_film": {}, "conv_post_film": {"shift": false},
         "input_mixin_pre_film": {"groups": 1}, "input_mixin_post_film": {"shift": true},
         "activation_pre_film": {"shift": false}, "activation_post_film": {}, "layer1x1_post_film": {"active": true},
         "head1x1_post_film": {"shift": false}}], "head_scale": 1})",
     ""},
    {"wavenet-grouped-films", "WaveNet", R"({"in_channels": 2, "layers": [
        {"input_size": 2, "condition_size": 2, "channels": 4, "head_size": 1, "head_bias": false, "kernel_size": 2,
         "dilations": [1, 3], "activation": "Tanh", "conv_pre_film": {"groups": 2}, "conv_post_film": false,
         "input_mixin_pre_film": {"groups": 2}, "activation_post_film": {"shift": false, "groups": 2},
         "layer1x1_post_film": {"groups": 2}}], "head_scale": 1})",
     ""},
    {"wavenet-no-layer1x1", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2, 4], "activation": "Tanh", "gated": true, "secondary_activation": "Tanh",
         "layer1x1": {"active": false, "groups": 1}}], "head_scale": 1})",
     ""},
    {"wavenet-post-head", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "head_size": 3, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2], "activation": "Tanh"}],
        "head": {"channels": 5, "out_channels": 1, "kernel_sizes": [3, 1, 2], "activation": "ReLU"}, "head_scale": 0.5})",
     ""},
    {"wavenet-condition-model", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 2, "channels": 4, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2], "activation": "Tanh", "input_mixin_pre_film": {}}], "head_scale": 1,
        "condition_dsp": {"architecture": "WaveNet", "config": {"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "head_size": 2, "head_bias": true, "kernel_size": 2,
         "dilations": [1, 2], "activation": "Tanh"}], "head_scale": 1}}})",
     ""},
    // The middle array has a FiLM and keeps frame-by-frame order; its neighbours keep each
    // channel's frames together: signals change order between arrays both ways.
    {"wavenet-orders-between-arrays", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "head_size": 2, "head_bias": false, "kernel_size": 2,
         "dilations": [1, 2], "activation": "Tanh"},
        {"input_size": 3, "condition_size": 1, "channels": 2, "head_size": 3, "head_bias": true, "kernel_size": 2,
         "dilations": [1], "activation": "Tanh", "activation_post_film": {}},
        {"input_size": 2, "condition_size": 1, "channels": 3, "head_size": 1, "head_bias": true, "kernel_size": 2,
         "dilations": [2], "activation": "Tanh"}], "head_scale": 1})",
     ""},
    {"wavenet-depthwise-prelu", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2, 5], "groups_input": 4, "layer1x1": {"active": true, "groups": 4},
         "activation": {"type": "PReLU", "negative_slopes": [0.1, 0.2, 0.3, 0.4]}}], "head_scale": 1})",
     ""},
};

class ReferenceAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing interpreter is
    // reported once with this hint.
    ASSERT_STRNE(STOMPFORGE_PYTHON3, "") << "no python3 with numpy (run scripts/install-deps)";
    // The signal stays in memory for the C++ models and goes to disk for the script and the tool,
    // so all of them start from identical doubles.
    input_ = testing::TestSignal(10000, 11);
    WriteRaw(dir_ / "in.raw", input_);
  }
  // Making the same fixture again with another seed overwrites its file, so any reference for the
  // earlier seed must be rendered first. The path is returned even when the script fails, because
  // RunReference records the failure without stopping the test.
  std::filesystem::path MakeFixture(const Fixture& f, int seed) {
    std::string file = f.name;
    file.append(".nam");
    const auto path = dir_ / file;
    RunReference({"fixture", f.architecture, std::to_string(seed), path.string(), "--sample-rate",
                  "8000", "--config", f.config});
    return path;
  }
  std::vector<double> Reference(const std::filesystem::path& model, const std::string& switches,
                                int maxBlock = 64) {
    // Each call reuses this file name. That works because the samples are read into memory before
    // returning, so earlier results stay valid.
    const auto out = dir_ / "ref.raw";
    // The default of 64 for maxBlock matches the block size the tests pass to ResetAndPrewarm; a
    // caller that prepares its model with another length has to pass that length here too.
    std::vector<std::string> args = {"render",     model.string(), (dir_ / "in.raw").string(),
                                     out.string(), "--max-block",  std::to_string(maxBlock)};
    for (std::string& word : Words(switches)) args.push_back(std::move(word));
    RunReference(args);
    return ReadRaw(out);
  }
  // One run of the reference script, in the interpreter this fixture keeps running.
  void RunReference(const std::vector<std::string>& args) {
    // This joined text is only for the failure message. The script receives the arguments as
    // separate strings, which is why the JSON and the paths need no shell quoting.
    std::string command;
    for (const auto& arg : args) command.append(" ").append(arg);
    EXPECT_EQ(reference_.Run(args), 0) << kScript << command;
  }
  // Built with the fixture object, thus before SetUp checks that an interpreter is configured.
  // GoogleTest creates a new fixture object for each test, so the process is shared by the runs
  // within one test but not between tests.
  testsupport::ScriptServer reference_{Python(), kScript};
  TempFolder dir_;
  std::vector<double> input_;
};

TEST_F(ReferenceAgreement, EveryArchitectureMatchesTheReferenceUnderAnyBlockSchedule) {
  // The fixed seed and the plain remainder give the same lengths on every platform, since the
  // standard fixes the output of mt19937 but not that of its distributions. The remainder is 0 to
  // 63, so lengths run from 1 to 64 and stay within the maximum given to ResetAndPrewarm.
  std::mt19937 rng(5);
  std::vector<int> randomLengths;
  for (int i = 0; i < 50; i++) randomLengths.push_back(1 + static_cast<int>(rng() % 64));
  for (const auto& f : kFixtures) {
    const auto path = MakeFixture(f, 100);
    // One reference serves all four schedules: how the signal is cut into blocks must not change
    // the output.
    const auto want = Reference(path, f.extra);
    for (const auto& schedule :
         {std::vector<int>{1}, std::vector<int>{7}, std::vector<int>{64}, randomLengths}) {
      // A new model for each schedule, so that no history from the previous render leaks into the
      // comparison.
      auto model = get_dsp(path);
      model->ResetAndPrewarm(48000, 64);
      // Only the first length goes into the label, so a failure in the random schedule is reported
      // under its first block length.
      ExpectAgreement(testing::Render(*model, input_, schedule), want,
                      Join({f.name, "in blocks of", std::to_string(schedule[0])}));
    }
  }
}

TEST_F(ReferenceAgreement, FastTanhAndLookupTablesMatchTheReferenceFormulas) {
  // These positions must stay in step with the file names written out below, such as "lstm.nam"
  // for row 3.
  const Fixture lstm = kFixtures[3];
  const Fixture convnet = kFixtures[5];
  const Fixture silu = kFixtures[7];
  const Fixture wavenet = kFixtures[9];
  // This setting belongs to the Activation class, not to one model, so it is switched on before
  // the models are loaded and stays on while they render.
  activations::Activation::enable_fast_tanh();
  {
    // MakeFixture runs inside the get_dsp call, so the file named in the Reference call below
    // already exists by then.
    auto model = get_dsp(MakeFixture(lstm, 7));
    model->ResetAndPrewarm(48000, 64);
    ExpectAgreement(testing::Render(*model, input_, {64}),
                    Reference(dir_ / "lstm.nam", "--fast-tanh"), "fast LSTM");
    auto conv = get_dsp(MakeFixture(convnet, 8));
    conv->ResetAndPrewarm(48000, 64);
    ExpectAgreement(testing::Render(*conv, input_, {64}),
                    Reference(dir_ / "convnet-batchnorm.nam", "--fast-tanh"), "fast ConvNet");
    auto fastWaveNet = get_dsp(MakeFixture(wavenet, 11));
    fastWaveNet->ResetAndPrewarm(48000, 64);
    ExpectAgreement(testing::Render(*fastWaveNet, input_, {64}),
                    Reference(dir_ / "wavenet-standard.nam", "--fast-tanh"), "fast WaveNet");
  }
  // Switched off before the table checks, whose references are rendered without --fast-tanh.
  // Leaving it on would also carry over into later tests in the same process.
  activations::Activation::disable_fast_tanh();

  // Range and size have to equal those in the --lut switches below (Tanh:-4:4:513 and
  // SiLU:-6:6:1001), or the two sides would compute with different tables.
  activations::Activation::enable_lut("Tanh", -4.0f, 4.0f, 513);
  activations::Activation::enable_lut("SiLU", -6.0f, 6.0f, 1001);
  // Loaded while the tables are enabled. The new seeds replace the model files of the first half,
  // whose comparisons are finished by now.
  auto conv = get_dsp(MakeFixture(convnet, 9));
  auto convSilu = get_dsp(MakeFixture(silu, 10));
  auto tableWaveNet = get_dsp(MakeFixture(wavenet, 12));
  // The tables are disabled before anything is rendered, yet the references below still use them.
  // The test therefore also requires a loaded model to keep the activation it was given at load
  // time.
  activations::Activation::disable_lut("Tanh");
  activations::Activation::disable_lut("SiLU");
  conv->ResetAndPrewarm(48000, 64);
  convSilu->ResetAndPrewarm(48000, 64);
  ExpectAgreement(testing::Render(*conv, input_, {64}),
                  Reference(dir_ / "convnet-batchnorm.nam", "--lut Tanh:-4:4:513"), "tanh table");
  ExpectAgreement(testing::Render(*convSilu, input_, {64}),
                  Reference(dir_ / "convnet-silu.nam", "--lut SiLU:-6:6:1001"), "SiLU table");
  tableWaveNet->ResetAndPrewarm(48000, 64);
  ExpectAgreement(testing::Render(*tableWaveNet, input_, {64}),
                  Reference(dir_ / "wavenet-standard.nam", "--lut Tanh:-4:4:513"),
                  "tanh table WaveNet");
}

// Rows cover explicit channel lists, a slimmable layer without a list, and a container whose
// second and third submodels name just an architecture. Each model must load as a SlimmableModel,
// or the size test stops.
const Fixture kSlimmableFixtures[] = {
    {"slim-two-arrays", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 8, "head_size": 6, "head_bias": false, "kernel_size": 3,
         "dilations": [1, 2, 4, 8], "activation": "Tanh",
         "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [2, 4, 8]}}},
        {"input_size": 8, "condition_size": 1, "channels": 6, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2], "activation": "Tanh",
         "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [3, 6]}}}],
        "head_scale": 0.5})",
     ""},
    {"slim-blended-films-condition", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 2, "channels": 6, "bottleneck": 4, "head_size": 1, "head_bias": true,
         "kernel_sizes": [3, 2], "dilations": [1, 3], "activation": "Tanh", "gating_mode": ["blended", "gated"],
         "head1x1": {"active": true, "out_channels": 3, "groups": 1}, "conv_pre_film": {},
         "conv_post_film": {"shift": false}, "input_mixin_pre_film": {}, "input_mixin_post_film": {},
         "activation_pre_film": {"shift": false}, "activation_post_film": {}, "layer1x1_post_film": {},
         "head1x1_post_film": {"shift": true},
         "slimmable": {"method": "slice_channels_uniform", "kwargs": {"allowed_channels": [2, 4, 6]}}}],
        "head_scale": 1,
        "condition_dsp": {"architecture": "WaveNet", "config": {"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 3, "head_size": 2, "head_bias": true, "kernel_size": 2,
         "dilations": [1, 2], "activation": "Tanh"}], "head_scale": 1}}})",
     ""},
    {"slim-gated-without-layer1x1", "WaveNet", R"({"layers": [
        {"input_size": 1, "condition_size": 1, "channels": 4, "head_size": 1, "head_bias": true, "kernel_size": 3,
         "dilations": [1, 2, 4], "activation": "Tanh", "gated": true, "layer1x1": {"active": false, "groups": 1},
         "slimmable": {"method": "slice_channels_uniform"}}], "head_scale": 1})",
     ""},
    {"container-mixed", "SlimmableContainer", R"({"submodels": [
        {"max_value": 0.4, "architecture": "LSTM", "config": {"num_layers": 1, "input_size": 1, "hidden_size": 3}},
        {"max_value": 0.7, "architecture": "WaveNet"},
        {"max_value": 1.0, "architecture": "ConvNet"}]})",
     ""},
};

// Loaded, sized and prepared as the engine does it: the size before ResetAndPrewarm.
TEST_F(ReferenceAgreement, SlimmableModelsMatchTheReferenceAtEverySize) {
  // Both fields of a row must mean the same number, as value goes to the C++ model and text to the
  // script. 0.35, 0.5 and 0.8 fall into different intervals around the 0.4 and 0.7 limits of
  // container-mixed; -0.5 and NaN check that both sides treat unusual requests alike.
  const struct {
    double value;
    const char* text;
  } sizes[] = {{0.0, "0"}, {0.35, "0.35"}, {0.5, "0.5"},         {0.8, "0.8"},
               {1.0, "1"}, {-0.5, "-0.5"}, {std::nan(""), "nan"}};
  for (const auto& f : kSlimmableFixtures) {
    const auto path = MakeFixture(f, 200);
    for (const auto& size : sizes) {
      // Rendered once per size and shared by both schedules, which makes 7 script runs for each
      // fixture.
      const auto want = Reference(path, Join({"--size", size.text}));
      for (const auto& schedule : {std::vector<int>{64}, std::vector<int>{7, 64, 13}}) {
        auto model = get_dsp(path);
        // Another view of the object that model owns, so it must not outlive model. The cast gives
        // null for a model that cannot change size, and the assertion then stops the test before
        // it is used.
        auto* slimmable = dynamic_cast<SlimmableModel*>(model.get());
        ASSERT_NE(slimmable, nullptr) << f.name;
        slimmable->SetSlimmableSize(size.value);
        model->ResetAndPrewarm(48000, 64);
        ExpectAgreement(testing::Render(*model, input_, schedule), want,
                        Join({f.name, "at size", size.text}));
      }
    }
  }
}

TEST_F(ReferenceAgreement, RenderToolFollowsItsCommandLineContract) {
  const std::string tool = STOMPFORGE_RENDER_TOOL;
  // Row 4 is the LSTM with two layers, not the row named "lstm".
  const auto lstm = MakeFixture(kFixtures[4], 3);
  for (const int block : {1, 7, 64}) {
    const auto out = dir_ / "tool.raw";
    const std::string command = Join({Quote(tool), Quote(lstm), Quote(dir_ / "in.raw"), Quote(out),
                                      "--block", std::to_string(block)});
    // Fatal on purpose: the output name is the same in each round, so after a failed run the
    // comparison could read the samples of the previous block length.
    ASSERT_EQ(Shell(command), 0) << command;
    // The reference prewarms in whole blocks of the tool's block length.
    ExpectAgreement(ReadRaw(out), Reference(lstm, "", block),
                    Join({"tool in blocks of", std::to_string(block)}));
  }
  {
    const auto out = dir_ / "cold.raw";
    // --size and --sample-rate go to the tool but not to the reference below. The tool must accept
    // them, and they must leave the output of this LSTM, which has no slimmable setting,
    // unchanged.
    ASSERT_EQ(Shell(Join({Quote(tool), Quote(lstm), Quote(dir_ / "in.raw"), Quote(out),
                          "--no-prewarm --fast-tanh --sample-rate 44100 --size 0.5"})),
              0);
    ExpectAgreement(ReadRaw(out), Reference(lstm, "--no-prewarm --fast-tanh"),
                    "tool without prewarm");
  }
  // A model that fails to load: its message on stderr, status 1, no output file.
  testing::WriteJson(
      dir_ / "bad.nam",
      testing::ModelFile("Linear", {{"receptive_field", 4}, {"bias", true}}, {0.5f}));
  // The model above has one weight, while a receptive field of 4 plus a bias needs 5, so loading
  // must fail. No other step uses this output name, so if the file exists, the failed run created
  // it.
  const auto out = dir_ / "never.raw";
  const int status = Shell(Join({Quote(tool), Quote(dir_ / "bad.nam"), Quote(dir_ / "in.raw"),
                                 Quote(out), "2>", Quote(dir_ / "err.txt")}));
  // Separates a normal exit from death by a signal; the exit code on the next line means something
  // only in the first case.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(std::filesystem::exists(out));
  std::ifstream errors(dir_ / "err.txt");
  std::string line;
  // Only the first line is compared, without its line break. If the error file is missing or
  // empty, the line stays empty and the check fails.
  std::getline(errors, line);
  EXPECT_EQ(line, "Params vector does not match expected size based on architecture parameters");
}

}  // namespace
}  // namespace neural
