// The audio settings the page shows and changes.

#include <algorithm>
#include <cstdlib>

#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"

namespace plugin {
namespace {

constexpr const char* kNotAvailable = "Standalone audio is not available.";
constexpr const char* kDeviceGone = "The selected audio device is no longer available.";
constexpr const char* kRateNotShared = "The selected devices do not share that sample rate.";
constexpr const char* kBufferNotOffered = "The selected buffer size is not supported.";
constexpr const char* kChannelsMissing =
    "The selected channel range is not available on that device.";
constexpr const char* kRestored =
    "The audio stream could not be started. The previous settings were restored.";
constexpr const char* kRestoreFailed =
    "The audio stream could not be started, and restoring the previous stream also failed.";
constexpr const char* kSystemAway =
    "The audio system does not answer. The audio starts again by itself when it is back.";
constexpr const char* kNotStarted = "The audio stream could not be started.";
// The text goes on: the cause UpdateINI returned follows, then kPreviousRestored, which brings its
// own leading space.
constexpr const char* kNotSaved = "The audio settings could not be saved: ";
constexpr const char* kPreviousRestored = " The previous settings were restored.";

// Keeps the order of kBufferSizeOptions, which has to be ascending: OfferedBufferSizes inserts
// into the result by binary search.
std::vector<uint32_t> OptionSizes() {
  std::vector<uint32_t> sizes;
  for (const char* option : kBufferSizeOptions) {
    const long size = std::strtol(option, nullptr, 10);
    // strtol gives 0 for text that holds no number. That, 1 and negatives become 1, so the cast
    // cannot turn a negative into a huge size.
    sizes.push_back(size < 2 ? 1u : static_cast<uint32_t>(size));
  }
  return sizes;
}

}  // namespace

// GetAudioSettingsState shows this list and ApplyAudioSettingsState checks against it, so a rule
// changed here changes both. With no id, or one that is not listed, the general options apply.
std::vector<uint32_t> PluginAPPHost::OfferedBufferSizes(std::optional<uint32_t> outputId) const {
  if (const AudioDeviceInfo* info = outputId ? ListedDevice(*outputId) : nullptr;
      info && info->fixedBufferFrames)
    return {info->fixedBufferFrames};
  std::vector<uint32_t> sizes = OptionSizes();
  // A device may have given a size of its own; it runs (or ran until the stream stopped), so
  // it is a choice too.
  const uint32_t inForce = mState.bufferSize;
  // Inserted in its sorted place: with 128 and 256 as options and 200 in force, the result is 128,
  // 200, 256.
  if ((mStream->IsOpen() || !mStopReason.empty()) &&
      std::find(sizes.begin(), sizes.end(), inForce) == sizes.end())
    sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), inForce), inForce);
  return sizes;
}

// More than a read: it may close a lost stream, take over a changed period and list the devices
// anew.
PluginAPPHost::AudioSettingsState PluginAPPHost::GetAudioSettingsState() {
  AudioSettingsState state;
  state.settings = mState;
  state.requiredInputChannels = RequiredChannels(kInput);
  state.requiredOutputChannels = RequiredChannels(kOutput);
  state.available = mAudio && IsIOAllowed();
  state.driver = GetDriverName();
  // mAudio may be null here, so this returns before the code below uses it. The page still gets
  // the stored settings and the general sizes.
  if (!state.available) {
    state.bufferSizes = OptionSizes();
    return state;
  }

  // Has to come before the probe and the IsOpen reads below, since NoteLoss closes a stream that
  // was lost. The period is looked at only when the stream was not.
  if (!NoteLoss()) NotePeriod();
  ProbeAudioIO();
  // While the system is away it lists nothing: the devices the stream ran on are shown, with
  // what they offered then.
  if (!mStopReason.empty() && mOutputIds.empty()) ShowPlayedDevices();
  state.running = mStream->IsOpen();
  state.stopped = mStopReason;
  std::optional<uint32_t> output = GetAudioDeviceID(mState.audioOutputDevice.c_str(), kOutput);
  // Serves the choice of buffer sizes only; the stored name of an output that is not listed stays
  // in the settings.
  if (!output) output = mDefaultOutput;
  state.note = AudioNote();
  if (state.running) {
    const uint32_t reported = mAudio->getStreamLatency();
    // A report of 0 means the system does not say, so the total stays 0 too. With 512 reported and
    // 64 from the stream's own processing, 576 is shown.
    state.latencyFrames = reported ? reported + mStream->LatencyFrames() : 0;
  }
  state.bufferSizes = OfferedBufferSizes(output);
  auto add = [this](const std::vector<uint32_t>& ids, ERoute direction,
                    std::vector<AudioDeviceState>& out) {
    for (uint32_t id : ids) {
      const AudioDeviceInfo* info = ListedDevice(id);
      if (!info) continue;
      AudioDeviceState device;
      device.name = GetAudioDeviceName(id);
      device.label = GetAudioDeviceLabel(id);
      device.channels = direction == kInput ? info->inputChannels : info->outputChannels;
      device.sampleRates.assign(info->sampleRates.begin(), info->sampleRates.end());
      out.push_back(std::move(device));
    }
  };
  add(mInputIds, kInput, state.inputs);
  add(mOutputIds, kOutput, state.outputs);
  // Needs the device lists filled above. Only the page's copy is renamed; mState keeps the names
  // as stored.
  UseListedNames(state.settings);
  return state;
}

