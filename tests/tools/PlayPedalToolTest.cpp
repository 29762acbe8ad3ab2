// stompforge-play-pedal run as a developer runs it, against stompforge-render on the same
// capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/neural/nam_fixtures.h"
#include "tests/support/TestFolder.h"
#include "tests/tools/ToolRuns.h"

namespace fs = std::filesystem;
using testsupport::ReadSamples;
using testsupport::RunTool;
using testsupport::TempFolder;
using testsupport::ToolRun;
using testsupport::WriteFile;
using testsupport::WriteSamples;

namespace {

// A pedal folder with one generated WaveNet capture and a config that sets only a name, plus a
// 3000-frame input beside it. With no knobs in the config, nothing but the capture should shape
// the sound, which is what makes a comparison with the bare render possible.
class PlayPedalTool : public testing::Test {
 protected:
  void SetUp() override {
    pedal_ = tmp_.path() / "Wave";
    WriteFile(pedal_ / "config.json", R"({"name": "Wave"})");
    fs::create_directories(pedal_ / "NAM");
    neural::testing::WriteJson(
        pedal_ / "NAM/wave.nam",
        neural::testing::WaveNetFile(neural::testing::StandardWaveNetConfig(), 11));
    WriteSamples(tmp_.path() / "in.raw", neural::testing::TestSignal(3000, 5));
  }

  TempFolder tmp_;
  fs::path pedal_;
};

// Plays the same input through the pedal and through its capture alone, with equal block sizes,
// and compares the results sample by sample. 3000 frames make 46 blocks of 64 with 56 frames left
// over, but exactly 30 blocks of 100, so both a partial and a full last block are covered.
TEST_F(PlayPedalTool, aPedalWithoutDspKnobsAt0dBPlaysAsTheBareCapture) {
  const fs::path in = tmp_.path() / "in.raw";
  for (const char* block : {"64", "100"}) {
    SCOPED_TRACE(block);
    const fs::path played = tmp_.path() / "played.raw";
    const fs::path rendered = tmp_.path() / "rendered.raw";
    const ToolRun play =
        RunTool(PLAY_PEDAL_PATH, {pedal_.string(), in.string(), played.string(), "--block", block},
                tmp_.path() / "play.txt");
    ASSERT_EQ(play.status, 0) << play.err;
    // Standard error must hold the chosen capture, relative to the pedal folder, and nothing else.
    EXPECT_EQ(play.err, "NAM/wave.nam\n");
    const ToolRun render = RunTool(
        RENDER_PATH,
        {(pedal_ / "NAM/wave.nam").string(), in.string(), rendered.string(), "--block", block},
        tmp_.path() / "render.txt");
    ASSERT_EQ(render.status, 0) << render.err;
    const std::vector<double> a = ReadSamples(played), b = ReadSamples(rendered);
    ASSERT_EQ(a.size(), 3000u);
    ASSERT_EQ(b.size(), a.size());
    double peak = 0.0;
    for (double v : b) peak = std::max(peak, std::fabs(v));
    // Two silent outputs would agree as well, so the render has to contain a real signal before
    // the comparison means anything.
    ASSERT_GT(peak, 1e-3);
    // The engine runs in single precision.
    for (size_t i = 0; i < a.size(); i++) ASSERT_NEAR(a[i], b[i], 1e-6 * (1.0 + peak)) << i;
  }
}

// The input file and config.json are still there, so the missing captures alone cause status 1.
// The output path must not even be created, or a script could take an empty file for a result.
TEST_F(PlayPedalTool, aPedalWithoutCapturesExitsWith1AndWritesNothing) {
  fs::remove_all(pedal_ / "NAM");
  const fs::path out = tmp_.path() / "out.raw";
  const ToolRun play =
      RunTool(PLAY_PEDAL_PATH, {pedal_.string(), (tmp_.path() / "in.raw").string(), out.string()},
              tmp_.path() / "play.txt");
  EXPECT_EQ(play.status, 1);
  EXPECT_FALSE(fs::exists(out));
  // This command line is wrong in itself: slot 9 is above the highest slot, 8, and IN and OUT are
  // absent. It ends with 2, not with the 1 of a pedal that cannot be played.
  EXPECT_EQ(
      RunTool(PLAY_PEDAL_PATH, {pedal_.string(), "--knob", "9=1"}, tmp_.path() / "e.txt").status,
      2);
}

// Both tools read their command lines alike: a bad one ends with status 2, its problem on the
// first line and the tool's usage on the second.
TEST(ToolArguments, aBadCommandLineEndsWithTheProblemAndTheUsage) {
  struct Case {
    const char* tool;
    std::vector<std::string> arguments;
    std::string problem;
  };
  // Options are tried both before and after the file names. "--knob" belongs to the pedal player
  // only and "--no-prewarm" is unknown to it, so each tool must refuse what it does not support.
  // The names a, b and c need no files behind them, since every expected problem concerns the
  // command line.
  const Case cases[] = {
      {RENDER_PATH, {"a", "b"}, "expected MODEL.nam IN OUT"},
      {PLAY_PEDAL_PATH, {"a", "b", "c", "d"}, "expected PEDAL_FOLDER IN OUT"},
      {RENDER_PATH, {"a", "b", "c", "--block"}, "--block needs a number"},
      {PLAY_PEDAL_PATH,
       {"--block", "1.5", "a", "b", "c"},
       "--block must be a whole number from 1 to 1048576"},
      {RENDER_PATH,
       {"--block", "2000000", "a", "b", "c"},
       "--block must be a whole number from 1 to 1048576"},
      {PLAY_PEDAL_PATH, {"--sample-rate", "nan", "a", "b", "c"}, "--sample-rate must be positive"},
      {RENDER_PATH, {"--size", "1e", "a", "b", "c"}, "--size needs a number"},
      {PLAY_PEDAL_PATH, {"--output-gain", "z", "a", "b", "c"}, "--output-gain needs a number"},
      {RENDER_PATH, {"--knob", "1=2", "a", "b", "c"}, "unknown option --knob"},
      {PLAY_PEDAL_PATH, {"--no-prewarm", "a", "b", "c"}, "unknown option --no-prewarm"},
      {PLAY_PEDAL_PATH, {"a", "b", "c", "--knob"}, "--knob needs SLOT=VALUE"},
      {PLAY_PEDAL_PATH,
       {"--knob", "1=x", "a", "b", "c"},
       "--knob needs SLOT=VALUE with a slot from 1 to 8"},
  };
  TempFolder tmp;
  for (const Case& c : cases) {
    // The messages start with the executable's file name, so the expected text is built from the
    // path that is run.
    const std::string name = fs::path(c.tool).filename().string();
    SCOPED_TRACE(name + " " + c.problem);
    const ToolRun run = RunTool(c.tool, c.arguments, tmp.path() / "err.txt");
    EXPECT_EQ(run.status, 2);
    const std::string usage =
        "usage: " + name + (name == "stompforge-render" ? " MODEL.nam" : " PEDAL_FOLDER");
    // Compares the whole first line, line feed included. Without a line feed, find gives npos,
    // npos + 1 wraps to 0, and the empty piece fails the comparison.
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), name + ": " + c.problem + "\n");
    // The leading line feed ties the usage to the start of a later line, so the same words inside
    // the problem text would not count.
    EXPECT_NE(run.err.find("\n" + usage + " IN OUT ["), std::string::npos) << run.err;
  }
}

}  // namespace
