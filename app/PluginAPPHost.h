#pragma once
// The standalone program's audio and MIDI host. Exactly one exists (sInstance); it owns the
// plug-in for the whole run, keeps the audio and MIDI settings in "settings.ini" (in the
// user's configuration folder), finds the audio devices and MIDI ports, runs one duplex stream
// that feeds the plug-in 64-frame blocks, and queues incoming MIDI for the audio thread. In
// no-IO mode (or a screenshot run) it makes no audio or MIDI object and the program is silent.
//
// Threads: every member function runs on the main thread and throws nothing. The stream's
// callback runs on the audio device's thread, the MIDI input callback on the MIDI library's (on
// JACK, where the ports are the stream client's, on the audio thread before the stream callback).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/audio/AudioAdapter.h"
#include "app/HostAdapters.h"
#include "app/HostAppState.h"
#include "app/audio/HostAudioStream.h"
#include "app/midi/HostMidiInput.h"
#include "app/midi/MidiAdapter.h"
#include "app/ReportLimiter.h"
#include "framework/IOConfig.h"
#include "framework/Timer.h"
#include "windowing/system/winlayer_types.h"

namespace plugin {

class PluginAPP;

// The buffer sizes the page offers, in frames, where the audio system lets a stream choose.
inline constexpr std::array<const char*, 11> kBufferSizeOptions = {
    "32", "64", "96", "128", "192", "256", "512", "1024", "2048", "4096", "8192"};

class PluginAPPHost {
 public:
  using AppState = HostAppState;

  // One device offered to the page.
  struct AudioDeviceState {
    std::string name;                   // as stored and chosen: the audio system's own name
    uint32_t channels = 0;              // inputs in the input list, outputs in the output list
    std::vector<uint32_t> sampleRates;  // in the library's order
    std::string label;                  // as shown; empty: the name
  };

  // What the page's audio settings show.
  struct AudioSettingsState {
    // While a stream runs, what it runs with: the devices opened, the rate and buffer size the
    // devices gave. Otherwise what is stored.
    AppState settings;
    bool running = false;
    // Why the stream that ran stopped, until one runs again; empty otherwise. The devices then
    // are those it ran on, as the audio system may not list them while it is away.
    std::string stopped;
    // The audio system that plays ("JACK", "PipeWire", "PulseAudio", "PipeWire's PulseAudio
    // server", "ALSA"); empty without an audio object.
    std::string driver;
    std::vector<AudioDeviceState> inputs;
    std::vector<AudioDeviceState> outputs;
    // The audio system's one size when it sets it (JACK), else the offered sizes with the size
    // in force.
    std::vector<uint32_t> bufferSizes;
    uint32_t requiredInputChannels = 0;
    uint32_t requiredOutputChannels = 0;
    bool available = false;
    // The running stream's latency as the audio system reports it, with the host's own
    // buffering; 0 when it does not say.
    uint32_t latencyFrames = 0;
    // What the audio system lacks, in a sentence or two: no device found, or the system expected
    // first that did not answer. Empty when all is as expected.
    std::string note;
  };

  static std::unique_ptr<PluginAPPHost> sInstance;

  // Makes the host with the system's devices (or the given adapters), destroying a previous
  // one first; null, with a line on standard error, when the plug-in could not be made.
  static PluginAPPHost* Create();
  static PluginAPPHost* Create(HostAdapters adapters);

  // Fades the stream out, closes it and the MIDI ports; the plug-in goes last.
  ~PluginAPPHost();
  PluginAPPHost(const PluginAPPHost&) = delete;
  PluginAPPHost& operator=(const PluginAPPHost&) = delete;

  // Before Init: no audio or MIDI objects at all.
  void SetNoIO(bool noIO) { mNoIO = noIO; }
  // Before Init: the watch's interval while a stream plays (kWatchIntervalMs). A test makes it
  // long, so that only the looks an adapter's report brings are made.
  void SetWatchInterval(uint32_t intervalMs) { mWatchEveryMs = intervalMs; }
  void SetScreenshotPath(const std::string& path) { mScreenshotPath = path; }
  const std::string& GetScreenshotPath() const { return mScreenshotPath; }

