// The program's round trip on a private JACK server with the dummy driver: a pedal whose capture
// passes its input through, a client of the test's own that plays a pattern on the server's
// clock and another that records both outputs on it. A sample played at frame t of the server
// must come out as many frames later as the program's ports tell the server: at frame t, in the
// same cycle, at periods of multiples of 64 frames, 64 frames later at others.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/ClockedClients.h"
#include "tests/app/JackServer.h"
#include "tests/app/ProgramProcess.h"
#include "tests/neural/nam_fixtures.h"
#include "tests/support/TestFolder.h"

namespace plugin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kLagRate = 48000;
constexpr unsigned kRecordSeconds = 60;

const std::string kLagPage = UnmutingPage();

class JackLagTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(JackLagTest, anImpulseAndANoiseBurstComeOutAsLateAsTheProgramTellsTheServer) {
  const unsigned period = GetParam();
  JackServer server(period, kLagRate, true);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  // Only a program whose editor loads the page from "resources" is unmuted by it.
  {
    ProgramProcess probe(STOMPFORGE_PROGRAM, kLagPage);
    const fs::path shot = probe.Dir() / "shot.png";
    ASSERT_TRUE(probe.Start({"--no-io", "--screenshot", shot.string()}));
    probe.Wait(120s);  // the web view's first software GL set-up is slow under the sanitizers
    const std::optional<PngFacts> facts = ReadPng(shot);
    ASSERT_TRUE(facts) << probe.Stderr();
    if (!ShowsTwoHalves(*facts)) GTEST_SKIP() << "the program's editor does not load the page";
  }

  ProgramProcess program(STOMPFORGE_PROGRAM, kLagPage);
  testsupport::WriteFile(program.ConfigHome() / "Stompforge/settings.ini",
                         "[audio]\ndriver=0\nindev=system\noutdev=system\nin1=1\nin2=1\n"
                         "out1=1\nout2=2\nbuffer=" +
                             std::to_string(period) + "\nsr=48000\n");
  const fs::path pedal = program.DataHome() / "Stompforge/Pedals/Through";
  testsupport::WriteFile(pedal / "config.json", R"({"name": "Through"})");
  fs::create_directories(pedal / "NAM");
  neural::testing::WriteJson(
      pedal / "NAM/through.nam",
      neural::testing::ModelFile("Linear", {{"receptive_field", 1}, {"bias", false}}, {1.0f}));

  ClockedPlayer player("sf-lag-play");
  ClockedRecorder recorder("sf-lag-record", 2, kRecordSeconds);
  ASSERT_TRUE(player.IsOpen()) << server.Log();
  ASSERT_TRUE(recorder.IsOpen()) << server.Log();
  ASSERT_TRUE(program.Start({}));
  const auto end = Clock::now() + 20s;
  while (player.Ports("^Stompforge:") < 3 && Clock::now() < end) std::this_thread::sleep_for(20ms);
  // The server refuses to connect ports of a client not yet active.
  bool fed = false;
  while (!(fed = player.FeedInto("Stompforge:inport 0")) && Clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fed) << program.Stderr();
  ASSERT_TRUE(recorder.RecordFrom("Stompforge:outport 0", 0)) << program.Stderr();
  ASSERT_TRUE(recorder.RecordFrom("Stompforge:outport 1", 1)) << program.Stderr();

  // Sound, then a second for the fade-in and the capture's swap, then two seconds measured.
  const auto soundBy = Clock::now() + 30s;
  std::optional<size_t> sound;
  while (!(sound = recorder.FirstSound()) && Clock::now() < soundBy)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(sound) << "the output stayed silent\n" << program.Stderr();
  const size_t from = *sound + kLagRate;
  const size_t to = from + 2 * kLagRate;
  ASSERT_LE(to, size_t{kLagRate} * kRecordSeconds);
  while (recorder.FramesRecorded() < to && Clock::now() < soundBy + 30s)
    std::this_thread::sleep_for(20ms);
  ASSERT_GE(recorder.FramesRecorded(), to);

  // What the program tells it adds: its outputs' capture latency over its input's.
  const JackLatency input = player.LatencyOf("Stompforge:inport 0", true);
  for (int channel : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "output " << channel << ", period " << period);
    const std::string port = "Stompforge:outport " + std::to_string(channel);
    const JackLatency told = player.LatencyOf(port, true);
    const int expected = static_cast<int>(told.max - input.max);
    EXPECT_EQ(static_cast<int>(told.min - input.min), expected);
    EXPECT_EQ(expected, period % 64 == 0 ? 0 : 64) << "the latency told";
    const Lags lags = MeasureLags(recorder.Recorded(channel), recorder.FirstFrame(), from, to);
    ASSERT_GE(lags.impulse.size(), 6u);
    const auto impulse = CommonLag(lags.impulse);
    const auto burst = CommonLag(lags.burst);
    EXPECT_EQ(impulse.first, expected)
        << "impulse lags in frames:" << Listed(lags.impulse) << "\nThe server's log:\n"
        << server.Log();
    EXPECT_EQ(burst.first, expected) << "noise burst lags in frames:" << Listed(lags.burst);
    EXPECT_GE(impulse.second * 2, lags.impulse.size()) << Listed(lags.impulse);
    EXPECT_GE(burst.second * 2, lags.burst.size()) << Listed(lags.burst);
  }

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Periods, JackLagTest, ::testing::Values(64u, 96u, 128u, 256u));

}  // namespace
}  // namespace plugin::test
