// The host on the system's adapters over a private JACK server with the dummy driver
// (48000 Hz, 256 frames).

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/HostAdapters.h"
#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "tests/app/JackMidiClient.h"
#include "tests/app/JackServer.h"
#include "tests/app/SystemHostTest.h"
#include "tests/app/TestAppPlugin.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WaitFor.h"
#include "windowing/system/winlayer_ini.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;
using AppState = PluginAPPHost::AppState;

using testsupport::WaitFor;

bool Lists(const std::vector<PluginAPPHost::AudioDeviceState>& devices, const std::string& name) {
  for (const auto& d : devices)
    if (d.name == name) return true;
  return false;
}

class JackHostTest : public SystemHostTest {};

// Waits until the port's connections are the ones expected; says what they are when not.
testing::AssertionResult ConnectedTo(JackPortClient& client, const char* port,
                                     const std::vector<std::string>& expected) {
  std::vector<std::string> seen;
  if (WaitFor([&] { return (seen = client.ConnectionsOf(port)) == expected; }))
    return testing::AssertionSuccess();
  std::string text;
  for (const std::string& name : seen) text += " " + name;
  return testing::AssertionFailure() << port << " is connected to:" << text;
}

TEST_F(JackHostTest, aFirstStartPlaysOnTheServersRateAndOffersItsPhysicalPorts) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  ASSERT_TRUE(WaitFor([&] { return Plug().blocks.load() >= 20; }));
  EXPECT_EQ(Plug().GetSampleRate(), 48000.0);
  EXPECT_EQ(Value("audio", "sr"), "48000") << "no sr key: the server's rate, saved";
  // What plays is saved and shown: the server's device and period.
  EXPECT_EQ(Value("audio", "indev"), "system");
  EXPECT_EQ(Value("audio", "outdev"), "system");
  EXPECT_EQ(Value("audio", "buffer"), "256");
  EXPECT_GT(JackPortsOf("Stompforge"), 0);

  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_TRUE(state.available);
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.driver, "JACK");
  EXPECT_EQ(state.settings.audioInputDevice, "system");
  EXPECT_EQ(state.settings.bufferSize, 256u);
  ASSERT_TRUE(Lists(state.inputs, "system"));
  ASSERT_TRUE(Lists(state.outputs, "system"));
  for (const auto& d : state.outputs) {
    if (d.name == "system") {
      EXPECT_EQ(d.sampleRates, (std::vector<uint32_t>{48000}));
    }
  }
  // The server's physical ports are the one device; no client is one, the program's own least.
  EXPECT_EQ(state.inputs.size(), 1u);
  EXPECT_EQ(state.outputs.size(), 1u);

  PluginAPPHost::sInstance.reset();
  EXPECT_EQ(JackPortsOf("Stompforge"), 0);
}

TEST_F(JackHostTest, aSavedRateTheServerDoesNotRunIsReplacedByItsRate) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=44100\n");
  Start();
  ASSERT_TRUE(audioResult);
  EXPECT_EQ(Plug().GetSampleRate(), 48000.0);
  EXPECT_EQ(Value("audio", "sr"), "48000");
}

// The server owns its rate and period: the page is offered those alone, and a request for
// another is refused rather than saved and announced while the server runs on at its own.
TEST_F(JackHostTest, theServersRateAndPeriodAreTheOnlyOnesOfferedSavedOrTaken) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=128\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_EQ(state.bufferSizes, (std::vector<uint32_t>{256}));
  EXPECT_EQ(state.settings.bufferSize, 256u);
  EXPECT_EQ(state.settings.sampleRate, 48000u);
  EXPECT_EQ(Value("audio", "buffer"), "256");

  AppState request = state.settings;
  std::string error;
  request.sampleRate = 44100;
  EXPECT_FALSE(host.ApplyAudioSettingsState(request, error));
  EXPECT_EQ(error, "The selected devices do not share that sample rate.");
  request.sampleRate = 48000;
  request.bufferSize = 128;
  EXPECT_FALSE(host.ApplyAudioSettingsState(request, error));
  EXPECT_EQ(error, "The selected buffer size is not supported.");
  EXPECT_EQ(Value("audio", "buffer"), "256");
  EXPECT_EQ(host.GetAudioSettingsState().settings.bufferSize, 256u);
  const long before = Plug().blocks.load();
  ASSERT_TRUE(WaitFor([&] { return Plug().blocks.load() >= before + 20; }));
}

