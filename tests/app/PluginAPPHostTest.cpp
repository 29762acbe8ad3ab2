// The host's start-up against fake devices: "settings.ini" in a temporary configuration
// folder, device choice, no-IO mode and shutting down.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/AtomicWrite.h"
#include "tests/app/HostRig.h"
#include "tests/app/TestMakePlug.h"
#include "tests/support/EndedProcessName.h"
#include "tests/support/TestFolder.h"

namespace plugin::test {
namespace {

namespace fs = std::filesystem;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type, so a
// private folder compares equal to plain 0700. The struct starts zeroed, so a path that is not
// there does not give stack garbage.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(HostTest, firstStartMakesAPrivateFolderAndWritesTheDefaults) {
  PluginAPPHost& host = Start();
  EXPECT_TRUE(initResult);
  EXPECT_TRUE(audioResult);
  EXPECT_EQ(Mode(Folder()), 0700u);
  EXPECT_EQ(Mode(Folder().parent_path()), 0700u) << "the missing parent is private too";
  EXPECT_EQ(host.GetSettingsPath(), Ini().string());
  EXPECT_EQ(Value("audio", "driver"), "0");
  EXPECT_EQ(Value("audio", "indev"), "Fake Duplex") << "a first start saves the devices it opened";
  EXPECT_EQ(Value("audio", "outdev"), "Fake Duplex");
  EXPECT_EQ(Value("audio", "in1"), "1");
  EXPECT_EQ(Value("audio", "in2"), "1") << "one input: the last channel is the first";
  EXPECT_EQ(Value("audio", "out2"), "2");
  EXPECT_EQ(Value("audio", "buffer"), "512");
  EXPECT_EQ(Value("midi", "indev"), "off");
  EXPECT_EQ(Value("midi", "outdev"), "off");
  EXPECT_EQ(Value("midi", "inchan"), "0");
  // No saved rate: the output device's preferred one, saved.
  EXPECT_EQ(Value("audio", "sr"), "48000");
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 48000u);
}

// A write of the settings killed mid-way left its temporary file: the next start removes it,
// and nothing of a writer still running or of the user's.
TEST_F(HostTest, aStartRemovesTheTemporaryFileOfAKilledSettingsWriteOnly) {
  // The name is one a process that has since ended would have made, so the file has no living
  // owner.
  const fs::path killed = Folder() / testsupport::NameMadeByEndedProcess(".stompforge-tmp-");
  // Named by this very process, which is alive while Start() runs, so it stands for a writer still
  // at work.
  const fs::path running = Folder() / NewTemporaryFileName();
  // It shares the temporary files' prefix, so a clean-up that matched the prefix alone would
  // delete it.
  const fs::path users = Folder() / ".stompforge-tmp-notes";
  for (const fs::path& file : {killed, running, users}) testsupport::WriteFile(file, "partial");
  Start();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(users));
}

// The MIDI callback is called before the stream is pumped, so the note is already queued when the
// first block runs. 512 frames pumped at 64 a block give 512 / 64 = 8 blocks.
TEST_F(HostTest, theStreamFeedsThePlugInSixtyFourFrameBlocksAndItsMidi) {
  PluginAPPHost& host = Start();
  ASSERT_TRUE(audioResult);
  TestAppPlugin& plug = Plug();
  EXPECT_EQ(plug.GetBlockSize(), 64);
  EXPECT_EQ(plug.GetSampleRate(), 48000.0);
  EXPECT_EQ(rig.audio->lastOpen.output.nChannels, 2u);
  EXPECT_EQ(rig.audio->lastOpen.input.nChannels, 1u);
  // Checked with ASSERT because the test calls through this pointer itself, in place of the MIDI
  // library.
  ASSERT_NE(rig.midiIn->callback, nullptr);
  const unsigned char note[3] = {0x90, 60, 100};
  rig.midiIn->callback(0.0, note, 3, rig.midiIn->userData);
  ASSERT_TRUE(rig.audio->Pump(512));
  EXPECT_EQ(plug.blocks.load(), 8);
  ASSERT_EQ(plug.nEvents, 1);
  EXPECT_EQ(plug.events[0].msg.mData1, 60);
  EXPECT_TRUE(host.GetStream().HasSeenCallback());
}

TEST_F(HostTest, aMissingMidiSectionEndsAsOffAndIsWrittenBack) {
  // The saved 44100 differs from the 48000 a first start picks for the same device, so the rate
  // checks below can tell a kept value from a newly chosen one.
  WriteIni("[audio]\nindev=Fake Duplex\noutdev=Fake Duplex\nsr=44100\n");
  Start();
  EXPECT_EQ(Value("midi", "indev"), "off");
  EXPECT_EQ(Value("midi", "outdev"), "off");
  EXPECT_EQ(rig.midiIn->openedPort, -1);
  EXPECT_EQ(Value("audio", "sr"), "44100") << "a saved rate both devices list stays";
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 44100u);
}

