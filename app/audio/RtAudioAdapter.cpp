#include "app/audio/RtAudioAdapter.h"

#include <rtaudio/RtAudio.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/AudioStreamChecks.h"

namespace plugin {
namespace {

AudioErrorCode ToCode(RtAudioError::Type type) {
  switch (type) {
    case RtAudioError::WARNING:
    case RtAudioError::DEBUG_WARNING:
      return AudioErrorCode::Warning;
    case RtAudioError::UNSPECIFIED:
      return AudioErrorCode::Unspecified;
    case RtAudioError::NO_DEVICES_FOUND:
      return AudioErrorCode::NoDevicesFound;
    case RtAudioError::INVALID_DEVICE:
      return AudioErrorCode::InvalidDevice;
    case RtAudioError::MEMORY_ERROR:
      return AudioErrorCode::MemoryError;
    case RtAudioError::INVALID_PARAMETER:
      return AudioErrorCode::InvalidParameter;
    case RtAudioError::INVALID_USE:
      return AudioErrorCode::InvalidUse;
    case RtAudioError::DRIVER_ERROR:
      return AudioErrorCode::DriverError;
    case RtAudioError::SYSTEM_ERROR:
      return AudioErrorCode::SystemError;
    case RtAudioError::THREAD_ERROR:
      return AudioErrorCode::ThreadError;
  }
  return AudioErrorCode::Unspecified;
}

class RtAudioAdapter;

// The library's stream error callback is a plain function without user data: each open
// adapter borrows one slot, and each slot has its own function.
constexpr std::size_t kErrorSlots = 16;
std::array<std::atomic<RtAudioAdapter*>, kErrorSlots> gErrorSlots{};
std::mutex gErrorSlotsMutex;

void DispatchError(std::size_t slot, RtAudioError::Type type, const std::string& text);

template <std::size_t N>
void ErrorTrampoline(RtAudioError::Type type, const std::string& text) {
  DispatchError(N, type, text);
}

template <std::size_t... N>
constexpr std::array<RtAudioErrorCallback, kErrorSlots> MakeTrampolines(std::index_sequence<N...>) {
  return {&ErrorTrampoline<N>...};
}
constexpr auto kTrampolines = MakeTrampolines(std::make_index_sequence<kErrorSlots>{});

class RtAudioAdapter final : public AudioAdapter {
 public:
  RtAudioAdapter(AudioApi api, AudioErrorCallback onError, std::string fallbackText)
      : onError_(std::move(onError)), fallbackText_(std::move(fallbackText)) {
    Choose(api);
    std::lock_guard<std::mutex> lock(gErrorSlotsMutex);
    for (std::size_t i = 0; i < kErrorSlots; ++i) {
      if (!gErrorSlots[i].load()) {
        gErrorSlots[i].store(this);
        slot_ = static_cast<int>(i);
        break;
      }
    }
  }

  ~RtAudioAdapter() override {
    closeStream();
    if (slot_ >= 0) {
      std::lock_guard<std::mutex> lock(gErrorSlotsMutex);
      gErrorSlots[static_cast<std::size_t>(slot_)].store(nullptr);
    }
    try {
      audio_.reset();
    } catch (...) {
    }
  }

  std::string getApiDisplayName() override {
    if (!audio_) return {};
    // The interface's own names, not the library's short forms ("Pulse").
    switch (audio_->getCurrentApi()) {
      case RtAudio::LINUX_PULSE:
        return "PulseAudio";
      case RtAudio::LINUX_ALSA:
        return "ALSA";
      default:
        return {};
    }
  }

  std::vector<unsigned> getDeviceIds() override {
    present_ = CurrentNames();
    listedNames_ = *present_;
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < listedNames_.size(); ++i)
      ids.push_back(static_cast<unsigned>(i + 1));
    return ids;
  }

  AudioDeviceInfo getDeviceInfo(unsigned deviceId) override {
    AudioDeviceInfo out;
    RtAudio::DeviceInfo info;
    if (Resolve(deviceId, info) < 0) return out;
    out.id = deviceId;
    out.name = info.name;
    out.outputChannels = info.outputChannels;
    out.inputChannels = info.inputChannels;
    out.duplexChannels = info.duplexChannels;
    out.isDefaultOutput = info.isDefaultOutput;
    out.isDefaultInput = info.isDefaultInput;
    out.sampleRates = info.sampleRates;
    out.preferredSampleRate = info.preferredSampleRate;
    return out;
  }

