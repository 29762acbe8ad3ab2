// The program itself on a PulseAudio server of the test's own, through whatever adapter the
// program chooses for it: the server killed while the program plays, and started again; the
// server started only after the program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "tests/app/ProgramProcess.h"
#include "tests/app/PulseServer.h"
#include "tests/app/StreamLossReport.h"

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
  EXPECT_TRUE(ToldOnceAndRunsAgain(err, report));
  EXPECT_LT(Lines(err), 40u) << err.substr(0, 4000);
}

// Started while no server answers (none of JACK's, the PulseAudio server named but down) on a
// machine whose ALSA has no device: the program says once that it found none, and starts
// playing by itself once the server runs.
TEST(PulseProgram, aProgramStartedWithNoAudioAtAllPlaysOnceAServerStarts) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored))
    if (entry.path().filename().string().rfind("controlC", 0) == 0)
      GTEST_SKIP() << "ALSA has a sound card here: the program plays on it without a server";
  PulseServer server;
  ASSERT_TRUE(server.IsUp()) << server.Log();
  server.Kill();
  ProgramProcess program(STOMPFORGE_PROGRAM, UnmutingPage());
  program.SetEnv("PULSE_SERVER", server.Address());
  program.SetEnv("JACK_DEFAULT_SERVER", "sf-absent-" + std::to_string(::getpid()));
  program.SetEnv("JACK_NO_START_SERVER", "1");
  ASSERT_TRUE(program.Start({}));
  // The audio starts before the window shows.
  ASSERT_FALSE(program.MainWindow().empty()) << program.Stderr();

  ASSERT_TRUE(server.Start()) << server.Log();
  EXPECT_TRUE(Within(30s, [&] { return server.PlaybackStreams() >= 1; }))
      << "the program did not start playing\n"
      << program.Stderr();
  EXPECT_TRUE(Within(10s, [&] {
    return program.Stderr().find("Stompforge audio: the stream runs.") != std::string::npos;
  })) << program.Stderr();
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
  const std::string err = program.Stderr();
  const std::string none = "Stompforge audio: No audio device was found on ALSA.";
  const auto said = err.find(none);
  EXPECT_NE(said, std::string::npos) << err;
  EXPECT_EQ(err.find(none, said + 1), std::string::npos) << "said twice\n" << err;
  EXPECT_LT(Lines(err), 40u) << err.substr(0, 4000);
}

}  // namespace
}  // namespace plugin::test