// The file's reader strips one outer pair of quotes and the writer adds one where a plain value
// would lose something. The name "quoted" followed by a space, with its own quotes, is therefore
// written inside a second pair, and only that pair goes when it is read back.
TEST_F(HostTest, namesRoundTripByteForByte) {
  const std::string longName(300, 'n');
  // Device ids count from 1 in list order, so these are 1, 2 and 3. The first is known to the
  // settings as " word", leading space included, and the 300 characters would be cut by a reader
  // with a 256-byte buffer.
  rig.devices = {{"Card: word", 2, 2, {44100, 48000}, 48000},
                 {longName, 2, 2, {44100, 48000}, 48000},
                 {"\"quoted\" ", 2, 2, {44100, 48000}, 48000}};
  WriteIni("[audio]\nindev=\" word\"\noutdev=" + longName + "\n");
  {
    // The reference is confined to this block because the host behind it is destroyed by the reset
    // further down.
    PluginAPPHost& host = Start();
    ASSERT_TRUE(audioResult);
    EXPECT_EQ(host.GetSettings().audioInputDevice, " word");
    EXPECT_EQ(host.GetSettings().audioOutputDevice, longName);
    EXPECT_EQ(rig.audio->lastOpen.input.deviceId, 1u);
    EXPECT_EQ(rig.audio->lastOpen.output.deviceId, 2u);
    // A changed copy of the settings in force: only the output device differs, so the input name
    // must survive the rewrite untouched.
    PluginAPPHost::AppState request = host.GetSettings();
    request.audioOutputDevice = "\"quoted\" ";
    std::string error;
    ASSERT_TRUE(host.ApplyAudioSettingsState(request, error)) << error;
  }
  EXPECT_NE(IniText().find("indev=\" word\"\n"), std::string::npos) << IniText();
  EXPECT_NE(IniText().find("outdev=\"\"quoted\" \"\n"), std::string::npos) << IniText();
  // Dropping the instance makes the next Start() build a new host, which has only the file to
  // learn the names from.
  PluginAPPHost::sInstance.reset();
  PluginAPPHost& again = Start();
  EXPECT_EQ(again.GetSettings().audioInputDevice, " word");
  EXPECT_EQ(again.GetSettings().audioOutputDevice, "\"quoted\" ");
  EXPECT_EQ(rig.audio->lastOpen.output.deviceId, 3u);
}

// An unknown driver number does not fail Init, only the audio. The 7 is written back unchanged
// instead of being replaced by a default, while the state shows an empty driver name.
TEST_F(HostTest, anUnknownDriverLeavesNoAudioAndStaysInTheFile) {
  WriteIni("[audio]\ndriver=7\n");
  PluginAPPHost& host = Start();
  EXPECT_TRUE(initResult);
  EXPECT_FALSE(audioResult);
  EXPECT_EQ(host.GetAudio(), nullptr);
  EXPECT_EQ(Value("audio", "driver"), "7");
  EXPECT_EQ(host.GetAudioSettingsState().driver, "");
}

// Replacing the file by renaming a new one over it would turn the link into a regular file, so the
// save has to reach the link's target.
TEST_F(HostTest, aLinkedSettingsFileStaysALink) {
  const std::string target = home.Write("dotfiles/stompforge.ini", "[audio]\nbuffer=256\n");
  // The folder is normally made by the start itself; here it must exist earlier to hold the link.
  fs::create_directories(Folder());
  fs::create_symlink(target, Ini());
  PluginAPPHost& host = Start();
  EXPECT_EQ(host.GetSettings().bufferSize, 256u);
  EXPECT_TRUE(fs::is_symlink(Ini()));
  // The target began without an outdev line, so finding one proves that the write went through the
  // link.
  EXPECT_NE(testsupport::ReadFile(target).find("outdev=Fake Duplex"), std::string::npos);
}

// One bad line of the [audio] section: the key is looked for in the error output as "audio/" plus
// its name, and check looks at the value the host ended up with.
struct NumberCase {
  const char* line;
  const char* key;
  std::function<void(const PluginAPPHost&)> check;
};