  unsigned getDefaultInputDevice() override { return DefaultDevice(true); }
  unsigned getDefaultOutputDevice() override { return DefaultDevice(false); }

  AudioErrorCode openStream(const AudioStreamParameters* outputParameters,
                            const AudioStreamParameters* inputParameters, unsigned sampleRate,
                            unsigned* bufferFrames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    if (!audio_) return Fail(AudioErrorCode::NoDevicesFound, "No audio system is available.");
    if (const auto refused = CheckStreamRequest(isStreamOpen(), outputParameters, inputParameters,
                                                bufferFrames, callback))
      return Fail(refused->code, refused->text);
    if (slot_ < 0) return Fail(AudioErrorCode::SystemError, "Too many audio adapters are open.");
    DropStreamCallback();
    if (!audio_) return Fail(AudioErrorCode::NoDevicesFound, "No audio system is available.");

    RtAudio::StreamParameters out{}, in{};
    const auto toLibrary = [&](const AudioStreamParameters& ours, bool isInput) {
      if (!isInput) return ToLibrary(ours, out);
      // One device both ways was found a moment ago.
      if (outputParameters && ours.deviceId == outputParameters->deviceId) {
        in = out;
        in.nChannels = ours.nChannels;
        in.firstChannel = ours.firstChannel;
        return true;
      }
      return ToLibrary(ours, in);
    };
    if (const auto refused = CheckStreamDevices(outputParameters, inputParameters, toLibrary))
      return Fail(refused->code, refused->text);
    RtAudio::StreamOptions libOptions;
    if (options) {
      libOptions.flags = options->flags & RTAUDIO_NONINTERLEAVED;
      libOptions.numberOfBuffers = options->numberOfBuffers;
      libOptions.streamName = options->streamName;
      libOptions.priority = options->priority;
    }
    streamCallbackSet_ = true;
    callback_ = callback;
    userData_ = userData;
    lost_.store(false);
    try {
      audio_->openStream(outputParameters ? &out : nullptr, inputParameters ? &in : nullptr,
                         RTAUDIO_FLOAT64, sampleRate, bufferFrames, &RtAudioAdapter::OnAudio, this,
                         &libOptions, kTrampolines[static_cast<std::size_t>(slot_)]);
    } catch (const RtAudioError& e) {
      return Fail(ToCode(e.getType()), e.getMessage());
    } catch (const std::exception& e) {
      return Fail(AudioErrorCode::Unspecified, e.what());
    }
    // The list is read afresh with the stream open.
    present_.reset();
    if (!audio_->isStreamOpen())
      return Fail(AudioErrorCode::Unspecified, "The stream did not open.");
    streamExpected_ = true;
    return AudioErrorCode::NoError;
  }

  void closeStream() override {
    streamExpected_ = false;
    present_.reset();
    if (!audio_) return;
    try {
      if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (const RtAudioError& e) {
      Fail(ToCode(e.getType()), e.getMessage());
    } catch (const std::exception& e) {
      Fail(AudioErrorCode::Unspecified, e.what());
    }
    if (!audio_->isStreamOpen()) DropStreamCallback();
  }

  AudioErrorCode startStream() override {
    if (!isStreamOpen()) return Fail(AudioErrorCode::InvalidUse, "No stream is open.");
    if (audio_->isStreamRunning()) return AudioErrorCode::NoError;
    return Call([&] { audio_->startStream(); });
  }

  AudioErrorCode stopStream() override {
    if (!isStreamOpen() || !audio_->isStreamRunning()) return AudioErrorCode::NoError;
    return Call([&] { audio_->stopStream(); });
  }

  AudioErrorCode abortStream() override {
    if (!isStreamOpen() || !audio_->isStreamRunning()) return AudioErrorCode::NoError;
    return Call([&] { audio_->abortStream(); });
  }

  // A stream the device's thread found broken is closed at the first look, and reported then.
  bool isStreamOpen() override {
    if (!audio_) return false;
    if (streamExpected_ && lost_.load(std::memory_order_acquire)) {
      closeStream();
      Fail(AudioErrorCode::DeviceDisconnect, LostText());
      return false;
    }
    const bool open = audio_->isStreamOpen();
    if (!open && streamExpected_) {
      // The library closes a stream by itself when its sound server goes away.
      streamExpected_ = false;
      present_.reset();
      Fail(AudioErrorCode::DeviceDisconnect, "The audio system closed the stream.");
    }
    return open;
  }

  bool isStreamRunning() override { return isStreamOpen() && audio_->isStreamRunning(); }

  unsigned getStreamSampleRate() override {
    if (!isStreamOpen()) return 0;
    unsigned rate = 0;
    Call([&] { rate = audio_->getStreamSampleRate(); });
    return rate;
  }

  // The library has no way to tell PulseAudio or ALSA of a client's own latency.
  void setStreamLatency(unsigned) override {}

  unsigned getStreamLatency() override {
    if (!isStreamOpen()) return 0;
    long frames = 0;
    Call([&] { frames = audio_->getStreamLatency(); });
    return frames > 0 ? static_cast<unsigned>(frames) : 0u;
  }

  std::string getFallbackText() override { return fallbackText_; }

  std::string getErrorText() override {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
  }

  // From the library's error callback, on the main thread or the device's thread. A failed
  // read or write of the device's thread (other than an xrun) means the device or its server is
  // gone: the library would report it again on each turn of its loop, so it is noted once, the
  // stream stops from its next callback on, and the main thread's next look closes it. Errors
  // of a lost stream's stopping are its loss too.
  void OnLibraryError(RtAudioError::Type type, const std::string& text) {
    if (lost_.load(std::memory_order_acquire)) return;
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      errorText_ = text;
    }
    if (BreaksStream(text))
      lost_.store(true, std::memory_order_release);
    else
      Report(ToCode(type), text);
  }

