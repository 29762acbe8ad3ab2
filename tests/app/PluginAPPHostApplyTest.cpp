// The page's audio settings applied against fake devices, and the host's MIDI ports.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/HostRig.h"
#include "tests/app/TestMakePlug.h"

namespace plugin::test {
namespace {

namespace fs = std::filesystem;
using AppState = PluginAPPHost::AppState;

// Two devices that share 48000; the input also has 96000 alone.
std::vector<FakeDevice> TwoDevices() {
  // The channel counts set the edges tested below: input 4 of Interface is the last one accepted,
  // and Speakers with its two outputs refuses a pair starting at 2, which would need a third.
  return {{"Interface", 4, 4, {44100, 48000, 96000}, 48000},
          {"Speakers", 0, 2, {44100, 48000}, 48000}};
}

// Tells whether a file was written: a rewrite in place moves the modification time, a new file
// renamed over the old one changes the inode. Comparing the contents would miss a rewrite with the
// same text.
struct FileStamp {
  ino_t inode = 0;
  long long nanos = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp Stamp(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005. When stat fails the
  // zeroed struct gives a stamp of zeros, so two stamps of a missing file are equal.
  return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

class ApplyTest : public HostTest {
 protected:
  // Devices and settings file are in place before any test calls Start, so a test can still
  // replace either of them first.
  ApplyTest() {
    rig.devices = TwoDevices();
    // in2 = 2 with one input: the last channel read is replaced by the derived one.
    WriteIni("[audio]\nindev=Interface\noutdev=Speakers\nsr=48000\nbuffer=256\nin2=2\n");
  }
};

struct ApplyCase {
  const char* name;
  // Edits a copy of the running settings, so that a case differs from them only in what it names.
  std::function<void(AppState&)> change;
  const char* error;  // null: accepted
  // Runs after the host has started, to make later opens fail. The cases that set it are also the
  // ones whose request passes every check and gets as far as the stream.
  std::function<void(HostRig&)> before = {};
};

// The checks run in the order device, rate, buffer size, and the cases with two faults show it: a
// missing device with rate 1 is refused for the device, 22050 with a buffer of 48 for the rate.
TEST_F(ApplyTest, requestsAreCheckedInOrderAndAFailureChangesNothing) {
  // The wrapping case starts a pair at 4294967295: one more is 0 in 32 bits, which a plain
  // comparison with the device's two outputs would let through.
  const std::vector<ApplyCase> cases = {
      {"device gone", [](AppState& s) { s.audioInputDevice = "USB"; },
       "The selected audio device is no longer available."},
      {"device gone before a bad rate",
       [](AppState& s) {
         s.audioOutputDevice = "USB";
         s.sampleRate = 1;
       },
       "The selected audio device is no longer available."},
      {"rate only the input lists", [](AppState& s) { s.sampleRate = 96000; },
       "The selected devices do not share that sample rate."},
      {"rate before buffer",
       [](AppState& s) {
         s.sampleRate = 22050;
         s.bufferSize = 48;
       },
       "The selected devices do not share that sample rate."},
      {"buffer 48", [](AppState& s) { s.bufferSize = 48; },
       "The selected buffer size is not supported."},
      {"first input channel 0", [](AppState& s) { s.firstInputChannel = 0; },
       "The selected channel range is not available on that device."},
      {"outputs past the device", [](AppState& s) { s.firstOutputChannel = 2; },
       "The selected channel range is not available on that device."},
      {"output range wrapping in 32 bits", [](AppState& s) { s.firstOutputChannel = 4294967295u; },
       "The selected channel range is not available on that device."},
      {"new stream fails, old one returns", [](AppState& s) { s.bufferSize = 128; },
       "The audio stream could not be started. The previous settings were restored.",
       [](HostRig& r) { r.audio->failOpenAtFrames = 128; }},
      {"new and old streams fail", [](AppState& s) { s.bufferSize = 128; },
       "The audio stream could not be started, and restoring the previous stream also failed.",
       [](HostRig& r) { r.audio->failOpen = true; }},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's host goes first, so that Start makes a new one. No case may write the
    // settings file, so each host starts from the same values.
    PluginAPPHost::sInstance.reset();
    PluginAPPHost& host = Start();
    ASSERT_TRUE(audioResult);
    // Only now, since the first open at 256 frames has to succeed for there to be a stream to
    // restore.
    if (c.before) c.before(rig);
    const AppState before = host.GetSettings();
    const FileStamp fileBefore = Stamp(Ini());
    const int opensBefore = rig.audio->opens;
    AppState request = before;
    c.change(request);
    // A text left from before shows that the call replaces the error and does not just leave it.
    std::string error = "stale";
    EXPECT_FALSE(host.ApplyAudioSettingsState(request, error));
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(PluginAPPHost::AudioSettingsInStateAreEqual(host.GetSettings(), before));
    EXPECT_EQ(Stamp(Ini()), fileBefore) << "the file is not written";
    const bool restarts = c.before != nullptr;
    // The count covers opens that succeeded. With 128 frames refused, the return to 256 adds one;
    // with every open refused nothing is added; a request stopped by the checks never reaches the
    // device.
    EXPECT_EQ(rig.audio->opens, opensBefore + (restarts && !rig.audio->failOpen ? 1 : 0));
    // Holds even where both opens fail, as a refused open does not change lastOpen.
    EXPECT_EQ(rig.audio->lastOpen.bufferFrames, 256u);
  }
}

// Fields that an audio Apply does not take over must not count as a change. The last channels
// follow from the first ones, and the MIDI ports and the driver are left as they are, so each
// request here amounts to the running settings.
TEST_F(ApplyTest, unchangedSettingsRestartNothingAndWriteNothing) {
  const std::vector<std::pair<const char*, std::function<void(AppState&)>>> cases = {
      {"as they are", [](AppState&) {}},
      {"other last channels",
       [](AppState& s) {
         s.lastInputChannel = 4;
         s.lastOutputChannel = 9;
       }},
      {"other MIDI",
       [](AppState& s) {
         s.midiInputPort = "Keys 20:0";
         s.midiOutputChannel = 3;
       }},
      {"another driver", [](AppState& s) { s.driverType = 3; }},
  };
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  // One host serves all the cases, so a field that slipped through in one would show in the next;
  // the stamp and the count are therefore read anew each time.
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    const FileStamp fileBefore = Stamp(Ini());
    const int opens = rig.audio->opens;
    AppState request = host.GetSettings();
    change(request);
    std::string error = "stale";
    // Accepted with an empty error, though nothing was done: the page need not tell this from a
    // change that was applied.
    EXPECT_TRUE(host.ApplyAudioSettingsState(request, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(rig.audio->opens, opens);
    EXPECT_EQ(Stamp(Ini()), fileBefore);
    // The request's port and driver were dropped, not kept unsaved: the settings still hold the
    // defaults.
    EXPECT_EQ(host.GetSettings().midiInputPort, "off");
    EXPECT_EQ(host.GetSettings().driverType, 0u);
  }
}

TEST_F(ApplyTest, anAcceptedChangeRestartsTheStreamAndIsSaved) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  AppState request = host.GetSettings();
  request.bufferSize = 32;  // not a multiple of 64, still offered
  request.sampleRate = 44100;
  request.firstInputChannel = 4;
  request.lastInputChannel = 77;  // not taken: the last channel follows from the first
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  EXPECT_EQ(rig.audio->lastOpen.bufferFrames, 32u);
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 44100u);
  // The settings count channels from 1 and the stream from 0, so 4 becomes 3.
  EXPECT_EQ(rig.audio->lastOpen.input.firstChannel, 3u);
  // With one input the last channel is the first one, 4, and the 77 asked for is gone from the
  // settings and the file alike.
  EXPECT_EQ(host.GetSettings().lastInputChannel, 4u);
  EXPECT_EQ(Value("audio", "buffer"), "32");
  EXPECT_EQ(Value("audio", "sr"), "44100");
  EXPECT_EQ(Value("audio", "in1"), "4");
  EXPECT_EQ(Value("audio", "in2"), "4");
  ASSERT_TRUE(rig.audio->Pump(32));
  EXPECT_EQ(Plug().GetSampleRate(), 44100.0);
}

// What the settings hold after Apply is what the stream runs at: a device that gives another
// rate or size than asked is taken at its word, and asking for that again reopens nothing.
TEST_F(ApplyTest, anApplyKeepsWhatTheDeviceGaveAndTheShownValuesReopenNothing) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  // Set after the start, so that the host begins on what it asked for and only the Apply meets a
  // device with its own mind.
  rig.audio->grantRate = 48000;
  rig.audio->grantFrames = 144;
  AppState request = host.GetSettings();
  request.sampleRate = 44100;
  request.bufferSize = 128;
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  // lastOpen holds what was asked for, 44100 at 128 frames; the plug-in, the file and the shown
  // settings below hold what was granted, 48000 at 144.
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 44100u);
  EXPECT_EQ(rig.audio->lastOpen.bufferFrames, 128u);
  EXPECT_EQ(Plug().GetSampleRate(), 48000.0);
  EXPECT_EQ(Value("audio", "sr"), "48000");
  EXPECT_EQ(Value("audio", "buffer"), "144");
  const PluginAPPHost::AudioSettingsState shown = host.GetAudioSettingsState();
  EXPECT_EQ(shown.settings.sampleRate, 48000u);
  EXPECT_EQ(shown.settings.bufferSize, 144u);