  // Start-up: settings file, audio object, devices, MIDI ports, plug-in activation. False
  // when the settings folder cannot be made (no audio or MIDI then).
  bool Init();
  // Makes the settings folder, reads "settings.ini" when it exists and writes it back.
  bool InitState();
  // Writes every setting; why the file could not be written (WriteHostSettingsOrCause), or
  // empty when it was.
  std::string UpdateINI();
  // One line on standard error for a settings write that failed (a non-empty cause).
  void ReportUnsaved(const std::string& cause) const;
  // Replaces the audio object for the current driver type (none for unknown types).
  void TryToChangeAudioDriverType();
  // Lists the devices and the default input and output.
  void ProbeAudioIO();
  // Makes the MIDI input and output objects; false when either could not be made.
  bool InitMidi();
  // 0 "off", 1 the direction's virtual port, n + 2 the n-th port, -1 none.
  int GetMIDIPortNumber(ERoute direction, const char* name) const;
  // Opens the named port; false without that direction's MIDI object.
  bool SelectMIDIDevice(ERoute direction, const char* name);
  // (Re)starts the stream with the current settings and keeps what it runs with: a device
  // that stood in for a missing one, the rate and buffer size the devices gave (written to the
  // file when they changed). True in no-IO mode.
  bool TryToChangeAudio();
  bool InitAudio(unsigned inputId, unsigned outputId, unsigned sampleRate, unsigned bufferSize);
  // The listed device of that direction stored under this name; else the first one shown
  // under it (settings saved before devices had names of their own).
  std::optional<uint32_t> GetAudioDeviceID(const char* name, ERoute direction) const;
  // The name a listed device is stored under; empty for an unknown id.
  std::string GetAudioDeviceName(unsigned id) const;
  // The name a listed device is shown under; empty for an unknown id.
  std::string GetAudioDeviceLabel(unsigned id) const;

  // The audio adapter's error callback. Any thread. A lost stream is noted for the watch;
  // other errors go to standard error, a few at a time.
  void OnAudioError(AudioErrorCode type, const std::string& text);
  // The audio adapter's period callback, on its thread: the watch looks at once.
  void OnAudioPeriod(unsigned frames);
  // Main thread, from a timer while the host has audio: every kWatchIntervalMs while a stream
  // runs, turns a stream lost since the last look into the stopped state (one line on standard
  // error); every kRetryIntervalMs while stopped, tries to start the stream again, so that it
  // runs again by itself once the audio system is back. A program that found no device at its
  // start waits so for an audio server to answer, and then plays on it. Otherwise the timer
  // rests.
  void WatchStream();
  static constexpr uint32_t kWatchIntervalMs = 1000;
  static constexpr uint32_t kRetryIntervalMs = 3000;
  // After a period change is told, until the stream plays at it (its first cycle at the new
  // period comes a moment later), at most kPeriodLooks times.
  static constexpr uint32_t kPeriodLookIntervalMs = 20;
  static constexpr unsigned kPeriodLooks = 100;
  // Why the stream that ran stopped; empty while it runs or when none ran yet.
  const std::string& StopReason() const { return mStopReason; }
  // A stream started and was not found stopped since (a loss shows at the watch's next look).
  bool IsPlaying() const { return mStreamWanted && mStopReason.empty(); }

  // The editor inside the main window.
  void* OpenWindow(void* parent);
  void CloseWindow();

  // The main window's dialog procedure (defined with the program's main window).
  static LRESULT MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  AudioSettingsState GetAudioSettingsState();
  // Checks the request, restarts the stream and saves what it runs with; on false `error` says
  // why and the previous settings and stream are back. A running stream whose settings are
  // asked for again is left alone.
  bool ApplyAudioSettingsState(const AppState& requested, std::string& error);
  // Driver, device names (byte for byte), rate, buffer size and the four channels; not MIDI.
  static bool AudioSettingsInStateAreEqual(const AppState& a, const AppState& b);

  PluginAPP& GetPlug() const { return *mPlug; }
  const AppState& GetSettings() const { return mState; }
  const std::string& GetSettingsPath() const { return mSettingsPath; }
  AudioAdapter* GetAudio() const { return mAudio.get(); }
  MidiInputAdapter* GetMidiInput() const { return mMidiIn.get(); }
  MidiOutputAdapter* GetMidiOutput() const { return mMidiOut.get(); }
  const HostAudioStream& GetStream() const { return *mStream; }
  const std::vector<uint32_t>& GetInputDeviceIds() const { return mInputIds; }
  const std::vector<uint32_t>& GetOutputDeviceIds() const { return mOutputIds; }
  // The audio system's name as the page shows it; empty without an audio object.
  std::string GetDriverName() const;

 private:
  explicit PluginAPPHost(HostAdapters adapters);