// Another patchbay's connections to the program's ports survive a reopen; the program's own
// connections follow the channel chosen, and one the user took away stays away. Applying the
// settings shown reopens nothing.
TEST_F(JackHostTest, aReopenKeepsTheConnectionsOthersMadeAndTheShownSettingsReopenNothing) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  JackPortClient patchbay("sf-patchbay");
  ASSERT_TRUE(patchbay.IsOpen());
  ASSERT_TRUE(patchbay.Connect("sf-patchbay:out", "Stompforge:inport 0"));
  ASSERT_TRUE(patchbay.Connect("Stompforge:outport 1", "sf-patchbay:in"));
  ASSERT_TRUE(patchbay.Disconnect("Stompforge:outport 0", "system:playback_1"));
  const auto connections = [&](const char* port, const std::vector<std::string>& expected) {
    return ConnectedTo(patchbay, port, expected);
  };
  ASSERT_TRUE(connections("Stompforge:inport 0", {"sf-patchbay:out", "system:capture_1"}));

  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  AppState request = host.GetAudioSettingsState().settings;
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  const std::optional<std::vector<std::string>> seen = watch.Seen();
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::count(seen->begin(), seen->end(), "Stompforge"), 0) << "the stream reopened";

  request.firstInputChannel = 2;
  ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  EXPECT_TRUE(connections("Stompforge:inport 0", {"sf-patchbay:out", "system:capture_2"}));
  EXPECT_TRUE(connections("Stompforge:outport 0", {}));
  EXPECT_TRUE(connections("Stompforge:outport 1", {"sf-patchbay:in", "system:playback_2"}));
  EXPECT_TRUE(connections("sf-patchbay:out", {"Stompforge:inport 0"}));
}