 private:
  static bool BreaksStream(const std::string& text) {
    return text.find("callbackEvent") != std::string::npos &&
           text.find("underrun") == std::string::npos && text.find("overrun") == std::string::npos;
  }

  // The loss in a sentence of our own, with the library's reason ("Connection terminated").
  std::string LostText() {
    std::string reason;
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      reason = errorText_;
    }
    if (const auto comma = reason.rfind(", "); comma != std::string::npos)
      reason = reason.substr(comma + 2);
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    const std::string system =
        getApiDisplayName().empty() ? "The audio system" : getApiDisplayName();
    return reason.empty() ? system + " stopped the stream."
                          : system + " stopped the stream (" + reason + ").";
  }

  // audio thread: the host's callback, until the stream is lost; then 2 asks the library to
  // stop its loop without draining.
  static int OnAudio(void* outputBuffer, void* inputBuffer, unsigned nFrames, double streamTime,
                     RtAudioStreamStatus status, void* self) {
    auto* me = static_cast<RtAudioAdapter*>(self);
    if (me->lost_.load(std::memory_order_acquire)) return 2;
    return me->callback_(outputBuffer, inputBuffer, nFrames, streamTime, status, me->userData_);
  }

  static std::unique_ptr<RtAudio> Make(RtAudio::Api which) {
    try {
      auto audio = std::make_unique<RtAudio>(which);
      audio->showWarnings(false);
      return audio;
    } catch (...) {
      return nullptr;
    }
  }

  // JACK has an adapter of its own: this one never opens the library's JACK back end, not
  // even to look at its devices.
  void Choose(AudioApi api) {
    const auto make = &RtAudioAdapter::Make;
    switch (api) {
      case AudioApi::Jack:
        break;
      case AudioApi::Pulse:
        audio_ = make(RtAudio::LINUX_PULSE);
        break;
      case AudioApi::Alsa:
      case AudioApi::Default:
        audio_ = make(RtAudio::LINUX_ALSA);
        break;
    }
  }

  std::vector<std::string> CurrentNames() {
    std::vector<std::string> names;
    if (!audio_) return names;
    try {
      const unsigned count = audio_->getDeviceCount();
      for (unsigned i = 0; i < count; ++i) names.push_back(audio_->getDeviceInfo(i).name);
    } catch (const RtAudioError& e) {
      Fail(ToCode(e.getType()), e.getMessage());
    } catch (const std::exception& e) {
      Fail(AudioErrorCode::Unspecified, e.what());
    }
    return names;
  }

  // The library keeps a closed stream's error callback, and its next failure (a device
  // asked for that has just gone) would stop the closed stream again, which crashes. A
  // fresh object of the same system has none.
  void DropStreamCallback() {
    if (!streamCallbackSet_ || !audio_) return;
    streamCallbackSet_ = false;
    audio_ = Make(audio_->getCurrentApi());
  }

  // The library's list as last read, or a new reading.
  const std::vector<std::string>& Present() {
    if (!present_) present_ = CurrentNames();
    return *present_;
  }