  const int opens = rig.audio->opens;
  // The shown state goes back unedited, as from a page where nothing was touched. The 144 the
  // device picked has to pass the size check, and has to equal what runs, or this would restart
  // the stream.
  EXPECT_TRUE(host.ApplyAudioSettingsState(shown.settings, error)) << error;
  EXPECT_EQ(rig.audio->opens, opens);
}

// Equal settings skip the restart only while the stream runs. Once it is closed the same request
// has to open it, or the user would have to change a value to get the sound back.
TEST_F(ApplyTest, applyingTheSameSettingsStartsAStreamThatStopped) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  rig.audio->closeStream();  // as a sound server that went away
  const PluginAPPHost::AudioSettingsState shown = host.GetAudioSettingsState();
  EXPECT_FALSE(shown.running);
  const int opens = rig.audio->opens;
  std::string error;
  ASSERT_TRUE(host.ApplyAudioSettingsState(shown.settings, error)) << error;
  EXPECT_EQ(rig.audio->opens, opens + 1);
  EXPECT_TRUE(host.GetAudioSettingsState().running);
}

// An adapter that loses its stream reports it once and then reads as closed, as every adapter
// does. The host tells it in one line and to the plug-in (the page), shows what ran while the
// system is away, tries nothing while nothing is listed, refuses an Apply with the reason, and
// plays again on the watch's first look once devices are listed again.
TEST_F(ApplyTest, aLostStreamIsToldOnceShownAsItRanAndStartsAgainWhenTheSystemIsBack) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  const PluginAPPHost::AudioSettingsState ran = host.GetAudioSettingsState();
  const std::string why = "PulseAudio stopped the stream (Connection terminated).";
  ::testing::internal::CaptureStderr();
  rig.audio->LoseStream(why);
  // Taken after the loss, so that any attempt by the five looks below shows as a difference.
  const int opens = rig.audio->opens;
  for (int look = 0; look < 5; ++look) host.WatchStream();
  EXPECT_EQ(host.StopReason(), why);
  // One entry after five looks: the loss is passed on when it is first noticed and not repeated.
  EXPECT_EQ(Plug().audioStatuses, std::vector<std::string>{why});
  EXPECT_EQ(rig.audio->opens, opens) << "an open tried while nothing is listed";

  const PluginAPPHost::AudioSettingsState away = host.GetAudioSettingsState();
  EXPECT_FALSE(away.running);
  EXPECT_EQ(away.stopped, why);
  EXPECT_TRUE(PluginAPPHost::AudioSettingsInStateAreEqual(away.settings, ran.settings));
  // An assertion that ends the test, because the loop below indexes both lists by the size of one.
  ASSERT_EQ(away.outputs.size(), ran.outputs.size());
  for (size_t i = 0; i < away.outputs.size(); ++i) {
    EXPECT_EQ(away.outputs[i].name, ran.outputs[i].name);
    EXPECT_EQ(away.outputs[i].sampleRates, ran.outputs[i].sampleRates);
  }
  EXPECT_EQ(away.bufferSizes, ran.bufferSizes);
  std::string error;
  // The settings are the ones that ran, yet they are refused: with no stream open they are no
  // longer a request for nothing.
  EXPECT_FALSE(host.ApplyAudioSettingsState(away.settings, error));
  EXPECT_EQ(error,
            "The audio system does not answer. The audio starts again by itself when it is back.");

  // Only the fake's listing comes back; settings and stream are untouched, so the restart is the
  // work of the single look that follows.
  rig.audio->away = false;
  host.WatchStream();
  EXPECT_TRUE(host.StopReason().empty());
  EXPECT_EQ(rig.audio->opens, opens + 1);
  EXPECT_TRUE(host.GetAudioSettingsState().running);
  // An empty status is how the plug-in learns that the stop is over.
  EXPECT_EQ(Plug().audioStatuses, (std::vector<std::string>{why, ""}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Standard error was captured from before the loss to after the restart, so the exact text also
  // proves that the looks in between and the refused Apply printed nothing.
  EXPECT_EQ(err, "Stompforge audio: the stream stopped: " + why +
                     " It starts again when the audio system is back.\n"
                     "Stompforge audio: the stream runs again.\n");
}

// A start that finds no device at all says so once and shows it as the stopped state; the watch
// then only asks whether a server answers (listing the devices again would repeat the audio
// library's complaints), and once one does it makes the audio object again and plays on it.
TEST_F(ApplyTest, aStartWithNoDeviceAtAllPlaysOnceAServerAnswers) {
  // Has to come before Start, which looks for devices; the fixture's two would otherwise be found.
  rig.devices.clear();
  ::testing::internal::CaptureStderr();
  PluginAPPHost& host = Start();
  EXPECT_FALSE(audioResult);
  const std::string why = "No audio device was found.";
  EXPECT_EQ(host.StopReason(), why);
  EXPECT_EQ(Plug().audioStatuses, std::vector<std::string>{why});
  EXPECT_EQ(host.GetAudioSettingsState().stopped, why);
  std::string error;
  EXPECT_FALSE(host.ApplyAudioSettingsState(host.GetSettings(), error));
  // The answer to an Apply names the audio system, where the stopped state above does not.
  EXPECT_EQ(error, "No audio device was found on Fake.");

  const int made = rig.objectsMade;
  for (int look = 0; look < 5; ++look) host.WatchStream();
  // One question to the server for each look, while the count of audio objects stands still.
  EXPECT_EQ(rig.serverLooks, 5);
  EXPECT_EQ(rig.objectsMade, made) << "the audio object was made again without a server";
  EXPECT_FALSE(host.GetStream().IsOpen());

  // Both are needed: the answer makes the watch act, and the new list gives it something to open.
  rig.devices = {{"Server Duplex", 2, 2, {48000}, 48000}};
  rig.serverAnswers = true;
  host.WatchStream();
  EXPECT_TRUE(host.GetStream().IsOpen());
  EXPECT_TRUE(host.StopReason().empty());
  EXPECT_EQ(Plug().audioStatuses, (std::vector<std::string>{why, ""}));
  // The file named Speakers, which is not in the new list. The host takes the device there is and
  // saves its name.
  EXPECT_EQ(Value("audio", "outdev"), "Server Duplex");
  // rig.audio is read only now, after the watch has had the audio object made again.
  ASSERT_TRUE(rig.audio->Pump(64));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Stompforge audio: No audio device was found on Fake. The stream starts when an audio "
            "server answers.\n"
            "Stompforge audio: the stream runs.\n");
}