TEST_F(HostTest, numbersThatAreNoUnsigned32BitValueKeepTheirDefaultAndAreReported) {
  // One case for each way to fail: no digits, a sign, a number above 4294967295, and digits
  // followed by other text. "1x" must not be read as 1 without a report, which is why the message
  // is checked as well as the value.
  const std::vector<NumberCase> cases = {
      {"buffer=abc", "buffer", [](auto& h) { EXPECT_EQ(h.GetSettings().bufferSize, 512u); }},
      {"buffer=-3", "buffer", [](auto& h) { EXPECT_EQ(h.GetSettings().bufferSize, 512u); }},
      {"sr=99999999999", "sr", [](auto& h) { EXPECT_EQ(h.GetSettings().sampleRate, 48000u); }},
      {"in1=1x", "in1", [](auto& h) { EXPECT_EQ(h.GetSettings().firstInputChannel, 1u); }},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.line);
    // The host of the previous case has to go before the file is rewritten, or its settings would
    // stay in force.
    PluginAPPHost::sInstance.reset();
    WriteIni(std::string("[audio]\n") + c.line + "\n");
    ::testing::internal::CaptureStderr();
    PluginAPPHost& host = Start();
    // This also ends the capture, so messages from later checks reach the console again.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(std::string("audio/") + c.key), std::string::npos) << err;
    c.check(host);
    EXPECT_TRUE(audioResult);
  }
}

TEST_F(HostTest, aFirstChannelNearTheTopOfTheRangeOpensNoStream) {
  // 4294967295 is the largest unsigned 32-bit value, so it is a valid number and is kept, unlike
  // those in the test above. It fails only as a channel, before the adapter is asked to open
  // anything.
  WriteIni("[audio]\nout1=4294967295\n");
  PluginAPPHost& host = Start();
  EXPECT_FALSE(audioResult);
  EXPECT_EQ(rig.audio->opens, 0) << "out1 + 1 wraps to 0 in 32 bits";
  EXPECT_EQ(host.GetSettings().firstOutputChannel, 4294967295u);
  EXPECT_EQ(Value("audio", "out1"), "4294967295");
}

TEST_F(HostTest, aSettingsFolderThatCannotBeMadeLeavesTheProgramSilent) {
  // Under a regular file the folder cannot be made, for root as well.
  const std::string file = home.Write("plain", "x");
  ::setenv("XDG_CONFIG_HOME", file.c_str(), 1);
  PluginAPPHost& host = Start();
  EXPECT_FALSE(initResult);
  EXPECT_FALSE(audioResult);
  EXPECT_EQ(host.GetAudio(), nullptr);
  EXPECT_EQ(host.GetMidiInput(), nullptr);
  // Init gives up before a device object is built, so the failure costs no driver or port access.
  EXPECT_EQ(rig.objectsMade, 0);
}

TEST_F(HostTest, aSettingsFileThatCannotBeWrittenIsReportedAtStartUp) {
  // The surrounding folder is fine, so Init succeeds and audio plays: failing to save is reported
  // but does not stop the start.
  fs::create_directories(Ini());  // a folder where the file should be
  ::testing::internal::CaptureStderr();
  Start();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(initResult);
  EXPECT_TRUE(audioResult);
  EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
}

// The ids are those the stream must be opened with and are compared only when plays is true; the
// 0s of a silent case are fillers. The saved names are compared in every case.
struct DeviceCase {
  const char* name;
  std::vector<FakeDevice> devices;
  bool markDefaults;
  bool plays;
  unsigned inputId;
  unsigned outputId;
  const char* savedInput;
  const char* savedOutput;
};

// The settings name the devices that play: what is saved is what the page shows.
TEST_F(HostTest, aSavedDeviceThatIsGoneGivesWayToTheDefaultWhoseNameIsSavedOnceItPlays) {
  // All cases start from a file naming "Saved" for both directions. In "gone, asked default" no
  // device is marked as default: A has no inputs, so B (id 2) is the input, while A (id 1) is the
  // output although B could play too.
  const std::vector<DeviceCase> cases = {
      {"present",
       {{"Other", 2, 2, {48000}, 48000}, {"Saved", 2, 2, {48000}, 48000}},
       true,
       true,
       2,
       2,
       "Saved",
       "Saved"},
      {"gone, marked default", {{"Other", 2, 2, {48000}, 48000}}, true, true, 1, 1, "Other", "Other"},
      {"gone, asked default",
       {{"A", 0, 2, {48000}, 48000}, {"B", 2, 2, {48000}, 48000}},
       false,
       true,
       2,
       1,
       "B",
       "A"},
      {"gone, no input at all: nothing plays, nothing is replaced",
       {{"Out", 0, 2, {48000}, 48000}},
       true,
       false,
       0,
       0,
       "Saved",
       "Saved"},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    PluginAPPHost::sInstance.reset();
    rig.devices = c.devices;
    rig.markDefaults = c.markDefaults;
    WriteIni("[audio]\nindev=Saved\noutdev=Saved\nsr=48000\n");
    PluginAPPHost& host = Start();
    EXPECT_EQ(audioResult, c.plays);
    EXPECT_EQ(host.GetStream().IsOpen(), c.plays);
    if (c.plays) {
      EXPECT_EQ(rig.audio->lastOpen.input.deviceId, c.inputId);
      EXPECT_EQ(rig.audio->lastOpen.output.deviceId, c.outputId);
    }
    // In the silent case the old name stays, so the device can be found again when it comes back.
    EXPECT_EQ(Value("audio", "indev"), c.savedInput);
    EXPECT_EQ(Value("audio", "outdev"), c.savedOutput);
    EXPECT_EQ(host.GetAudioSettingsState().settings.audioInputDevice, c.savedInput);
  }
}

