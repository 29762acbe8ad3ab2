// The host's life: making the plug-in, start-up, the settings file, MIDI ports, shutting down.
// Devices and streams are in PluginAPPHostAudio.cpp, the page's settings in
// PluginAPPHostPage.cpp.

#include "app/PluginAPPHost.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "app/HostSettingsFile.h"
#include "app/MakePlug.h"
#include "app/midi/MidiPortNames.h"
#include "app/PluginAPP.h"
#include "base/AtomicWrite.h"
#include "framework/IEditorDelegate.h"
#include "framework/PlatformPaths.h"
#include "framework/UtilString.h"

namespace plugin {
namespace {

constexpr const char* kProductName = "Stompforge";
constexpr const char* kHostName = "standalone";
constexpr const char* kOff = "off";
constexpr const char* kVirtualInputName = "virtual input";
constexpr const char* kVirtualOutputName = "virtual output";
constexpr unsigned kMidiQueueLimit = 100;

const char* VirtualName(ERoute direction) {
  return direction == kInput ? kVirtualInputName : kVirtualOutputName;
}

}  // namespace

std::unique_ptr<PluginAPPHost> PluginAPPHost::sInstance;

PluginAPPHost* PluginAPPHost::Create() {
  return Create(SystemHostAdapters());
}

PluginAPPHost* PluginAPPHost::Create(HostAdapters adapters) {
  // The previous host goes first: its stream and ports must not meet the new one's.
  sInstance.reset();
  try {
    // The constructor is private, so std::make_unique could not reach it. If it throws, sInstance
    // has not been touched since the reset above and stays null, which is what the caller gets.
    sInstance.reset(new PluginAPPHost(std::move(adapters)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Stompforge: the plug-in could not be made: %s\n", e.what());
  } catch (...) {
    std::fputs("Stompforge: the plug-in could not be made\n", stderr);
  }
  return sInstance.get();
}

// The stream and the MIDI sink are both made from the plug-in, so it comes first. MakePlug
// receives this host while mStream, mAudio and the MIDI objects are still null, so a plug-in
// constructor must not use them.
PluginAPPHost::PluginAPPHost(HostAdapters adapters) : mAdapters(std::move(adapters)) {
  mPlug.reset(MakePlug(InstanceInfo{this}));
  mStream = std::make_unique<HostAudioStream>(*mPlug);
  mMidiInputSink = std::make_unique<HostMidiInput>(*mPlug);
}

PluginAPPHost::~PluginAPPHost() {
  {
    // An adapter's thread may wake the watch until the stream is closed.
    std::lock_guard<std::mutex> lock(mLossMutex);
    mWatchTimer.reset();
  }
  // The MIDI callback stays registered until cancelCallback below, so the sink learns of the exit
  // before anything is taken down.
  mMidiInputSink->SetExiting();
  if (mAudio) CloseStream();
  if (mMidiIn) mMidiIn->cancelCallback();
  if (mMidiOut) mMidiOut->closePort();
  // The plug-in drops its pointer before the output object is deleted; a later flush would
  // otherwise send through freed memory.
  mPlug->SetMidiOutput(nullptr);
  // The MIDI objects were made with mAudio.get(), and the stream was opened on that adapter, so
  // all of them go before mAudio. The plug-in, which the stream and the sink were built on, goes
  // last.
  mMidiOut.reset();
  mMidiIn.reset();
  mStream.reset();
  mAudio.reset();
  mPlug.reset();
}

// The settings are read first because the driver type and the port names come from them. A false
// return leaves the plug-in without activation. The stream is started separately, through
// TryToChangeAudio.
bool PluginAPPHost::Init() {
  mPlug->SetHost(kHostName, mPlug->GetPluginVersion(false));
  if (!InitState()) return false;
  TryToChangeAudioDriverType();
  ProbeAudioIO();
  if (mAudio) {
    // The timer is built outside the lock and moved in under it, because an adapter's thread may
    // reach for mWatchTimer at the same time.
    std::unique_ptr<Timer> watch = Timer::Create([this](Timer&) { WatchStream(); }, mWatchEveryMs);
    std::lock_guard<std::mutex> lock(mLossMutex);
    mWatchTimer = std::move(watch);
    mWatchIntervalMs = mWatchEveryMs;
  }
  InitMidi();
  // Copies: selecting may rewrite the settings.
  const std::string midiIn = mState.midiInputPort;
  const std::string midiOut = mState.midiOutputPort;
  SelectMIDIDevice(kInput, midiIn.c_str());
  SelectMIDIDevice(kOutput, midiOut.c_str());
  mPlug->OnParamReset(kReset);
  mPlug->OnActivate(true);
  return true;
}

bool PluginAPPHost::InitState() {
  UtilString folder;
  INIPath(folder, kProductName);
  const std::string folderPath = folder.Get();
  if (!EnsurePrivateFolder(folderPath)) {
    std::fprintf(stderr, "Stompforge settings: the folder %s could not be made\n",
                 folderPath.c_str());
    return false;
  }
  // A write of the settings killed mid-way leaves its temporary file beside them.
  RemoveAbandonedTemporaryFiles(folderPath);
  mSettingsPath = folderPath + "/" + kHostSettingsFileName;
  // Remembers whether the rate was in the file: a mere default gives way to a rate the devices
  // prefer when StartStream runs.
  mSampleRateChosen = ReadHostSettings(mSettingsPath, mState).sampleRateSaved;
  DeriveLastChannels(mState);
  // A failed write is reported but does not stop the start-up; the program then runs on the
  // settings in memory.
  ReportUnsaved(UpdateINI());
  return true;
}

std::string PluginAPPHost::UpdateINI() {
  if (mSettingsPath.empty()) return "the settings folder could not be made.";
  return WriteHostSettingsOrCause(mSettingsPath, mState);
}

void PluginAPPHost::ReportUnsaved(const std::string& cause) const {
  if (!cause.empty())
    std::fprintf(stderr, "Stompforge settings: %s: %s\n", mSettingsPath.c_str(), cause.c_str());
}

bool PluginAPPHost::InitMidi() {
  if (!IsIOAllowed()) return true;
  // This text is what gets printed when there is no factory function to give a better reason.
  std::string error = "no MIDI system";
  mMidiIn = mAdapters.makeMidiInput ? mAdapters.makeMidiInput(mAudio.get(), "RtMidi Input Client",
                                                              kMidiQueueLimit, &error)
                                    : nullptr;
  if (!mMidiIn) {
    std::fprintf(stderr, "Stompforge MIDI: no input: %s\n", error.c_str());
    // Returning here also skips the output, so without an input object the plug-in is given no
    // MIDI output.
    return false;
  }
  error = "no MIDI system";
  mMidiOut = mAdapters.makeMidiOutput
                 ? mAdapters.makeMidiOutput(mAudio.get(), "RtMidi Output Client", &error)
                 : nullptr;
  if (!mMidiOut) std::fprintf(stderr, "Stompforge MIDI: no output: %s\n", error.c_str());
  // The input works without an output.
  mMidiIn->setCallback(&HostMidiInput::MidiCallback, mMidiInputSink.get());
  // In RtMidi's argument order: system-exclusive messages come through, timing messages are
  // dropped, active sensing comes through.
  mMidiIn->ignoreTypes(false, true, false);
  mPlug->SetMidiOutput(mMidiOut.get());
  return mMidiOut != nullptr;
}

MidiPortAdapter* PluginAPPHost::MidiPort(ERoute direction) const {
  if (direction == kInput) return mMidiIn.get();
  return mMidiOut.get();
}

// "off" and the virtual name are settled before the port object is looked at, so they give 0 and 1
// even when there is none. A null name is treated as an empty one, which is not the same as "off".
int PluginAPPHost::GetMIDIPortNumber(ERoute direction, const char* name) const {
  const std::string wanted = name ? name : "";
  if (wanted == kOff) return 0;
  if (wanted == VirtualName(direction)) return 1;
  MidiPortAdapter* port = MidiPort(direction);
  if (!port) return -1;
  std::vector<std::string> names;
  const unsigned count = port->getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(port->getPortName(i));
  const int found = FindMidiPort(names, wanted);
  // Shifts past the two reserved numbers: the first port, index 0, becomes 2 and the third becomes
  // 4. SelectMIDIDevice takes the 2 off again.
  return found < 0 ? -1 : found + 2;
}

bool PluginAPPHost::SelectMIDIDevice(ERoute direction, const char* name) {
  MidiPortAdapter* port = MidiPort(direction);
  std::string& saved = direction == kInput ? mState.midiInputPort : mState.midiOutputPort;
  const std::string wanted = name ? name : "";
  // Without the object the name cannot be looked up: it stays for a run that has ports.
  if (!port) {
    saved = wanted.empty() ? kOff : wanted;
    return false;
  }
  int n = GetMIDIPortNumber(direction, wanted.c_str());
  // A port that is gone turns the setting to "off" and is written at once. A name that was found
  // just changes mState here, and the file is left to a later write.
  if (n < 0) {
    saved = kOff;
    ReportUnsaved(UpdateINI());
    n = 0;
  } else {
    saved = wanted;
  }
  // Whatever was open is closed before the new choice, and for "off" this close is the whole job.
  port->closePort();
  if (n == 0) return true;
  if (n == 1)
    return port->openVirtualPort(std::string(direction == kInput ? "To " : "From ") + kProductName);
  return port->openPort(static_cast<unsigned>(n - 2),
                        direction == kInput ? "RtMidi Input" : "RtMidi Output");
}

void* PluginAPPHost::OpenWindow(void* parent) {
  return mPlug->OpenWindow(parent);
}

void PluginAPPHost::CloseWindow() {
  mPlug->CloseWindow();
}

}  // namespace plugin