// A first open the system refuses (a server that went away while the stream was made) is said
// once and shown as the stopped state, and the stream starts once a server answers again.
TEST_F(ApplyTest, aFirstOpenRefusedIsSaidOnceAndPlaysOnceAServerAnswers) {
  // Set on the rig, not on the audio object, because the very first open inside Start has to be
  // refused.
  rig.failOpens = true;
  ::testing::internal::CaptureStderr();
  PluginAPPHost& host = Start();
  EXPECT_FALSE(audioResult);
  const std::string why = "The fake device refused to open.";
  EXPECT_EQ(host.StopReason(), why);
  EXPECT_EQ(host.GetAudioSettingsState().stopped, why);
  // Later looks ask for a server and do not retry the open, so the refusal is not printed again.
  for (int look = 0; look < 3; ++look) host.WatchStream();
  EXPECT_EQ(rig.serverLooks, 3);
  EXPECT_FALSE(host.GetStream().IsOpen());

  // Both the rig's flag and the audio object's own are cleared, so the next open succeeds whether
  // the host keeps the object or makes another.
  rig.failOpens = false;
  rig.audio->failOpen = false;
  rig.serverAnswers = true;
  host.WatchStream();
  EXPECT_TRUE(host.GetStream().IsOpen());
  EXPECT_TRUE(host.StopReason().empty());
  // The refusal reached the plug-in once in spite of the three looks, and the empty text ends it.
  EXPECT_EQ(Plug().audioStatuses, (std::vector<std::string>{why, ""}));
  ASSERT_TRUE(rig.audio->Pump(64));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "\nerrorCallback: The fake device refused to open.\n\n"
            "Stompforge audio: the stream did not start: The fake device refused to open. It "
            "starts when an audio server answers.\n"
            "Stompforge audio: the stream runs.\n");
}