std::vector<std::string> Shown(const std::vector<PluginAPPHost::AudioDeviceState>& devices) {
  std::vector<std::string> shown;
  for (const auto& d : devices) {
    std::string rates;
    for (uint32_t rate : d.sampleRates) rates += " " + std::to_string(rate);
    shown.push_back(d.name + " x" + std::to_string(d.channels) + rates);
  }
  return shown;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The server killed under a playing stream: one line tells it, the settings say the audio
// stopped and show the devices, rate and period it ran with, and an Apply tries to open and
// says why it cannot. Once the server is back the first Apply plays; killed again, the watch
// plays again by itself when it is back, and the host still shuts down at once.
TEST_F(JackHostTest, aServerThatGoesAwayIsToldOnceShownAsItRanAndPlaysAgainWhenItIsBack) {
  std::optional<JackServer> server(std::in_place, 256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  ASSERT_TRUE(WaitFor([&] { return Plug().blocks.load() >= 20; }));
  const PluginAPPHost::AudioSettingsState ran = host.GetAudioSettingsState();
  ASSERT_TRUE(ran.running);
  ::testing::internal::CaptureStderr();

  server->Kill();
  ASSERT_TRUE(WatchUntil(host, [&] { return !host.StopReason().empty(); }));
  EXPECT_EQ(host.StopReason(), "The JACK server closed the stream.");
  for (int i = 0; i < 5; ++i) host.WatchStream();
  const PluginAPPHost::AudioSettingsState away = host.GetAudioSettingsState();
  EXPECT_FALSE(away.running);
  EXPECT_EQ(away.stopped, "The JACK server closed the stream.");
  EXPECT_EQ(Shown(away.inputs), Shown(ran.inputs));
  EXPECT_EQ(Shown(away.outputs), Shown(ran.outputs));
  EXPECT_EQ(away.bufferSizes, std::vector<uint32_t>{256});
  EXPECT_TRUE(PluginAPPHost::AudioSettingsInStateAreEqual(away.settings, ran.settings));
  std::string error;
  EXPECT_FALSE(host.ApplyAudioSettingsState(away.settings, error));
  EXPECT_EQ(error,
            "The audio system does not answer. The audio starts again by itself when it is back.");

  server.reset();
  server.emplace(256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  // What the dialog was shown during the outage is what its Apply sends.
  EXPECT_TRUE(host.ApplyAudioSettingsState(away.settings, error)) << error;
  EXPECT_TRUE(host.StopReason().empty());
  EXPECT_TRUE(host.GetAudioSettingsState().running);
  long before = Plug().blocks.load();
  EXPECT_TRUE(WaitFor([&] { return Plug().blocks.load() >= before + 20; }));

  server->Kill();
  ASSERT_TRUE(WatchUntil(host, [&] { return !host.StopReason().empty(); }));
  server.reset();
  server.emplace(256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  ASSERT_TRUE(WatchUntil(host, [&] { return host.StopReason().empty(); }));
  EXPECT_TRUE(host.GetAudioSettingsState().running);
  before = Plug().blocks.load();
  EXPECT_TRUE(WaitFor([&] { return Plug().blocks.load() >= before + 20; }));

  const auto start = std::chrono::steady_clock::now();
  PluginAPPHost::sInstance.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "the stream stopped: The JACK server closed the stream."), 2u) << err;
  EXPECT_EQ(Occurrences(err, "the stream runs again"), 2u) << err;
  EXPECT_EQ(Occurrences(err, "errorCallback"), 0u) << err;
}

// The adapter looks at the server through a short-lived client: a start opens one to find the
// server and one to read its ports, however many other clients there are.
class JackHostStartTest : public JackHostTest, public ::testing::WithParamInterface<int> {};

TEST_P(JackHostStartTest, aStartOpensTwoShortLivedClientsWhateverTheOtherClients) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  std::vector<std::unique_ptr<JackPortClient>> others;
  for (int i = 0; i < GetParam(); ++i) {
    others.push_back(std::make_unique<JackPortClient>("sf-host-other-" + std::to_string(i)));
    ASSERT_TRUE(others.back()->IsOpen());
  }
  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  HostAdapters adapters = SystemHostAdapters();
  adapters.makeMidiInput = nullptr;  // MIDI ports have clients of their own
  adapters.makeMidiOutput = nullptr;
  PluginAPPHost* host = PluginAPPHost::Create(std::move(adapters));
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->Init());
  ASSERT_TRUE(host->TryToChangeAudio());

  const std::optional<std::vector<std::string>> seen = watch.Seen();
  ASSERT_TRUE(seen);
  std::vector<std::string> shortLived = *seen;
  std::string names;
  for (const std::string& name : shortLived) names += " " + name;
  const auto stream = std::find(shortLived.begin(), shortLived.end(), "Stompforge");
  ASSERT_NE(stream, shortLived.end()) << "the stream's own client";
  shortLived.erase(stream);
  EXPECT_LE(shortLived.size(), 2u) << names;
  PluginAPPHost::sInstance.reset();
}

INSTANTIATE_TEST_SUITE_P(OtherClients, JackHostStartTest, ::testing::Values(0, 3));

