/*
 * Runs the real host inside a test and keeps hold of the fakes it creates. Start passes the rig's
 * factories to the host, which calls them when it needs an audio or MIDI object. The factories
 * read the rig's fields at that moment, so a test sets them before Start, or before the host makes
 * the next object. The raw pointers left in the rig then let the test inspect or steer what the
 * host owns.
 */
#pragma once
// A host test's surroundings: a temporary home (XDG_CONFIG_HOME inside it), fake audio
// devices and MIDI port tables handed to the host through its adapter seam, and helpers to
// read and write its "settings.ini".

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/HostAdapters.h"
#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/app/FakeMidiPorts.h"
#include "tests/app/TestAppPlugin.h"
#include "tests/support/TestFolder.h"
#include "windowing/system/winlayer_ini.h"

namespace plugin::test {

// The factories capture the rig's address, so it must stay in place and outlive the host that
// holds them.
struct HostRig {
  std::vector<FakeDevice> devices = {{"Fake Duplex", 2, 2, {44100, 48000}, 48000}};
  bool markDefaults = true;
  bool failOpens = false;  // the adapters made refuse every open
  std::vector<std::string> midiInputs = {"Keys 20:0"};
  std::vector<std::string> midiOutputs = {"Synth 24:0"};
  bool midiInputFails = false;
  bool midiOutputFails = false;
  // What the host's look for an audio server finds.
  bool serverAnswers = false;
  int serverLooks = 0;

  // Made by the host, owned by it: valid while it lives.
  FakeAudioAdapter* audio = nullptr;
  // Each points to the newest object made. A refused make leaves the pointer as it was.
  FakeMidiInputPorts* midiIn = nullptr;
  FakeMidiOutputPorts* midiOut = nullptr;
  // Counts calls of the three factories, including MIDI ones that were refused.
  int objectsMade = 0;

  HostAdapters Adapters() {
    HostAdapters adapters;
    adapters.makeAudio = [this](AudioApi, AudioErrorCallback onError) {
      ++objectsMade;
      auto made = std::make_unique<FakeAudioAdapter>(devices, std::move(onError));
      made->markDefaults = markDefaults;
      // The flags are copied when the adapter is made. Changing the rig later affects only the
      // next adapter; one that already exists is changed through the audio pointer.
      made->failOpen = failOpens;
      audio = made.get();
      return std::unique_ptr<AudioAdapter>(std::move(made));
    };
    adapters.makeMidiInput = [this](AudioAdapter*, const std::string&, unsigned,
                                    std::string* error) {
      ++objectsMade;
      if (midiInputFails) {
        if (error) *error = "no sequencer";
        // The empty pointer is spelled with the interface type because a lambda with no declared
        // return type needs the same type from each return.
        return std::unique_ptr<MidiInputAdapter>();
      }
      auto made = std::make_unique<FakeMidiInputPorts>(midiInputs);
      midiIn = made.get();
      return std::unique_ptr<MidiInputAdapter>(std::move(made));
    };
    adapters.makeMidiOutput = [this](AudioAdapter*, const std::string&, std::string* error) {
      ++objectsMade;
      if (midiOutputFails) {
        if (error) *error = "no sequencer";
        return std::unique_ptr<MidiOutputAdapter>();
      }
      auto made = std::make_unique<FakeMidiOutputPorts>(midiOutputs);
      midiOut = made.get();
      return std::unique_ptr<MidiOutputAdapter>(std::move(made));
    };
    adapters.audioServerAnswers = [this] {
      ++serverLooks;
      return serverAnswers;
    };
    return adapters;
  }
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() { testsupport::UseHome(home.path()); }
  // The host goes first, while the rig and the temporary folder, both members, still exist for its
  // shutdown to use.
  ~HostTest() override { PluginAPPHost::sInstance.reset(); }

  // Create, Init and TryToChangeAudio, as the program starts.
  PluginAPPHost& Start(bool noIO = false) {
    PluginAPPHost* host = PluginAPPHost::Create(rig.Adapters());
    EXPECT_NE(host, nullptr);
    // Set before Init, so that it already holds when Init runs.
    host->SetNoIO(noIO);
    // Both results are stored, not asserted, so a test can also expect a failed start.
    initResult = host->Init();
    audioResult = host->TryToChangeAudio();
    return *host;
  }
  // Valid only after Start, and only because the plugin built into these tests is a TestAppPlugin.
  TestAppPlugin& Plug() { return static_cast<TestAppPlugin&>(PluginAPPHost::sInstance->GetPlug()); }

  std::filesystem::path Folder() const { return home.path() / ".config/Stompforge"; }
  std::filesystem::path Ini() const { return Folder() / "settings.ini"; }
  std::string IniText() const { return testsupport::ReadFile(Ini()); }
  void WriteIni(const std::string& text) const { testsupport::WriteFile(Ini(), text); }
  // Reads the file afresh on each call. A key that is absent gives "<missing>", and values are
  // limited to 2047 characters by the buffer.
  std::string Value(const char* section, const char* key) const {
    char buffer[2048];
    GetPrivateProfileString(section, key, "<missing>", buffer, sizeof buffer, Ini().c_str());
    return buffer;
  }

  testsupport::TempFolder home;
  HostRig rig;
  bool initResult = false;
  bool audioResult = false;
};

}  // namespace plugin::test