// A device that reports an error on each of its cycles fills standard error no further than a
// few lines and a count.
TEST_F(ApplyTest, aFloodOfAudioErrorsReachesStandardErrorAFewLinesAtATime) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 10000; ++i) host.OnAudioError(AudioErrorCode::Warning, "read error");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // A report is an empty line, the message and another empty line, three line breaks in all, so 15
  // allows five reports out of the 10000.
  EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 5 * 3) << err;
  // Printing nothing at all would meet the limit too; at least one report has to get through.
  EXPECT_NE(err.find("errorCallback: read error"), std::string::npos) << err;
}

TEST_F(ApplyTest, aPlugInWithoutInputsDoesNotCheckTheInputRange) {
  // Comes before Start, since the channel layout is part of the plug-in the host makes.
  SetTestPlugChannels("0-2");
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  AppState request = host.GetSettings();
  // The same 0 that is refused for a plug-in with one input. The buffer size changes as well, so
  // that the request is a real change and goes through the checks.
  request.firstInputChannel = 0;
  request.bufferSize = 128;
  std::string error;
  EXPECT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  // No inputs must give 0 and not first plus count minus one, which from 0 and 0 would wrap to
  // 4294967295.
  EXPECT_EQ(host.GetSettings().lastInputChannel, 0u);
  // The layout is set outside the fixture and would otherwise carry over to the tests that follow
  // in this process.
  SetTestPlugChannels("1-2");
}