// Without an ALSA sequencer MIDI rides on the stream's client: the saved device is connected to
// its port and a note reaches the plug-in, with no client of MIDI's own in the server's graph.
TEST_F(JackHostTest, theSavedMidiDeviceFeedsThePlugInThroughTheProgramsOwnClient) {
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer, which MIDI takes first";
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackMidiClient keys("sf-test-keys");
  ASSERT_TRUE(keys.IsOpen());
  testsupport::WriteFile(Ini(), "[midi]\nindev=" + keys.Out() + "\noutdev=virtual output\n");
  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  EXPECT_EQ(host.GetMidiInput()->getApiDisplayName(), "JACK");
  EXPECT_EQ(Value("midi", "indev"), keys.Out());
  EXPECT_TRUE(keys.IsConnected(false, "Stompforge:RtMidi Input"));
  EXPECT_EQ(JackPortsOf("Stompforge"), 3 + 2) << "one input, two outputs, MIDI in and out";

  const auto noteSeen = [&] {
    const int n = Plug().eventsRecorded.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (Plug().events[static_cast<std::size_t>(i)].msg.mStatus == 0x90) return true;
    return false;
  };
  // A new connection reaches the server's cycle a little later: notes until one arrives.
  bool seen = false;
  for (int attempt = 0; attempt < 60 && !seen; ++attempt)
    seen = keys.Send({0x90, 60, 100}) && WaitFor(noteSeen, 250ms);
  EXPECT_TRUE(seen) << "no note reached the plug-in";

  const std::optional<std::vector<std::string>> clients = watch.Seen();
  ASSERT_TRUE(clients);
  std::string names;
  for (const std::string& name : *clients) names += " \"" + name + "\"";
  EXPECT_EQ(std::count(clients->begin(), clients->end(), "Stompforge"), 1) << names;
  for (const std::string& name : *clients)
    EXPECT_TRUE(name == "Stompforge" || name.find("probe") != std::string::npos)
        << "a client besides the program's own:" << names;
}

// An Apply that reopens the stream keeps the connections others made to the program's MIDI
// ports, as it keeps those of its audio ports.
TEST_F(JackHostTest, aReopenKeepsTheConnectionsOthersMadeToTheMidiPorts) {
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer, which MIDI takes first";
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  JackMidiClient keys("sf-test-seq");
  JackMidiClient dump("sf-test-dump");
  ASSERT_TRUE(keys.IsOpen());
  ASSERT_TRUE(dump.IsOpen());
  testsupport::WriteFile(Ini(),
                         "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n"
                         "[midi]\nindev=virtual input\noutdev=virtual output\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  JackPortClient patchbay("sf-patchbay");
  ASSERT_TRUE(patchbay.IsOpen());
  ASSERT_TRUE(patchbay.Connect(keys.Out(), "Stompforge:To Stompforge"));
  ASSERT_TRUE(patchbay.Connect("Stompforge:From Stompforge", dump.In()));
  const auto connections = [&](const char* port, const std::vector<std::string>& expected) {
    return ConnectedTo(patchbay, port, expected);
  };
  ASSERT_TRUE(connections("Stompforge:To Stompforge", {keys.Out()}));

  AppState request = host.GetAudioSettingsState().settings;
  request.firstInputChannel = 2;
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  EXPECT_TRUE(connections("Stompforge:To Stompforge", {keys.Out()}));
  EXPECT_TRUE(connections("Stompforge:From Stompforge", {dump.In()}));
}

// A server whose period changes under the playing stream, as a control panel changes it: the
// stream plays on without a reopen, and the settings show and save the period that plays, so
// that applying what they show changes nothing.
TEST_F(JackHostTest, aPeriodChangeKeepsPlayingAndIsShownAndSavedAsWhatPlays) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  ASSERT_TRUE(WaitFor([&] { return Plug().blocks.load() >= 20; }));
  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  jack_status_t status{};
  jack_client_t* changer = jack_client_open("sf-bufsize", JackNoStartServer, &status);
  ASSERT_NE(changer, nullptr);
  ::testing::internal::CaptureStderr();

  ASSERT_EQ(jack_set_buffer_size(changer, 128), 0);
  EXPECT_TRUE(WatchUntil(host, [&] { return Value("audio", "buffer") == "128"; }));
  EXPECT_TRUE(host.StopReason().empty());
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.settings.bufferSize, 128u);
  EXPECT_EQ(state.bufferSizes, std::vector<uint32_t>{128});
  std::string error;
  EXPECT_TRUE(host.ApplyAudioSettingsState(state.settings, error)) << error;
  const long before = Plug().blocks.load();
  EXPECT_TRUE(WaitFor([&] { return Plug().blocks.load() >= before + 40; }));

  // A period of no multiple of 64 frames passes the slicer's buffer from then on, and the ports
  // tell the server so.
  const auto added = [&] {
    const JackLatency in = watch.LatencyOf("system:capture_1", true);
    const JackLatency out = watch.LatencyOf("Stompforge:outport 0", true);
    return static_cast<int>(out.max) - static_cast<int>(in.max);
  };
  // The server tells the ports' new latencies a moment after the new period.
  EXPECT_TRUE(WaitFor([&] { return added() == 0; })) << added() << " frames added";
  ASSERT_EQ(jack_set_buffer_size(changer, 96), 0);
  EXPECT_TRUE(WatchUntil(host, [&] { return Value("audio", "buffer") == "96" && added() == 64; }))
      << added() << " frames added";
  const std::optional<std::vector<std::string>> seen = watch.Seen();
  ASSERT_TRUE(seen);
  EXPECT_EQ(std::count(seen->begin(), seen->end(), "Stompforge"), 0) << "the stream reopened";
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("the stream stopped"), std::string::npos) << err;
  CloseSettled(changer);
}