  // The library's index of the device listed under this id now, with its record, or -1.
  // Device lists shift between listing and use (devices come and go), so the name
  // decides. Reading the list costs a connection per device on some systems, so the last
  // reading serves until the library names another device at its index; then the list is
  // read once more. Failures are reported only against a list read just now.
  int Resolve(unsigned deviceId, RtAudio::DeviceInfo& info) {
    if (!audio_ || deviceId == 0 || deviceId > listedNames_.size()) return -1;
    const std::string& wanted = listedNames_[deviceId - 1];
    for (;;) {
      const bool fresh = !present_;
      const std::vector<std::string>& now = Present();
      int index = -1;
      if (deviceId <= now.size() && now[deviceId - 1] == wanted) {
        index = static_cast<int>(deviceId - 1);
      } else {
        for (std::size_t i = 0; i < now.size() && index < 0; ++i)
          if (now[i] == wanted) index = static_cast<int>(i);
      }
      if (index >= 0 && Ask(static_cast<unsigned>(index), info, fresh) && info.name == wanted)
        return index;
      if (fresh) return -1;
      present_.reset();
    }
  }

  bool Ask(unsigned index, RtAudio::DeviceInfo& info, bool report) {
    try {
      info = audio_->getDeviceInfo(index);
      return true;
    } catch (const RtAudioError& e) {
      if (report) Fail(ToCode(e.getType()), e.getMessage());
    } catch (const std::exception& e) {
      if (report) Fail(AudioErrorCode::Unspecified, e.what());
    }
    return false;
  }

  bool ToLibrary(const AudioStreamParameters& ours, RtAudio::StreamParameters& lib) {
    RtAudio::DeviceInfo info;
    const int index = Resolve(ours.deviceId, info);
    if (index < 0) return false;
    lib.deviceId = static_cast<unsigned>(index);
    lib.nChannels = ours.nChannels;
    lib.firstChannel = ours.firstChannel;
    return true;
  }

  unsigned DefaultDevice(bool input) {
    if (!audio_) return 0;
    if (listedNames_.empty()) getDeviceIds();
    unsigned index = 0;
    try {
      index = input ? audio_->getDefaultInputDevice() : audio_->getDefaultOutputDevice();
    } catch (const RtAudioError& e) {
      Fail(ToCode(e.getType()), e.getMessage());
      return 0;
    } catch (...) {
      return 0;
    }
    // The library's index counts in its list as it is now; the id is the one listed
    // under that name.
    const std::vector<std::string>& now = Present();
    if (index >= now.size()) return 0;
    for (std::size_t i = 0; i < listedNames_.size(); ++i)
      if (listedNames_[i] == now[index]) return static_cast<unsigned>(i + 1);
    return 0;
  }

  template <typename F>
  AudioErrorCode Call(F&& f) {
    try {
      f();
      return AudioErrorCode::NoError;
    } catch (const RtAudioError& e) {
      return Fail(ToCode(e.getType()), e.getMessage());
    } catch (const std::exception& e) {
      return Fail(AudioErrorCode::Unspecified, e.what());
    }
  }

  AudioErrorCode Fail(AudioErrorCode code, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      errorText_ = text;
    }
    Report(code, text);
    return code;
  }

  void Report(AudioErrorCode code, const std::string& text) {
    if (!onError_) return;
    try {
      onError_(code, text);
    } catch (...) {
      std::fputs("audio adapter: error callback threw\n", stderr);
    }
  }

  AudioErrorCallback onError_;
  const std::string fallbackText_;
  std::unique_ptr<RtAudio> audio_;
  std::vector<std::string> listedNames_;             // by id - 1
  std::optional<std::vector<std::string>> present_;  // the library's list, by its index
  std::mutex errorMutex_;
  std::string errorText_;
  int slot_ = -1;
  bool streamExpected_ = false;
  bool streamCallbackSet_ = false;  // the library holds our error callback
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
  std::atomic<bool> lost_{false};  // the device's thread found the stream broken
};

void DispatchError(std::size_t slot, RtAudioError::Type type, const std::string& text) {
  try {
    if (RtAudioAdapter* adapter = gErrorSlots[slot].load()) adapter->OnLibraryError(type, text);
  } catch (...) {
  }
}

}  // namespace

std::unique_ptr<AudioAdapter> MakeRtAudioAdapter(AudioApi api, AudioErrorCallback onError,
                                                 std::string fallbackText) {
  return std::make_unique<RtAudioAdapter>(api, std::move(onError), std::move(fallbackText));
}

}  // namespace plugin
