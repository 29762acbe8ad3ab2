// The host's audio devices and its one stream.

#include <algorithm>
#include <cstdio>

#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"

namespace plugin {
namespace {

// The audio system's client of this program; on JACK it lists as a device of its own.
constexpr const char* kClientName = "Stompforge";
constexpr int kBlockFrames = 64;

// The text after the first colon, or the whole name.
std::string ShownName(const std::string& libraryName) {
  // Later colons stay in the text: "A:B:C" gives "B:C".
  const auto colon = libraryName.find(':');
  return colon == std::string::npos ? libraryName : libraryName.substr(colon + 1);
}

// A device whose audio system has no names of its own is stored under the name it is shown as.
std::string StoredName(const AudioDeviceInfo& info) {
  return info.systemName.empty() ? ShownName(info.name) : info.systemName;
}

// With a system name, the library's name is shown whole, colon included. Without one, the shown
// and the stored name are the same.
std::string Label(const AudioDeviceInfo& info) {
  return info.systemName.empty() ? ShownName(info.name) : info.name;
}

// Also used for device ids in ProbeAudioIO, which are held in the same kind of vector.
bool Lists(const std::vector<unsigned>& rates, uint32_t rate) {
  return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

}  // namespace

void PluginAPPHost::CloseStream() {
  mStream->Close();
  // A closed stream tells no period: one told before is no more to be looked for.
  mPeriodTold.store(0, std::memory_order_release);
  mPeriodLooksMade = 0;
}

void PluginAPPHost::TryToChangeAudioDriverType() {
  if (mAudio) {
    // The stream runs on the adapter, so it is closed before the adapter is destroyed.
    CloseStream();
    mAudio.reset();
  }
  mDevices.clear();
  if (!IsIOAllowed()) return;
  // Leaves mAudio null, after which ProbeAudioIO lists nothing and StartStream returns false.
  if (mState.driverType != 0 || !mAdapters.makeAudio) return;
  mAudio = mAdapters.makeAudio(
      AudioApi::Default,
      [this](AudioErrorCode code, const std::string& text) { OnAudioError(code, text); });
  if (mAudio) mAudio->setPeriodCallback([this](unsigned frames) { OnAudioPeriod(frames); });
}

std::string PluginAPPHost::GetDriverName() const {
  return mAudio ? mAudio->getApiDisplayName() : std::string();
}

// Rebuilds the device lists from nothing, so ids and ListedDevice pointers from an earlier probe
// must not be kept. A device with both inputs and outputs lands in both id lists.
void PluginAPPHost::ProbeAudioIO() {
  mInputIds.clear();
  mOutputIds.clear();
  mDevices.clear();
  mDefaultInput.reset();
  mDefaultOutput.reset();
  if (!mAudio) return;
  // Our own client is only there while our stream runs, and is no device to choose.
  const bool ownClientListed = GetDriverName() == "JACK" && mStream->IsOpen();
  for (unsigned id : mAudio->getDeviceIds()) {
    AudioDeviceInfo info = mAudio->getDeviceInfo(id);
    // Id 0 is not taken as a device; InitAudio passes it as the input id when the plug-in has no
    // inputs.
    if (info.id == 0) continue;
    if (ownClientListed && info.name == kClientName) continue;
    if (info.inputChannels > 0) {
      mInputIds.push_back(id);
      // The first device flagged as default wins, should several carry the flag.
      if (info.isDefaultInput && !mDefaultInput) mDefaultInput = id;
    }
    if (info.outputChannels > 0) {
      mOutputIds.push_back(id);
      if (info.isDefaultOutput && !mDefaultOutput) mDefaultOutput = id;
    }
    // Comes last because the move empties info. A device without channels is kept here too, so
    // mDevices can hold entries while both id lists are empty.
    mDevices.push_back(std::move(info));
  }
  // Used when no device carried the default flag. With ids 3 and 5, a library default of 5 gives
  // 5, while a default of 9, which is not listed, gives 3.
  auto ask = [](std::vector<uint32_t>& ids, unsigned libraryDefault) -> std::optional<uint32_t> {
    if (ids.empty()) return std::nullopt;
    return Lists(ids, libraryDefault) ? libraryDefault : ids.front();
  };
  if (!mDefaultInput && !mInputIds.empty())
    mDefaultInput = ask(mInputIds, mAudio->getDefaultInputDevice());
  if (!mDefaultOutput && !mOutputIds.empty())
    mDefaultOutput = ask(mOutputIds, mAudio->getDefaultOutputDevice());
}

const AudioDeviceInfo* PluginAPPHost::ListedDevice(uint32_t id) const {
  for (const AudioDeviceInfo& info : mDevices)
    if (info.id == id) return &info;
  return nullptr;
}

std::optional<uint32_t> PluginAPPHost::GetAudioDeviceID(const char* name, ERoute direction) const {
  if (!name) return std::nullopt;
  const std::vector<uint32_t>& ids = direction == kInput ? mInputIds : mOutputIds;
  // Two full passes: the stored names of all devices are tried before any label. A stored name
  // that matches the last device therefore beats a label that matches the first. Among equal names
  // the first in the list wins.
  for (const auto& nameOf : {&StoredName, &Label}) {
    for (uint32_t id : ids)
      if (const AudioDeviceInfo* info = ListedDevice(id); info && nameOf(*info) == name) return id;
  }
  return std::nullopt;
}

std::string PluginAPPHost::GetAudioDeviceName(unsigned id) const {
  const AudioDeviceInfo* info = ListedDevice(id);
  return info ? StoredName(*info) : std::string();
}

std::string PluginAPPHost::GetAudioDeviceLabel(unsigned id) const {
  const AudioDeviceInfo* info = ListedDevice(id);
  return info ? Label(*info) : std::string();
}

// A missing input counts just when the plug-in has input channels; a missing output always does.
bool PluginAPPHost::LacksDevices() const {
  return mOutputIds.empty() || (mInputIds.empty() && RequiredChannels(kInput) > 0);
}

std::string PluginAPPHost::AudioNote() const {
  const std::string fallback = mAudio ? mAudio->getFallbackText() : std::string();
  if (!LacksDevices()) return fallback;
  std::string note = mDevices.empty()      ? "No audio device was found on " + GetDriverName() + "."
                     : mOutputIds.empty() ? "No output device was found on " + GetDriverName() +
                                                ": nothing plays without one."
                                          : "No input device was found on " + GetDriverName() +
                                                ": nothing plays without one.";
  return fallback.empty() ? note : note + " " + fallback;
}

uint32_t PluginAPPHost::RequiredChannels(ERoute direction) const {
  // A negative count is raised to 0 before the cast, since -1 would become 4294967295 channels.
  return static_cast<uint32_t>(std::max(0, mPlug->MaxNChannels(direction)));
}

// Channel numbers start at 1, so a first channel of 0 does not fit. A plug-in without channels in
// this direction fits whatever the device is, even an unlisted one.
bool PluginAPPHost::ChannelsFit(ERoute direction, uint32_t first, uint32_t deviceId) const {
  const uint64_t count = RequiredChannels(direction);
  if (count == 0) return true;
  const AudioDeviceInfo* info = ListedDevice(deviceId);
  if (!info || first == 0) return false;
  const uint64_t channels = direction == kInput ? info->inputChannels : info->outputChannels;
  // Two channels from channel 3 on end at 3 + 2 - 1 = 4, so the device needs at least four.
  return uint64_t{first} + count - 1 <= channels;
}

bool PluginAPPHost::ChannelRangesFit(const AppState& state, uint32_t inputId,
                                     uint32_t outputId) const {
  return ChannelsFit(kInput, state.firstInputChannel, inputId) &&
         ChannelsFit(kOutput, state.firstOutputChannel, outputId);
}

bool PluginAPPHost::RateShared(uint32_t rate, uint32_t inputId, uint32_t outputId) const {
  const AudioDeviceInfo* in = ListedDevice(inputId);
  const AudioDeviceInfo* out = ListedDevice(outputId);
  // False as well when either device is not listed.
  return in && out && Lists(in->sampleRates, rate) && Lists(out->sampleRates, rate);
}

// The output device leads: its preferred rate if both devices list it, else the first of its rates
// that the input shares. With an output preferring 48000 and listing 44100, 48000 and 96000, and
// an input listing 44100 and 96000, the result is 44100.
uint32_t PluginAPPHost::FallbackRate(uint32_t inputId, uint32_t outputId) const {
  const AudioDeviceInfo* out = ListedDevice(outputId);
  if (!out) return 0;
  if (RateShared(out->preferredSampleRate, inputId, outputId)) return out->preferredSampleRate;
  for (unsigned rate : out->sampleRates)
    if (RateShared(rate, inputId, outputId)) return rate;
  return 0;
}

void PluginAPPHost::DeriveLastChannels(AppState& state) const {
  // First channel 3 with two channels gives 4. With no channels the last equals the first, and a
  // sum beyond 32 bits stops at UINT32_MAX instead of wrapping to a small number.
  auto last = [](uint32_t first, uint32_t count) {
    if (count == 0) return first;
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{first} + count - 1, UINT32_MAX));
  };
  state.lastInputChannel = last(state.firstInputChannel, RequiredChannels(kInput));
  state.lastOutputChannel = last(state.firstOutputChannel, RequiredChannels(kOutput));
}