TEST_F(ApplyTest, aSettingsFileThatCannotBeWrittenRestoresThePreviousSettingsAndStream) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  const AppState before = host.GetSettings();
  // A folder of that name makes the write fail for root as well, whom a read-only file would not
  // stop.
  fs::remove(Ini());
  fs::create_directories(Ini());  // a folder where the file should be
  AppState request = before;
  request.bufferSize = 1024;
  std::string error;
  EXPECT_FALSE(host.ApplyAudioSettingsState(request, error));
  EXPECT_EQ(error,
            "The audio settings could not be saved: settings.ini could not be written (Is a "
            "directory). The previous settings were restored.");
  // A failed save counts as a failed Apply: keeping 1024 in memory would leave the running
  // settings and the next start's at odds.
  EXPECT_TRUE(PluginAPPHost::AudioSettingsInStateAreEqual(host.GetSettings(), before));
  EXPECT_TRUE(host.GetStream().IsOpen());
  EXPECT_EQ(rig.audio->lastOpen.bufferFrames, 256u);
}

TEST_F(ApplyTest, withoutAnAudioObjectNothingIsAvailable) {
  // With this driver the host ends up without an audio object, and says so before it looks at any
  // of the settings, which are passed back unchanged here.
  WriteIni("[audio]\ndriver=2\n");
  PluginAPPHost& host = Start();
  std::string error;
  EXPECT_FALSE(host.ApplyAudioSettingsState(host.GetSettings(), error));
  EXPECT_EQ(error, "Standalone audio is not available.");
  EXPECT_FALSE(host.GetAudioSettingsState().available);
}

// A saved port name, the ports that exist, and what the host should make of them: the number it
// resolves to and the name the settings file holds after the start.
struct MidiCase {
  const char* name;
  ERoute direction;
  const char* saved;
  std::vector<std::string> ports;
  // -1 is not found, 0 is off, 1 is the virtual port, and real ports count from 2: the second of
  // the list is 3.
  int number;
  const char* stored;
};