// The period change wakes the watch: with its usual looks a minute apart, the period that plays
// is saved, and the ports' latencies told for it, as the main loop runs on; the plug-in hears of
// each period once.
TEST_F(JackHostTest, aPeriodChangeIsSavedAtOnceAndNotAtTheWatchsNextLook) {
  JackServer server(256);
  ASSERT_TRUE(server.IsUp()) << server.Log();
  testsupport::WriteFile(Ini(), "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n");
  Start(60000);
  ASSERT_TRUE(audioResult);
  ASSERT_TRUE(testsupport::RunUntil([&] { return Plug().blocks.load() >= 20; }, 20000));
  JackClientWatch watch;
  ASSERT_TRUE(watch.IsOpen());
  jack_status_t status{};
  jack_client_t* changer = jack_client_open("sf-bufsize", JackNoStartServer, &status);
  ASSERT_NE(changer, nullptr);
  const auto added = [&] {
    const JackLatency in = watch.LatencyOf("system:capture_1", true);
    const JackLatency out = watch.LatencyOf("Stompforge:outport 0", true);
    return static_cast<int>(out.max) - static_cast<int>(in.max);
  };
  ::testing::internal::CaptureStderr();

  // A period of no multiple of 64 frames, whose latency is only known once a cycle played it;
  // then another, as the first was noted and put away.
  for (const auto& [period, latency] : {std::pair{96u, 64}, std::pair{128u, 64}}) {
    SCOPED_TRACE(testing::Message() << "period " << period);
    ASSERT_EQ(jack_set_buffer_size(changer, period), 0);
    EXPECT_TRUE(testsupport::RunUntil(
        [&] { return Value("audio", "buffer") == std::to_string(period) && added() == latency; },
        20000))
        << Value("audio", "buffer") << " saved, " << added() << " frames added";
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("the stream stopped"), std::string::npos) << err;
  EXPECT_EQ(Plug().audioPeriods, (std::vector<unsigned>{96, 128}));
  CloseSettled(changer);
}

// The connections of the program's audio and MIDI ports when the server went away, killed or
// stopped, come back with it: those other clients made, to the clients that are back (one of
// them a few seconds after the program), and the program's own; a connection the user had
// taken away before, own or another's, stays away.
class JackHostOutageTest : public JackHostTest, public ::testing::WithParamInterface<bool> {};