bool PluginAPPHost::TryToChangeAudio() {
  if (!IsIOAllowed()) return true;
  if (!mAudio) return false;
  // Kept for the comparison below. StartStream may change the rate before the open fails, so the
  // file can be rewritten after a failed start too.
  const AppState before = mState;
  const bool started = StartStream();
  if (!started) {
    NoteNothingFound();
    NoteNotStarted();
  }
  if (!AudioSettingsInStateAreEqual(before, mState)) ReportUnsaved(UpdateINI());
  return started;
}

bool PluginAPPHost::StartStream() {
  if (!mAudio) return false;
  // A saved device that is missing (or none saved yet) gives way to the default, whose name is
  // kept once it plays: the settings name the devices that play.
  std::optional<uint32_t> input = GetAudioDeviceID(mState.audioInputDevice.c_str(), kInput);
  std::optional<uint32_t> output = GetAudioDeviceID(mState.audioOutputDevice.c_str(), kOutput);
  // A plug-in without inputs leaves the saved input name as it is, although the default device's
  // id stands in for this start.
  const bool inputReplaced = !input && RequiredChannels(kInput) > 0;
  const bool outputReplaced = !output;
  if (!input) input = mDefaultInput;
  if (!output) output = mDefaultOutput;
  if (!input || !output) {
    // Devices listed, but not the ones a stream needs: said, rather than nothing playing silently.
    if (!mDevices.empty() && LacksDevices()) mOpenError = AudioNote();
    return false;
  }
  if (!ChannelRangesFit(mState, *input, *output)) {
    if (!mQuietErrors.load())
      std::fprintf(stderr,
                   "Stompforge audio: channels %u and %u do not fit the devices' channels\n",
                   mState.firstInputChannel, mState.firstOutputChannel);
    return false;
  }
  // A saved 44100 that one of the devices lacks gives way to a rate they share, such as 48000,
  // which then counts as chosen for later starts. When FallbackRate finds none, the stored rate is
  // tried as it is.
  if (!mSampleRateChosen || !RateShared(mState.sampleRate, *input, *output)) {
    if (const uint32_t rate = FallbackRate(*input, *output)) {
      mState.sampleRate = rate;
      mSampleRateChosen = true;
    }
  }
  // Cleared before the attempt, so that a reason left from an earlier failure does not outlive a
  // successful open.
  mOpenError.clear();
  if (!InitAudio(*input, *output, mState.sampleRate, mState.bufferSize)) {
    mOpenError = mAudio->getErrorText();
    if (mOpenError.empty()) mOpenError = "The audio stream could not be opened.";
    return false;
  }
  // Names are replaced after the open succeeded; a failed start keeps the saved device, which may
  // come back later.
  if (inputReplaced) mState.audioInputDevice = GetAudioDeviceName(*input);
  if (outputReplaced) mState.audioOutputDevice = GetAudioDeviceName(*output);
  // What the devices granted replaces what was asked for, and TryToChangeAudio saves it if it
  // differs.
  mState.sampleRate = mStream->SampleRate();
  mState.bufferSize = mStream->BufferFrames();
  mPlayedDevices = mDevices;
  // The stop reason and mStreamWanted are settled before ArrangeWatch, which picks the timer's
  // interval from the stream's state. From here on IsPlaying is true.
  SetStopReason({});
  mStreamWanted = true;
  ArrangeWatch();
  // The framework's tick rests while nothing plays: the readings start moving now.
  mPlug->WakeTimer();
  return true;
}