  bool IsIOAllowed() const { return !mNoIO && mScreenshotPath.empty(); }
  const AudioDeviceInfo* ListedDevice(uint32_t id) const;
  uint32_t RequiredChannels(ERoute direction) const;
  // 64-bit: a first channel near 2^32 must not wrap into range.
  bool ChannelsFit(ERoute direction, uint32_t first, uint32_t deviceId) const;
  bool ChannelRangesFit(const AppState& state, uint32_t inputId, uint32_t outputId) const;
  bool RateShared(uint32_t rate, uint32_t inputId, uint32_t outputId) const;
  // The rate to open at when none was chosen or the devices do not share it: 0 when none.
  uint32_t FallbackRate(uint32_t inputId, uint32_t outputId) const;
  void DeriveLastChannels(AppState& state) const;
  // AudioSettingsState::note for the devices last listed.
  std::string AudioNote() const;
  // The devices last listed have no output, or no input for a plug-in that needs one.
  bool LacksDevices() const;
  // Device names that find a listed device by what it is shown as (settings saved under its
  // description) become the names it is stored under.
  void UseListedNames(AppState& state) const;
  std::vector<uint32_t> OfferedBufferSizes(std::optional<uint32_t> outputId) const;
  // TryToChangeAudio without writing the file.
  bool StartStream();
  void CloseStream();
  // A loss the adapter reported, or a stream it closed by itself, becomes the stopped state;
  // true when the stream is stopped so.
  bool NoteLoss();
  // A stream the audio system plays on at another period than it started with (a JACK server's
  // period changed): that period is what plays, and is shown and saved.
  void NotePeriod();
  // The watch's quiet attempt to start a stopped stream again.
  void RetryStream();
  void SetStopReason(const std::string& reason);
  // A first start that found no device at all: said once, and shown as the stopped state.
  void NoteNothingFound();
  // A first start whose open the system refused: said once, and shown as the stopped state.
  void NoteNotStarted();
  // While no stream ever ran for want of a device: once a server answers, the audio object is
  // made again (the default order then picks the server) and the stream started.
  void WatchForServer();
  // The watch's interval for the state the stream is in; none while there is nothing to watch.
  void ArrangeWatch();
  // Lists the devices the stream last started on in place of the probe's.
  void ShowPlayedDevices();
  MidiPortAdapter* MidiPort(ERoute direction) const;

  HostAdapters mAdapters;
  std::unique_ptr<PluginAPP> mPlug;
  std::unique_ptr<AudioAdapter> mAudio;
  std::unique_ptr<HostAudioStream> mStream;
  std::unique_ptr<HostMidiInput> mMidiInputSink;
  std::unique_ptr<MidiInputAdapter> mMidiIn;
  std::unique_ptr<MidiOutputAdapter> mMidiOut;
  AppState mState;
  // The rate in mState came from the file or a choice, rather than being the default.
  bool mSampleRateChosen = false;
  double mSampleRate = 44100.0;
  uint32_t mBufferFrames = 512;
  bool mNoIO = false;
  std::optional<uint32_t> mDefaultInput;
  std::optional<uint32_t> mDefaultOutput;
  std::string mSettingsPath;
  std::string mScreenshotPath;
  std::vector<AudioDeviceInfo> mDevices;  // as listed by the last probe
  std::vector<uint32_t> mInputIds;
  std::vector<uint32_t> mOutputIds;
  // The stream ran once: a loss is watched for and the stream started again.
  bool mStreamWanted = false;
  std::string mStopReason;
  std::string mOpenError;  // why the last open of the stream failed; empty when it did not
  // The devices the stream last started on, shown while it is stopped.
  std::vector<AudioDeviceInfo> mPlayedDevices;
  // Set by the error callback on any thread, taken by the main thread.
  std::mutex mLossMutex;
  std::string mLossText;
  std::atomic<bool> mLossReported{false};
  // Errors of the watch's own attempts to start again are expected while the system is away.
  std::atomic<bool> mQuietErrors{false};
  ReportLimiter mErrorLines;
  // The period the adapter told of last, until the stream plays at it; 0: none.
  std::atomic<unsigned> mPeriodTold{0};
  unsigned mPeriodLooksMade = 0;
  std::unique_ptr<Timer> mWatchTimer;
  uint32_t mWatchEveryMs = kWatchIntervalMs;
  uint32_t mWatchIntervalMs = 0;  // 0: resting
};

}  // namespace plugin
