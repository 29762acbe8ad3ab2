// The program itself on a PulseAudio server of the test's own, through whatever adapter the
// program chooses for it: the server killed while the program plays, and started again.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/ProgramProcess.h"
#include "tests/app/PulseServer.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

template <typename Pred>
bool Within(std::chrono::seconds limit, Pred done) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

size_t Lines(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Killed while the program plays: the loss is told in one line and standard error stays short
// (no report repeated by a loop), the program rests while the server is away, and once the
// server runs again the program plays on it by itself; SIGTERM still ends it with status 0.
TEST(PulseProgram, aServerKilledWhilePlayingIsToldOnceAndThePlayingResumesWhenItIsBack) {
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ProgramProcess program(STOMPFORGE_PROGRAM, UnmutingPage());
  program.SetEnv("PULSE_SERVER", server.Address());
  // No JACK server of the machine's, nor one started for the program.
  program.SetEnv("JACK_DEFAULT_SERVER", "sf-absent-" + std::to_string(::getpid()));
  program.SetEnv("JACK_NO_START_SERVER", "1");
  testsupport::WriteFile(program.ConfigHome() / "Stompforge/settings.ini",
                         "[audio]\ndriver=0\nbuffer=256\nsr=48000\n");
  ASSERT_TRUE(program.Start({}));
  ASSERT_TRUE(Within(60s, [&] { return server.PlaybackStreams() >= 1; }))
      << "the program did not play\n"
      << program.Stderr();

  server.Kill();
  const std::string report = "Stompforge audio: the stream stopped: ";
  ASSERT_TRUE(Within(30s, [&] { return program.Stderr().find(report) != std::string::npos; }))
      << program.Stderr();
  EXPECT_EQ(program.Wait(0ms), std::nullopt) << "the program ended with the server\n"
                                             << program.Stderr();
  // At rest: far below one core; a loop that meets the dead connection again takes a whole one.
  const double cpuBefore = program.CpuSeconds();
  std::this_thread::sleep_for(5s);
  EXPECT_LT(program.CpuSeconds() - cpuBefore, 2.5) << "CPU seconds in 5 s without a server";
  EXPECT_LT(Lines(program.Stderr()), 40u) << program.Stderr().substr(0, 4000);

  ASSERT_TRUE(server.Start()) << server.Log();
  EXPECT_TRUE(Within(30s, [&] { return server.PlaybackStreams() >= 1; }))
      << "the program did not play again\n"
      << program.Stderr();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
  const std::string err = program.Stderr();
  const auto first = err.find(report);
  EXPECT_EQ(err.find(report, first + 1), std::string::npos) << "reported twice\n" << err;
  EXPECT_NE(err.find("Stompforge audio: the stream runs again."), std::string::npos) << err;
  EXPECT_LT(Lines(err), 40u) << err.substr(0, 4000);
}

}  // namespace
}  // namespace plugin::test