// Looks up each name's id and writes back the name that id is listed under, so it matches an entry
// of the device lists. A name that finds no id is left alone.
void PluginAPPHost::UseListedNames(AppState& state) const {
  for (auto [name, direction] : {std::pair{&state.audioInputDevice, kInput},
                                 std::pair{&state.audioOutputDevice, kOutput}})
    if (const std::optional<uint32_t> id = GetAudioDeviceID(name->c_str(), direction))
      *name = GetAudioDeviceName(*id);
}

// Filled lists do not mean the system is back: RetryStream, and ApplyAudioSettingsState while no
// stream is open, probe again before using them. A device with both inputs and outputs goes into
// both id lists.
void PluginAPPHost::ShowPlayedDevices() {
  mDevices = mPlayedDevices;
  mInputIds.clear();
  mOutputIds.clear();
  for (const AudioDeviceInfo& info : mDevices) {
    if (info.inputChannels > 0) mInputIds.push_back(info.id);
    if (info.outputChannels > 0) mOutputIds.push_back(info.id);
  }
}

// An audio setting missing from this comparison would count as unchanged, and
// ApplyAudioSettingsState would return without starting the stream on it.
bool PluginAPPHost::AudioSettingsInStateAreEqual(const AppState& a, const AppState& b) {
  return a.driverType == b.driverType && a.audioInputDevice == b.audioInputDevice &&
         a.audioOutputDevice == b.audioOutputDevice && a.sampleRate == b.sampleRate &&
         a.bufferSize == b.bufferSize && a.firstInputChannel == b.firstInputChannel &&
         a.lastInputChannel == b.lastInputChannel && a.firstOutputChannel == b.firstOutputChannel &&
         a.lastOutputChannel == b.lastOutputChannel;
}

// Checks the whole request before mState changes, then starts the stream, then saves. A failed
// start or save goes back to the previous settings.
bool PluginAPPHost::ApplyAudioSettingsState(const AppState& requested, std::string& error) {
  error.clear();
  if (!mAudio || !IsIOAllowed()) {
    error = kNotAvailable;
    return false;
  }
  // Against the devices the page was shown (GetAudioSettingsState probed them), unless no
  // stream runs: the system may have come back, or gone, since.
  NoteLoss();
  if (!mStream->IsOpen()) ProbeAudioIO();
  const std::optional<uint32_t> input =
      GetAudioDeviceID(requested.audioInputDevice.c_str(), kInput);
  const std::optional<uint32_t> output =
      GetAudioDeviceID(requested.audioOutputDevice.c_str(), kOutput);
  if (!input || !output) {
    if (mStreamWanted && !mStopReason.empty() && mOutputIds.empty())
      error = kSystemAway;
    else
      error = LacksDevices() ? AudioNote() : kDeviceGone;
    return false;
  }
  if (!RateShared(requested.sampleRate, *input, *output)) {
    error = kRateNotShared;
    return false;
  }
  // Judged by the requested output, not the current one: a device fixed at 1024 frames accepts
  // only 1024.
  const std::vector<uint32_t> sizes = OfferedBufferSizes(output);
  if (std::find(sizes.begin(), sizes.end(), requested.bufferSize) == sizes.end()) {
    error = kBufferNotOffered;
    return false;
  }
  if (!ChannelRangesFit(requested, *input, *output)) {
    error = kChannelsMissing;
    return false;
  }

  // Built on mState, so other fields of the request, its driver type and last channels among them,
  // are ignored.
  AppState candidate = mState;
  candidate.audioInputDevice = requested.audioInputDevice;
  candidate.audioOutputDevice = requested.audioOutputDevice;
  candidate.sampleRate = requested.sampleRate;
  candidate.bufferSize = requested.bufferSize;
  candidate.firstInputChannel = requested.firstInputChannel;
  candidate.firstOutputChannel = requested.firstOutputChannel;
  DeriveLastChannels(candidate);
  // A stream that stopped (its server changed or went away) starts again.
  if (AudioSettingsInStateAreEqual(candidate, mState) && mStream->IsOpen()) return true;

  const AppState previous = mState;
  // Settings saved under a device's description name the device that plays: the names it is
  // listed under are stored, and the stream plays on.
  AppState listed = mState;
  UseListedNames(listed);
  if (AudioSettingsInStateAreEqual(candidate, listed) && mStream->IsOpen()) {
    mState = candidate;
    if (const std::string cause = UpdateINI(); !cause.empty()) {
      mState = previous;
      // mState is already back, so this second save writes the old values; the stream was not
      // touched.
      ReportUnsaved(UpdateINI());
      error = kNotSaved + cause + kPreviousRestored;
      return false;
    }
    return true;
  }
  const bool previousRateChosen = mSampleRateChosen;
  mState = candidate;
  // Not part of AppState, so restore puts this flag back separately.
  mSampleRateChosen = true;
  auto restore = [&] {
    mState = previous;
    mSampleRateChosen = previousRateChosen;
    return StartStream();
  };
  if (!StartStream()) {
    const bool restored = restore();
    error = restored ? kRestored : kRestoreFailed;
    // Nothing runs now: the watch tries again.
    if (!restored && mStopReason.empty() && mStreamWanted) SetStopReason(kNotStarted);
    return false;
  }
  // Saved only once the stream has started, so settings that fail to start are not stored.
  if (const std::string cause = UpdateINI(); !cause.empty()) {
    const bool restarted = restore();
    // Keys written before the failure go back to what they were.
    ReportUnsaved(UpdateINI());
    error = restarted ? kNotSaved + cause + kPreviousRestored : kRestoreFailed;
    return false;
  }
  return true;
}

}  // namespace plugin