// A device may refuse the rate or buffer size asked for: the plug-in runs at what it gave, and
// that is saved and shown.
TEST_F(HostTest, aStartKeepsTheRateAndBufferSizeTheDeviceGave) {
  rig.devices = {{"Card", 2, 2, {44100, 48000}, 48000}};
  WriteIni("[audio]\nindev=Card\noutdev=Card\nsr=44100\nbuffer=128\n");
  // Start() is not used here: the fake audio object is reached only after Init, and what it grants
  // must be set before TryToChangeAudio opens the stream.
  PluginAPPHost* host = PluginAPPHost::Create(rig.Adapters());
  ASSERT_TRUE(host->Init());
  rig.audio->grantRate = 48000;
  rig.audio->grantFrames = 144;
  ASSERT_TRUE(host->TryToChangeAudio());
  // The request still carries the saved 44100; only the answer, 48000 and 144 frames, is passed to
  // the plug-in and the file.
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 44100u);
  EXPECT_EQ(Plug().GetSampleRate(), 48000.0);
  EXPECT_EQ(Value("audio", "sr"), "48000");
  EXPECT_EQ(Value("audio", "buffer"), "144");
  const PluginAPPHost::AudioSettingsState state = host->GetAudioSettingsState();
  EXPECT_TRUE(state.running);
  EXPECT_EQ(state.settings.sampleRate, 48000u);
  EXPECT_EQ(state.settings.bufferSize, 144u);
  // 144 is not one of the standard sizes, so it is inserted in ascending order between 128 and
  // 192.
  EXPECT_EQ(state.bufferSizes,
            (std::vector<uint32_t>{32, 64, 96, 128, 144, 192, 256, 512, 1024, 2048, 4096, 8192}))
      << "the size in force is among the choices";
}

TEST_F(HostTest, aRateTheDevicesDoNotShareOpensAtTheOutputsPreferredRate) {
  // The saved 48000 is on neither list. Both devices share 44100 and 96000, and their preferences
  // differ, so opening at 96000 shows that the output's preference decides.
  rig.devices = {{"In", 2, 0, {44100, 96000}, 44100}, {"Out", 0, 2, {96000, 44100}, 96000}};
  WriteIni("[audio]\nindev=In\noutdev=Out\nsr=48000\n");
  Start();
  EXPECT_EQ(rig.audio->lastOpen.sampleRate, 96000u);
  EXPECT_EQ(Value("audio", "sr"), "96000");
}

TEST_F(HostTest, noIOModeCreatesNothingAndStillKeepsTheFile) {
  WriteIni("[audio]\nbuffer=256\n[midi]\nindev=Keys 20:0\noutdev=virtual output\n");
  // The argument turns on no-IO mode, in which TryToChangeAudio counts as a success although no
  // stream is opened.
  PluginAPPHost& host = Start(true);
  EXPECT_TRUE(initResult);
  EXPECT_TRUE(audioResult);
  EXPECT_EQ(rig.objectsMade, 0);
  EXPECT_EQ(Value("audio", "buffer"), "256");
  EXPECT_EQ(Value("audio", "outdev"), "") << "no device played: none is named";
  EXPECT_EQ(Value("midi", "indev"), "Keys 20:0") << "no MIDI object: the saved port stays";
  EXPECT_EQ(Value("midi", "outdev"), "virtual output");
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_FALSE(state.available);
  EXPECT_EQ(state.driver, "");
  EXPECT_TRUE(state.inputs.empty());
  EXPECT_TRUE(state.outputs.empty());
  EXPECT_EQ(state.bufferSizes,
            (std::vector<uint32_t>{32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192}));
  EXPECT_EQ(state.requiredInputChannels, 1u);
  EXPECT_EQ(state.requiredOutputChannels, 2u);
  std::string error;
  // Even the host's own unchanged settings are refused, because there is no audio to apply them
  // to.
  EXPECT_FALSE(host.ApplyAudioSettingsState(state.settings, error));
  EXPECT_EQ(error, "Standalone audio is not available.");
}