TEST_P(JackHostOutageTest, theConnectionsComeBackAsTheyWereWhenTheServerWentAway) {
  if (::access("/dev/snd/seq", R_OK | W_OK) == 0)
    GTEST_SKIP() << "this machine has an ALSA sequencer, which MIDI takes first";
  const bool kill = GetParam();
  std::optional<JackServer> server(std::in_place, 256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  testsupport::WriteFile(Ini(),
                         "[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n"
                         "[midi]\nindev=virtual input\noutdev=virtual output\n");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  const std::vector<std::string> ports = {"Stompforge:inport 0", "Stompforge:outport 0",
                                          "Stompforge:outport 1", "Stompforge:To Stompforge",
                                          "Stompforge:From Stompforge"};
  std::vector<std::vector<std::string>> before;
  {
    JackPortClient patchbay("sf-patchbay");
    JackMidiClient keys("sf-test-seq");
    JackMidiClient dump("sf-test-dump");
    ASSERT_TRUE(patchbay.IsOpen());
    ASSERT_TRUE(keys.IsOpen());
    ASSERT_TRUE(dump.IsOpen());
    ASSERT_TRUE(patchbay.Connect("sf-patchbay:out", "Stompforge:inport 0"));
    ASSERT_TRUE(patchbay.Connect("Stompforge:outport 1", "sf-patchbay:in"));
    ASSERT_TRUE(patchbay.Disconnect("Stompforge:outport 0", "system:playback_1"));
    ASSERT_TRUE(patchbay.Connect(keys.Out(), "Stompforge:To Stompforge"));
    ASSERT_TRUE(patchbay.Connect("Stompforge:From Stompforge", dump.In()));
    ASSERT_TRUE(patchbay.Connect("Stompforge:From Stompforge", keys.In()));
    ASSERT_TRUE(patchbay.Disconnect("Stompforge:From Stompforge", keys.In()));
    ASSERT_TRUE(ConnectedTo(patchbay, "Stompforge:From Stompforge", {dump.In()}));
    ASSERT_TRUE(ConnectedTo(patchbay, "Stompforge:outport 0", {}));
    for (const std::string& port : ports) before.push_back(patchbay.ConnectionsOf(port));
    // The program's client hears of the connections a little after the patchbay.
    std::this_thread::sleep_for(1s);
    if (kill)
      server->Kill();
    else
      server.reset();
    // The test's clients are closed before any client opens again.
  }
  ASSERT_TRUE(WatchUntil(host, [&] { return !host.StopReason().empty(); }));
  server.reset();
  server.emplace(256);
  ASSERT_TRUE(server->IsUp()) << server->Log();
  JackPortClient patchbay("sf-patchbay");
  JackMidiClient keys("sf-test-seq");
  ASSERT_TRUE(patchbay.IsOpen());
  ASSERT_TRUE(keys.IsOpen());
  ASSERT_TRUE(WatchUntil(host, [&] { return host.StopReason().empty(); }));
  // One that comes back after the program.
  std::this_thread::sleep_for(2s);
  JackMidiClient dump("sf-test-dump");
  ASSERT_TRUE(dump.IsOpen());
  for (std::size_t i = 0; i < ports.size(); ++i)
    EXPECT_TRUE(ConnectedTo(patchbay, ports[i].c_str(), before[i]));
  const long blocks = Plug().blocks.load();
  EXPECT_TRUE(WaitFor([&] { return Plug().blocks.load() >= blocks + 20; })) << "it plays on";
}

INSTANTIATE_TEST_SUITE_P(KilledOrStopped, JackHostOutageTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Killed" : "Stopped"; });

// Nothing points the client library at a test server and nothing forbids it to start one.
TEST_F(JackHostTest, withoutAServerAnotherSystemPlaysAndNoServerIsStarted) {
  ::unsetenv("JACK_NO_START_SERVER");
  ::unsetenv("JACK_DEFAULT_SERVER");
  PluginAPPHost& host = Start();
  EXPECT_NE(host.GetDriverName(), "JACK");
  PluginAPPHost::sInstance.reset();
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("sf-host-probe", JackNoStartServer, &status);
  EXPECT_EQ(probe, nullptr) << "a server was started";
  if (probe) jack_client_close(probe);
}

}  // namespace
}  // namespace plugin::test