// An exact name wins. Failing that, the name without its numbers is enough if just one port has
// it: Keys 20:0 finds Keys 24:0, but with Keys 28:0 there as well nothing is chosen, since either
// could be meant.
TEST_F(HostTest, midiPortNamesAreFoundExactlyOrWithoutTheirNumbers) {
  const std::vector<MidiCase> cases = {
      {"off", kInput, "off", {"Keys 20:0"}, 0, "off"},
      {"virtual input", kInput, "virtual input", {}, 1, "virtual input"},
      {"virtual output asked as input", kInput, "virtual output", {"Keys 20:0"}, -1, "off"},
      {"virtual output", kOutput, "virtual output", {}, 1, "virtual output"},
      {"exact", kInput, "Keys 20:0", {"Pads 16:0", "Keys 20:0"}, 3, "Keys 20:0"},
      {"exact before renumbered", kInput, "Keys 20:0", {"Keys 24:0", "Keys 20:0"}, 3, "Keys 20:0"},
      {"renumbered", kInput, "Keys 20:0", {"Pads 16:0", "Keys 24:0"}, 3, "Keys 20:0"},
      {"two renumbered", kOutput, "Keys 20:0", {"Keys 24:0", "Keys 28:0"}, -1, "off"},
      {"gone", kOutput, "Keys 20:0", {"Pads 16:0"}, -1, "off"},
  };
  for (const MidiCase& c : cases) {
    SCOPED_TRACE(c.name);
    PluginAPPHost::sInstance.reset();
    // Set between the old host's end and the new one's start, because the host opens its saved
    // ports while starting.
    rig.midiInputs = rig.midiOutputs = c.ports;
    WriteIni(std::string("[midi]\n") + (c.direction == kInput ? "indev=" : "outdev=") + c.saved +
             "\n");
    PluginAPPHost& host = Start();
    EXPECT_EQ(host.GetMIDIPortNumber(c.direction, c.saved), c.number);
    // A port found under other numbers keeps its saved name in the file; one that is not found, or
    // is ambiguous, is replaced by off.
    EXPECT_EQ(Value("midi", c.direction == kInput ? "indev" : "outdev"), c.stored);
    // Read after Start, as each case's host has MIDI objects of its own.
    FakeMidiPorts<MidiInputAdapter>* in = rig.midiIn;
    FakeMidiPorts<MidiOutputAdapter>* out = rig.midiOut;
    const int opened = c.direction == kInput ? in->openedPort : out->openedPort;
    const std::string virtualName = c.direction == kInput ? in->virtualName : out->virtualName;
    // The first two numbers are off and virtual, so 3 opens port 1 of the list. For these two and
    // for -1 no real port may be opened.
    EXPECT_EQ(opened, c.number >= 2 ? c.number - 2 : -1);
    if (c.number >= 2) {
      EXPECT_EQ(c.direction == kInput ? in->openedName : out->openedName,
                c.direction == kInput ? "RtMidi Input" : "RtMidi Output");
    }
    EXPECT_EQ(virtualName,
              c.number == 1 ? (c.direction == kInput ? "To Stompforge" : "From Stompforge") : "");
  }
}

// Without a MIDI object nothing can be said about which ports exist, so the saved names stay for a
// later start. That differs from a port missing from a list that was read, which is saved as off.
TEST_F(HostTest, withoutAMidiObjectTheSavedPortIsKept) {
  rig.midiInputFails = true;
  WriteIni("[midi]\nindev=Keys 20:0\noutdev=Synth 24:0\n");
  ::testing::internal::CaptureStderr();
  PluginAPPHost& host = Start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no sequencer"), std::string::npos);
  EXPECT_EQ(host.GetMidiInput(), nullptr);
  EXPECT_EQ(host.GetMidiOutput(), nullptr) << "no output without an input";
  EXPECT_EQ(Value("midi", "indev"), "Keys 20:0");
  EXPECT_EQ(Value("midi", "outdev"), "Synth 24:0");
  EXPECT_FALSE(host.SelectMIDIDevice(kInput, "Keys 20:0"));
}

// The two directions fail unevenly: no input means no output either, as above, but a missing
// output must leave the input open, with its callback and filter set.
TEST_F(HostTest, whenTheOutputCannotBeMadeTheInputStillListens) {
  rig.midiOutputFails = true;
  WriteIni("[midi]\nindev=Keys 20:0\noutdev=Synth 24:0\n");
  ::testing::internal::CaptureStderr();
  PluginAPPHost& host = Start();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.GetMidiOutput(), nullptr);
  ASSERT_NE(rig.midiIn, nullptr);
  EXPECT_NE(rig.midiIn->callback, nullptr);
  EXPECT_TRUE(rig.midiIn->filterSet);
  // RtMidi takes these flags as SysEx, timing and active sensing, and ignores all three unless
  // told otherwise; here only timing is held back.
  EXPECT_EQ(rig.midiIn->ignored, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(rig.midiIn->openedPort, 0);
  EXPECT_EQ(Value("midi", "outdev"), "Synth 24:0");
  // Sending with no output object is answered with false.
  EXPECT_FALSE(Plug().SendMidiMsg(IMidiMsg(0, 0x90, 60, 1)));
}

}  // namespace
}  // namespace plugin::test