bool PluginAPPHost::InitAudio(unsigned inputId, unsigned outputId, unsigned sampleRate,
                              unsigned bufferSize) {
  if (!mAudio) return false;
  // Closed before the plug-in is reset: the audio thread must not run during the reset.
  CloseStream();
  // A loss reported before here was the closed stream's.
  mLossReported.store(false);
  {
    // The text is written on the adapter's threads too, so it is cleared under the lock.
    std::lock_guard<std::mutex> lock(mLossMutex);
    mLossText.clear();
  }
  HostStreamRequest request;
  request.nInputs = RequiredChannels(kInput);
  request.nOutputs = RequiredChannels(kOutput);
  request.inputId = request.nInputs > 0 ? inputId : 0;
  request.outputId = outputId;
  request.sampleRate = sampleRate;
  request.bufferFrames = bufferSize;
  // The settings count channels from 1 and the request from 0: channel 3 becomes offset 2. A
  // stored 0 stays 0, as subtracting would wrap to 4294967295.
  request.firstInputChannel = mState.firstInputChannel ? mState.firstInputChannel - 1 : 0;
  request.firstOutputChannel = mState.firstOutputChannel ? mState.firstOutputChannel - 1 : 0;
  request.streamName = kClientName;

  // The plug-in runs at the rate the devices gave, which may not be the one asked for.
  const auto prepare = [this](unsigned grantedRate, unsigned grantedFrames) {
    mSampleRate = grantedRate;
    mBufferFrames = grantedFrames;
    // The block size is the fixed 64 frames and not the granted buffer: a 512-frame buffer reaches
    // the plug-in as eight blocks.
    mPlug->SetBlockSize(kBlockFrames);
    mPlug->SetSampleRate(grantedRate);
    // The reset follows the new block size and rate, so whatever the plug-in recomputes in it uses
    // the granted values.
    mPlug->OnReset();
  };
  // Any other code becomes a plain false; StartStream then fetches the reason from the adapter.
  return mStream->Open(*mAudio, request, prepare) == AudioErrorCode::NoError;
}

}  // namespace plugin