TEST_F(HostTest, aScreenshotRunIsSilentLikeNoIO) {
  PluginAPPHost* host = PluginAPPHost::Create(rig.Adapters());
  // The path is set before Init, so neither Init nor TryToChangeAudio creates a device object.
  host->SetScreenshotPath("/tmp/shot.png");
  EXPECT_TRUE(host->Init());
  EXPECT_TRUE(host->TryToChangeAudio());
  EXPECT_EQ(rig.objectsMade, 0);
  EXPECT_FALSE(host->GetAudioSettingsState().available);
}

TEST_F(HostTest, theSnapshotListsDevicesWithTheirShownNamesChannelsAndRates) {
  // The name has two colons, and only the text up to the first is removed. The input and output
  // counts differ, 4 and 6, so a mix-up of directions would show; "Mic" has no outputs and must be
  // missing from the output list.
  rig.devices = {{"hw:Card: Main", 4, 6, {44100, 48000, 96000}, 48000},
                 {"Mic", 1, 0, {48000}, 48000}};
  PluginAPPHost& host = Start();
  const PluginAPPHost::AudioSettingsState state = host.GetAudioSettingsState();
  EXPECT_TRUE(state.available);
  EXPECT_EQ(state.driver, "Fake");
  ASSERT_EQ(state.inputs.size(), 2u);
  EXPECT_EQ(state.inputs[0].name, "Card: Main") << "the text after the first colon";
  EXPECT_EQ(state.inputs[0].channels, 4u);
  EXPECT_EQ(state.inputs[0].sampleRates, (std::vector<uint32_t>{44100, 48000, 96000}));
  EXPECT_EQ(state.inputs[1].name, "Mic");
  ASSERT_EQ(state.outputs.size(), 1u);
  EXPECT_EQ(state.outputs[0].channels, 6u);
  EXPECT_EQ(state.settings.bufferSize, 512u);
}

TEST_F(HostTest, aPlugInWithoutInputsOpensAnOutputOnlyStream) {
  // The channel layout is shared by later tests, so it is put back at the end. The checks between
  // are EXPECTs, which do not leave the test, so a failed one still reaches that line.
  SetTestPlugChannels("0-2");
  Start();
  EXPECT_TRUE(audioResult);
  EXPECT_FALSE(rig.audio->lastOpen.hasInput);
  EXPECT_EQ(Value("audio", "in2"), "1");
  SetTestPlugChannels("1-2");
}

// Destruction order, seen from the MIDI output's deletion: the stream has faded out and
// closed, the input no longer calls back, the plug-in no longer sends to the port.
TEST_F(HostTest, destroyingTheHostStopsTheStreamAndDetachesMidiBeforeThePortGoes) {
  WriteIni("[midi]\noutdev=Synth 24:0\n");
  Start();
  ASSERT_EQ(rig.midiOut->openedPort, 0);
  ASSERT_TRUE(rig.audio->isStreamRunning());
  // The hook below uses this reference during the host's destruction, so it relies on the plug-in
  // still existing when the MIDI output is deleted.
  TestAppPlugin& plug = Plug();
  const IMidiMsg note(0, 0x90, 60, 100);
  // Sending works at this point, which gives meaning to the same call failing inside the hook.
  EXPECT_TRUE(plug.SendMidiMsg(note));
  EXPECT_EQ(rig.midiOut->sent.size(), 1u);

  // Each flag starts at the opposite of what is expected, so a hook that does not run fails the
  // test.
  bool sentWhileGoing = true, streamOpen = true, inputCancelled = false, portClosed = false;
  FakeMidiOutputPorts* out = rig.midiOut;
  // The hook captures the locals by reference; that holds because it runs inside the reset()
  // below, while they are still in scope.
  rig.midiOut->onDestroy = [&] {
    sentWhileGoing = plug.SendMidiMsg(note);
    streamOpen = rig.audio->isStreamOpen();
    inputCancelled = rig.midiIn->cancels > 0;
    portClosed = out->openedPort < 0;
  };
  // The stream is pumped by the test, so the fade-out wait runs out: this is the bounded road.
  PluginAPPHost::sInstance.reset();
  EXPECT_FALSE(sentWhileGoing);
  EXPECT_FALSE(streamOpen);
  EXPECT_TRUE(inputCancelled);
  EXPECT_TRUE(portClosed);
}

}  // namespace
}  // namespace plugin::test
