// The demo pedal as `make demo-pedal` adds it (scripts/add-demo-pedal over the built tools) and
// as the engine plays it (stompforge-play-pedal).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestFolder.h"
#include "tests/tools/ToolRuns.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::ReadSamples;
using testsupport::RunTool;
using testsupport::TempFolder;
using testsupport::ToolRun;
using testsupport::WriteFile;
using testsupport::WriteSamples;

namespace {

// Runs scripts/add-demo-pedal over this build's tools for the user whose home is `home`.
ToolRun AddDemoPedal(const fs::path& home) {
  return RunTool("env",
                 {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                  "XDG_CONFIG_HOME=" + (home / "config").string(), "TMPDIR=" + home.string(),
                  (fs::path(STOMPFORGE_SOURCE_DIR) / "scripts/add-demo-pedal").string(), DEMO_TREE},
                 home / "err.txt", home / "out.txt");
}

std::vector<double> Sine(double amplitude, size_t frames) {
  std::vector<double> samples(frames);
  for (size_t i = 0; i < frames; i++)
    samples[i] =
        amplitude * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i) / 48000);
  return samples;
}

double Peak(const std::vector<double>& samples) {
  double peak = 0;
  for (const double s : samples) peak = std::max(peak, std::abs(s));
  return peak;
}

class DemoPedal : public testing::Test {
 protected:
  void SetUp() override {
    const ToolRun run = AddDemoPedal(home_.path());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    ASSERT_NE(
        run.out.find("Demo Drive is now in " + (home_.path() / "data/Stompforge/Pedals").string()),
        std::string::npos)
        << run.out;
  }

  fs::path Pedal() const { return home_.path() / "data/Stompforge/Pedals/Demo Drive"; }

  // The pedal played by the engine at this Drive knob position (0..100) over a 220 Hz sine of
  // this amplitude; fails the test when it does not play.
  std::vector<double> Play(double knob, double amplitude, std::string& capture) const {
    const fs::path in = home_.path() / "in.raw", out = home_.path() / "out.raw";
    WriteSamples(in, Sine(amplitude, 9600));
    const ToolRun run = RunTool(
        PLAY_PEDAL_PATH,
        {Pedal().string(), in.string(), out.string(), "--knob", "1=" + std::to_string(knob)},
        home_.path() / "play.txt");
    EXPECT_EQ(run.status, 0) << run.err;
    capture = run.err;
    return ReadSamples(out);
  }

  TempFolder home_;
};

TEST_F(DemoPedal, isAPedalWithADriveKnobOverThreeCaptures) {
  const nlohmann::json config = nlohmann::json::parse(ReadFile(Pedal() / "config.json"));
  EXPECT_EQ(config.at("name"), "Demo Drive");
  ASSERT_EQ(config.at("knobs").size(), 1u);
  EXPECT_EQ(config.at("knobs").at(0).at("label"), "Drive");
  EXPECT_EQ(config.at("knobs").at(0).at("namValues"), nlohmann::json({"2", "5", "8"}));
  for (const char* capture : {"NAM/Drive_2.nam", "NAM/Drive_5.nam", "NAM/Drive_8.nam"})
    EXPECT_TRUE(fs::is_regular_file(Pedal() / capture)) << capture;
  EXPECT_TRUE(fs::is_regular_file(Pedal() / "background.png"));
}

TEST_F(DemoPedal, isNeverWrittenOverOnceThere) {
  WriteFile(Pedal() / "config.json", R"({"name": "Demo Drive", "manufacturer": "Me"})");
  const ToolRun again = AddDemoPedal(home_.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Demo Drive is there already"), std::string::npos) << again.out;
  EXPECT_EQ(ReadFile(Pedal() / "config.json"), R"({"name": "Demo Drive", "manufacturer": "Me"})");
  size_t entries = 0;
  for ([[maybe_unused]] const fs::directory_entry& entry :
       fs::directory_iterator(home_.path() / "data/Stompforge/Pedals"))
    entries += entry.path().filename().string()[0] != '.';
  EXPECT_EQ(entries, 1u);
}

// Quiet input comes out louder by the capture's gain; loud input is squashed below 0.7 of full
// scale, its gain falling further short of the quiet one the further the knob is turned.
TEST_F(DemoPedal, playsAGentleDriveThatGrowsWithTheKnob) {
  struct Case {
    double knob;
    const char* capture;
    double quietGain;
  };
  double lastSquash = 1;
  for (const Case& c : {Case{0, "NAM/Drive_2.nam\n", 1.38}, Case{50, "NAM/Drive_5.nam\n", 2.76},
                        Case{100, "NAM/Drive_8.nam\n", 5.51}}) {
    SCOPED_TRACE(c.capture);
    std::string capture;
    const std::vector<double> quiet = Play(c.knob, 0.01, capture);
    EXPECT_EQ(capture, c.capture);
    ASSERT_EQ(quiet.size(), 9600u);
    // The last half, after the engine's gain smoothing.
    const std::vector<double> settled(quiet.begin() + 4800, quiet.end());
    EXPECT_NEAR(Peak(settled) / 0.01, c.quietGain, 0.05 * c.quietGain);
    const std::vector<double> loud = Play(c.knob, 0.5, capture);
    ASSERT_EQ(loud.size(), 9600u);
    for (const double s : loud) ASSERT_TRUE(std::isfinite(s));
    EXPECT_GT(Peak(loud), 0.4);
    EXPECT_LE(Peak(loud), 0.7);
    const double squash = Peak(loud) / 0.5 / c.quietGain;
    EXPECT_LT(squash, 0.8);
    EXPECT_LT(squash, 0.8 * lastSquash);
    lastSquash = squash;
  }
}

}  // namespace
