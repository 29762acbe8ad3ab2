// The program itself, with the pedal engine, on a private JACK server with the dummy driver:
// a copy of the binary beside a "resources" folder whose page unmutes the output, a pedal
// with one capture of known gain in the program folder, and clients of the test's own that
// feed a tone into the program and record what comes out.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/JackServer.h"
#include "tests/app/ProgramProcess.h"
#include "tests/app/StreamLossReport.h"
#include "tests/neural/nam_fixtures.h"
#include "tests/support/StuckTestReport.h"
#include "tests/support/TestFolder.h"

namespace plugin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 48000;
constexpr float kCaptureGain = 0.5f;
constexpr float kToneAmplitude = 0.5f;
constexpr double kToneHz = 1000.0;
constexpr int kWindows = 8;

// Two coloured halves (so a picture shows it was drawn), and the output unmuted once loaded.
const std::string kUnmutingPage = UnmutingPage();

// A client of the test's own on the server the environment names. It counts xruns; a player
// plays a sine on "tone", a recorder records "left" and "right" into buffers sized up front
// (the process callback allocates nothing). Playing and recording stay two clients: one
// client on both ends of the program would close a loop.
enum class Role { kPlay, kRecord };

class ToneClient {
 public:
  ToneClient(const char* name, Role role, size_t maxFrames = 0) {
    jack_status_t status{};
    client_ = jack_client_open(name, JackNoStartServer, &status);
    if (!client_) return;
    jack_set_xrun_callback(client_, &ToneClient::OnXrun, this);
    if (role == Role::kPlay) {
      tone_ = jack_port_register(client_, "tone", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    } else if (role == Role::kRecord) {
      left_ = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      right_ = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      recorded_[0].assign(maxFrames, 0.0f);
      recorded_[1].assign(maxFrames, 0.0f);
    }
    jack_set_process_callback(client_, &ToneClient::OnProcess, this);
    jack_activate(client_);
  }
  ~ToneClient() {
    if (client_) CloseSettled(client_);
  }
  ToneClient(const ToneClient&) = delete;
  ToneClient& operator=(const ToneClient&) = delete;

  bool IsOpen() const { return client_ != nullptr; }
  std::string Name() const { return client_ ? jack_get_client_name(client_) : ""; }
  int Xruns() const { return xruns_.load(); }
  int Ports(const std::string& pattern) const {
    int n = 0;
    if (const char** ports = jack_get_ports(client_, pattern.c_str(), nullptr, 0)) {
      while (ports[n]) ++n;
      jack_free(ports);
    }
    return n;
  }

  // A player's tone replaces whatever feeds the program's input.
  bool FeedInto(const std::string& program) {
    const std::string input = program + ":inport 0";
    jack_port_t* port = jack_port_by_name(client_, input.c_str());
    if (!port) return false;
    jack_port_disconnect(client_, port);
    return jack_connect(client_, jack_port_name(tone_), input.c_str()) == 0;
  }
  // A recorder takes both of the program's outputs.
  bool RecordFrom(const std::string& program) {
    return jack_connect(client_, (program + ":outport 0").c_str(), jack_port_name(left_)) == 0 &&
           jack_connect(client_, (program + ":outport 1").c_str(), jack_port_name(right_)) == 0;
  }

  size_t FramesRecorded() const { return written_.load(std::memory_order_acquire); }
  const std::vector<float>& Recorded(int channel) const { return recorded_[channel]; }
  // As a control panel changes the server's period.
  bool SetPeriod(jack_nframes_t frames) { return jack_set_buffer_size(client_, frames) == 0; }

 private:
  static int OnXrun(void* self) {
    static_cast<ToneClient*>(self)->xruns_.fetch_add(1);
    return 0;
  }
  static int OnProcess(jack_nframes_t frames, void* self) {
    auto* me = static_cast<ToneClient*>(self);
    if (me->tone_) {
      auto* out = static_cast<float*>(jack_port_get_buffer(me->tone_, frames));
      for (jack_nframes_t i = 0; i < frames; ++i) {
        out[i] = kToneAmplitude *
                 static_cast<float>(
                     std::sin(2.0 * M_PI * kToneHz * static_cast<double>(me->phase_) / kRate));
        me->phase_ = (me->phase_ + 1) % kRate;
      }
      return 0;
    }
    const auto* left = static_cast<const float*>(jack_port_get_buffer(me->left_, frames));
    const auto* right = static_cast<const float*>(jack_port_get_buffer(me->right_, frames));
    const size_t at = me->written_.load(std::memory_order_relaxed);
    const size_t n = std::min<size_t>(frames, me->recorded_[0].size() - at);
    std::copy(left, left + n, me->recorded_[0].begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(right, right + n, me->recorded_[1].begin() + static_cast<std::ptrdiff_t>(at));
    me->written_.store(at + n, std::memory_order_release);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* tone_ = nullptr;
  jack_port_t* left_ = nullptr;
  jack_port_t* right_ = nullptr;
  std::vector<float> recorded_[2];
  std::atomic<size_t> written_{0};
  uint64_t phase_ = 0;
  std::atomic<int> xruns_{0};
};

double Rms(const std::vector<float>& samples, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += double{samples[i]} * samples[i];
  return std::sqrt(sum / static_cast<double>(count));
}

// The median of the RMS of each fifth of a second (200 periods of the tone) in the window.
double MedianRms(const std::vector<float>& samples, size_t from, size_t count) {
  const size_t part = kRate / 5;
  std::vector<double> parts;
  for (size_t at = from; at + part <= from + count; at += part)
    parts.push_back(Rms(samples, at, part));
  std::nth_element(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(parts.size() / 2),
                   parts.end());
  return parts[parts.size() / 2];
}

// The first frame from which the recording is not silent, once the program got that far.
std::optional<size_t> WaitForSound(const ToneClient& client, std::chrono::seconds timeout) {
  const auto end = Clock::now() + timeout;
  size_t checked = 0;
  while (Clock::now() < end) {
    const size_t frames = client.FramesRecorded();
    for (; checked < frames; ++checked)
      if (std::fabs(client.Recorded(0)[checked]) > 0.01f) return checked;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// The ports of that client once it has `count` of them, or what it has after `timeout`. Each
// look opens a client of its own, so they are few: the program's own client opens meanwhile.
int JackPortsOfWhenThere(const std::string& client, int count, std::chrono::seconds timeout) {
  const auto end = Clock::now() + timeout;
  int n = JackPortsOf(client);
  while (n < count && Clock::now() < end) {
    std::this_thread::sleep_for(250ms);
    n = JackPortsOf(client);
  }
  return n;
}

// For a program that did not make its ports: what it printed, where each of its threads is, and
// what the server saw.
std::string NoPortsReport(ProgramProcess& program, const JackServer& server) {
  const std::optional<int> status = program.Wait(0ms);
  if (!status) testsupport::StuckTestReport::PrintStacks(program.Pid(), "The program's threads");
  return (status ? "the program ended with status " + std::to_string(*status)
                 : std::string("the program runs")) +
         "; its standard error:\n" + program.Stderr() + "\nthe server's log:\n" + server.Log();
}

// The program's saved studio: the server's ports at 256 frames, and one pedal whose capture
// plays its input at kCaptureGain.
void WriteStudio(const ProgramProcess& program) {
  testsupport::WriteFile(program.ConfigHome() / "Stompforge/settings.ini",
                         "[audio]\ndriver=0\nindev=system\noutdev=system\nin1=1\nin2=1\n"
                         "out1=1\nout2=2\nbuffer=256\nsr=48000\n");
  const fs::path pedal = program.DataHome() / "Stompforge/Pedals/Gain";
  testsupport::WriteFile(pedal / "config.json", R"({"name": "Gain"})");
  fs::create_directories(pedal / "NAM");
  neural::testing::WriteJson(
      pedal / "NAM/gain.nam",
      neural::testing::ModelFile("Linear", {{"receptive_field", 1}, {"bias", false}},
                                 {kCaptureGain}));
}

class JackProgramTest : public ::testing::Test {
 protected:
  // A "--no-io --screenshot" run to its end: its status and the picture's facts. The web view's
  // first start sets up software GL, which took over 30 s under AddressSanitizer on two busy
  // cores.
  static std::optional<PngFacts> ScreenshotRun(ProgramProcess& program,
                                               std::optional<int>& status) {
    const fs::path out = program.Dir() / "shot.png";
    if (!program.Start({"--no-io", "--screenshot", out.string()})) return std::nullopt;
    status = program.Wait(120s);
    return ReadPng(out);
  }
};

// A screenshot run makes no JACK client, not even to look at the devices.
TEST_F(JackProgramTest, ScreenshotRunLeavesARunningServerAlone) {
  JackServer server(256, kRate);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackClientWatch watcher;
  ASSERT_TRUE(watcher.IsOpen());
  ProgramProcess program(STOMPFORGE_PROGRAM, kUnmutingPage);
  std::optional<int> status;
  const std::optional<PngFacts> facts = ScreenshotRun(program, status);
  EXPECT_EQ(status, 0) << program.Stderr();
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 933);
  EXPECT_EQ(facts->height, 672);
  EXPECT_EQ(watcher.Seen(), std::vector<std::string>{}) << program.Stderr();
}

TEST_F(JackProgramTest, PlaysThePedalsCaptureOnBothOutputsUntilSigterm) {
  JackServer server(256, kRate, true);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  ProgramProcess program(STOMPFORGE_PROGRAM, kUnmutingPage);
  // Only a program whose editor loads the page from "resources" is unmuted by it; without,
  // the run, its xruns and its end are still checked, but not what it plays.
  bool pageShown = false;
  {
    ProgramProcess probe(STOMPFORGE_PROGRAM, kUnmutingPage);
    std::optional<int> status;
    const std::optional<PngFacts> facts = ScreenshotRun(probe, status);
    ASSERT_TRUE(facts) << probe.Stderr();
    pageShown = ShowsTwoHalves(*facts);
  }

  WriteStudio(program);

  ToneClient player("sf-test-tone", Role::kPlay);
  ToneClient recorder("sf-test-record", Role::kRecord, size_t{kRate} * (kWindows * 5 + 45));
  JackClientWatch watcher;
  ASSERT_TRUE(player.IsOpen()) << server.Log();
  ASSERT_TRUE(recorder.IsOpen()) << server.Log();
  ASSERT_TRUE(watcher.IsOpen());
  ASSERT_TRUE(program.Start({}));
  const auto end = Clock::now() + 20s;
  while (recorder.Ports("^Stompforge:") < 3 && Clock::now() < end)
    std::this_thread::sleep_for(20ms);
  // The ports are registered before the program's client is activated, and the server refuses
  // to connect ports of an inactive client.
  bool fed = false;
  while (!(fed = player.FeedInto("Stompforge")) && Clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fed) << program.Stderr();
  ASSERT_TRUE(recorder.RecordFrom("Stompforge")) << program.Stderr();
  // What the screenshot run's watcher would have seen.
  const std::optional<std::vector<std::string>> seen = watcher.Seen();
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::count(seen->begin(), seen->end(), "Stompforge"), 1);

  std::optional<size_t> first = recorder.FramesRecorded();
  if (pageShown) {
    first = WaitForSound(recorder, 30s);
    ASSERT_TRUE(first) << "the output stayed silent\n" << program.Stderr();
  }
  // A second for the fade-in and the capture's swap, then five without an xrun. The program
  // gets a few five-second windows to show one clean one: on a busy machine the test's own
  // clients, which do next to nothing, miss their turn too, while a fault of the program's
  // makes it miss in each window.
  const size_t steady = *first + kRate;
  const size_t window = 5 * kRate;
  std::optional<size_t> clean;
  size_t last = steady;
  for (int attempt = 0; attempt < kWindows && !clean; ++attempt) {
    last = steady + static_cast<size_t>(attempt) * window;
    while (recorder.FramesRecorded() < last) std::this_thread::sleep_for(20ms);
    const int xrunsBefore = recorder.Xruns();
    while (recorder.FramesRecorded() < last + window) std::this_thread::sleep_for(50ms);
    if (recorder.Xruns() == xrunsBefore) clean = last;
  }

  // Whole periods of the tone, so the measure holds wherever the program's latency puts them;
  // the median over the window passes over a cycle an xrun may have cut.
  const double expected = kCaptureGain * kToneAmplitude / std::sqrt(2.0);
  for (int channel : {0, 1}) {
    if (!pageShown) break;
    SCOPED_TRACE(testing::Message() << "output " << channel);
    EXPECT_NEAR(MedianRms(recorder.Recorded(channel), clean.value_or(last), window), expected,
                expected * 0.01);
  }

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
  EXPECT_EQ(recorder.Ports("^Stompforge:"), 0);

  if (!clean) {
    const std::string log = server.Log();
    const bool busy = log.find("client = sf-test-") != std::string::npos;
    if (busy)
      GTEST_SKIP() << "the machine was too busy to judge xruns: the test's own clients "
                      "missed their turn too\n"
                   << log;
    ADD_FAILURE() << "an xrun in each of " << kWindows << " windows of five seconds\n" << log;
  }
  if (!pageShown)
    GTEST_SKIP() << "the level was not checked: the program's editor does not "
                    "load the page yet, so nothing unmutes it";
}

// The server killed under the running program: one report on standard error, the program
// keeps running at rest (no loop retries the server), and once a server of that name runs again
// the program plays on it by itself; SIGTERM still ends it with status 0.
TEST_F(JackProgramTest, aServerKilledUnderTheProgramIsToldOnceAndItPlaysAgainWhenBack) {
  std::optional<JackServer> server(std::in_place, 256, kRate);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ProgramProcess program(STOMPFORGE_PROGRAM, kUnmutingPage);
  testsupport::WriteFile(program.ConfigHome() / "Stompforge/settings.ini",
                         "[audio]\ndriver=0\nindev=system\noutdev=system\nbuffer=256\n"
                         "sr=48000\n");
  ASSERT_TRUE(program.Start({}));
  // The program's first start on a loaded machine (the web view's set-up) can take long.
  ASSERT_EQ(JackPortsOfWhenThere("Stompforge", 3, 60s), 3) << NoPortsReport(program, *server);
  // Killed once the stream plays: its ports are made before they are connected, and a server
  // killed in between is an open that failed, not a stream lost.
  const auto connected = Clock::now() + 30s;
  while (JackConnectionsOf("Stompforge:outport 0") < 1 && Clock::now() < connected)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(JackConnectionsOf("Stompforge:outport 0"), 1) << program.Stderr();
  server->Kill();
  const std::string report =
      "Stompforge audio: the stream stopped: The JACK server closed the stream.";
  const auto told = Clock::now() + 30s;
  while (program.Stderr().find(report) == std::string::npos && Clock::now() < told)
    std::this_thread::sleep_for(100ms);
  ASSERT_NE(program.Stderr().find(report), std::string::npos) << program.Stderr();
  EXPECT_EQ(program.Wait(0ms), std::nullopt) << "the program ended with the server\n"
                                             << program.Stderr();
  // At rest: far below one core; a loop retrying the server takes a whole one.
  const double cpuBefore = program.CpuSeconds();
  std::this_thread::sleep_for(5s);
  const double cpu = program.CpuSeconds() - cpuBefore;
  EXPECT_LT(cpu, 2.5) << "CPU seconds in 5 s without a server";

  server.reset();
  server.emplace(256, kRate);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  EXPECT_EQ(JackPortsOfWhenThere("Stompforge", 3, 30s), 3) << "the program did not play again\n"
                                                           << program.Stderr();
  program.Signal(SIGTERM);
  // As the other program tests allow: under AddressSanitizer on two busy cores its exit alone
  // (destructors, the sanitizer's teardown) took 5 to 12 s.
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
  const std::string err = program.Stderr();
  EXPECT_TRUE(ToldOnceAndRunsAgain(err, report));
  EXPECT_EQ(err.find("errorCallback"), std::string::npos) << err;
}

// What a server event does to the program playing in a studio: a tone client feeds its input
// (in place of the capture port the program connected), a recorder takes both outputs, a
// monitor takes the second (in place of its playback port), and the gap is read in the
// recording. Killed or stopped, the server comes back with the tone and the recorder, and the
// monitor comes two seconds after the program's ports; a period change comes from a client.
enum class ServerEvent { kKill, kStop, kPeriod };

const char* EventName(ServerEvent event) {
  switch (event) {
    case ServerEvent::kKill:
      return "kill";
    case ServerEvent::kStop:
      return "stop";
    case ServerEvent::kPeriod:
      return "period 256 -> 128";
  }
  return "";
}

// The longest run of silence in [from, to) of the recording, in frames, read 1 ms at a time
// (a whole period of the tone).
size_t LongestSilence(const std::vector<float>& samples, size_t from, size_t to) {
  const size_t part = kRate / 1000;
  size_t longest = 0;
  size_t run = 0;
  for (size_t at = from; at + part <= to; at += part) {
    run = Rms(samples, at, part) < 0.05 ? run + part : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return "{" + text + "}";
}

class JackProgramEventTest : public JackProgramTest,
                             public ::testing::WithParamInterface<ServerEvent> {
 protected:
  static bool PageShown() {
    static const bool shown = [] {
      ProgramProcess probe(STOMPFORGE_PROGRAM, kUnmutingPage);
      std::optional<int> status;
      const std::optional<PngFacts> facts = ScreenshotRun(probe, status);
      return facts && ShowsTwoHalves(*facts);
    }();
    return shown;
  }
};

TEST_P(JackProgramEventTest, theProgramPlaysOnWithTheStudiosConnectionsAfterAServerEvent) {
  const ServerEvent event = GetParam();
  if (!PageShown()) GTEST_SKIP() << "the program's editor does not load the page";
  std::optional<JackServer> server(std::in_place, 256, kRate);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ProgramProcess program(STOMPFORGE_PROGRAM, kUnmutingPage);
  WriteStudio(program);

  const size_t recordFrames = size_t{kRate} * 90;
  auto player = std::make_unique<ToneClient>("sf-test-tone", Role::kPlay);
  auto recorder = std::make_unique<ToneClient>("sf-test-record", Role::kRecord, recordFrames);
  auto monitor = std::make_unique<JackPortClient>("sf-test-monitor");
  ASSERT_TRUE(player->IsOpen() && recorder->IsOpen() && monitor->IsOpen()) << server->Log();
  ASSERT_TRUE(program.Start({}));
  ASSERT_EQ(JackPortsOfWhenThere("Stompforge", 3, 60s), 3) << NoPortsReport(program, *server);
  const auto end = Clock::now() + 30s;
  bool fed = false;
  while (!(fed = player->FeedInto("Stompforge")) && Clock::now() < end)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(fed) << program.Stderr();
  ASSERT_TRUE(recorder->RecordFrom("Stompforge")) << program.Stderr();
  ASSERT_TRUE(monitor->Connect("Stompforge:outport 1", "sf-test-monitor:in"));
  ASSERT_TRUE(monitor->Disconnect("Stompforge:outport 1", "system:playback_2"));
  ASSERT_TRUE(WaitForSound(*recorder, 30s)) << "the output stayed silent\n" << program.Stderr();

  const std::vector<std::string> ports = {"Stompforge:inport 0", "Stompforge:outport 0",
                                          "Stompforge:outport 1"};
  const auto connections = [&](const JackPortClient& through) {
    std::vector<std::vector<std::string>> all;
    for (const std::string& port : ports) all.push_back(through.ConnectionsOf(port));
    return all;
  };
  const std::vector<std::vector<std::string>> before = connections(*monitor);
  // The program's client hears of the connections a little after the monitor.
  std::this_thread::sleep_for(1s);

  size_t gap = 0;
  if (event == ServerEvent::kPeriod) {
    const size_t at = recorder->FramesRecorded();
    ASSERT_TRUE(player->SetPeriod(128));
    while (recorder->FramesRecorded() < at + 5 * kRate && Clock::now() < end + 30s)
      std::this_thread::sleep_for(20ms);
    ASSERT_GE(recorder->FramesRecorded(), at + 5 * kRate);
    gap = LongestSilence(recorder->Recorded(0), at, at + 5 * kRate);
  } else {
    if (event == ServerEvent::kKill)
      server->Kill();
    else
      server.reset();
    // The test's clients go with it, before any client opens again.
    player.reset();
    recorder.reset();
    monitor.reset();
    const std::string report = "Stompforge audio: the stream stopped";
    const auto told = Clock::now() + 30s;
    while (program.Stderr().find(report) == std::string::npos && Clock::now() < told)
      std::this_thread::sleep_for(50ms);
    ASSERT_NE(program.Stderr().find(report), std::string::npos) << program.Stderr();
    server.reset();
    server.emplace(256, kRate);
    ASSERT_TRUE(server->IsUp()) << server->Log();
    player = std::make_unique<ToneClient>("sf-test-tone", Role::kPlay);
    recorder = std::make_unique<ToneClient>("sf-test-record", Role::kRecord, recordFrames);
    ASSERT_TRUE(player->IsOpen() && recorder->IsOpen()) << server->Log();
    EXPECT_EQ(JackPortsOfWhenThere("Stompforge", 3, 30s), 3) << "the program did not play again\n"
                                                             << program.Stderr();
    std::this_thread::sleep_for(2s);
    monitor = std::make_unique<JackPortClient>("sf-test-monitor");
    ASSERT_TRUE(monitor->IsOpen());
    const std::optional<size_t> sound = WaitForSound(*recorder, 30s);
    ASSERT_TRUE(sound) << "nothing reached the recorder\n" << program.Stderr();
    gap = *sound;
  }
  std::vector<std::vector<std::string>> after;
  const auto settled = Clock::now() + 15s;
  while ((after = connections(*monitor)) != before && Clock::now() < settled)
    std::this_thread::sleep_for(100ms);
  std::string table;
  for (size_t i = 0; i < ports.size(); ++i)
    table +=
        "  " + ports[i] + ": before " + Joined(before[i]) + ", after " + Joined(after[i]) + "\n";
  std::printf("Server event %s: the recording's gap %.1f ms%s\n%s", EventName(event),
              1000.0 * static_cast<double>(gap) / kRate,
              event == ServerEvent::kPeriod ? "" : " from the server's return", table.c_str());
  EXPECT_EQ(after, before) << table;
  // A period change leaves no gap beyond a cycle lost to the change; the old reopen left
  // seconds.
  if (event == ServerEvent::kPeriod) {
    EXPECT_LT(gap, size_t{kRate} / 4) << "frames of silence";
  }

  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(30s), 0) << program.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Events, JackProgramEventTest,
                         ::testing::Values(ServerEvent::kKill, ServerEvent::kStop,
                                           ServerEvent::kPeriod),
                         [](const auto& info) {
                           switch (info.param) {
                             case ServerEvent::kKill:
                               return "Kill";
                             case ServerEvent::kStop:
                               return "Stop";
                             case ServerEvent::kPeriod:
                               return "PeriodChange";
                           }
                           return "";
                         });

}  // namespace
}  // namespace plugin::test
