#pragma once
// An adapter that passes every call through to another one; a test adapter derives from it
// and overrides only the calls it watches or changes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/AudioAdapter.h"

namespace plugin::test {

class ForwardingAdapter : public AudioAdapter {
 public:
  // inner is only kept here, so a derived adapter may pass one of its own members.
  explicit ForwardingAdapter(AudioAdapter& inner) : inner_(inner) {}

  std::string getApiDisplayName() override { return inner_.getApiDisplayName(); }
  std::vector<unsigned> getDeviceIds() override { return inner_.getDeviceIds(); }
  AudioDeviceInfo getDeviceInfo(unsigned id) override { return inner_.getDeviceInfo(id); }
  unsigned getDefaultInputDevice() override { return inner_.getDefaultInputDevice(); }
  unsigned getDefaultOutputDevice() override { return inner_.getDefaultOutputDevice(); }
  AudioErrorCode openStream(const AudioStreamParameters* out, const AudioStreamParameters* in,
                            unsigned rate, unsigned* frames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    return inner_.openStream(out, in, rate, frames, callback, userData, options);
  }
  void closeStream() override { inner_.closeStream(); }
  AudioErrorCode startStream() override { return inner_.startStream(); }
  AudioErrorCode stopStream() override { return inner_.stopStream(); }
  AudioErrorCode abortStream() override { return inner_.abortStream(); }
  bool isStreamOpen() override { return inner_.isStreamOpen(); }
  bool isStreamRunning() override { return inner_.isStreamRunning(); }
  unsigned getStreamSampleRate() override { return inner_.getStreamSampleRate(); }
  void setStreamLatency(unsigned frames) override { inner_.setStreamLatency(frames); }
  std::string getErrorText() override { return inner_.getErrorText(); }
  void setPeriodCallback(AudioPeriodCallback onPeriod) override {
    inner_.setPeriodCallback(std::move(onPeriod));
  }
  std::unique_ptr<MidiInputAdapter> makeMidiInput() override { return inner_.makeMidiInput(); }
  std::unique_ptr<MidiOutputAdapter> makeMidiOutput() override { return inner_.makeMidiOutput(); }

 protected:
  AudioAdapter& inner_;
};

// A forwarding adapter whose stream callback runs through Wrap, which a derived adapter
// overrides to watch each period; Pass calls the stream's own callback.
class CallbackWrapper : public ForwardingAdapter {
 public:
  using ForwardingAdapter::ForwardingAdapter;
  AudioErrorCode openStream(const AudioStreamParameters* out, const AudioStreamParameters* in,
                            unsigned rate, unsigned* frames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    callback_ = callback;
    userData_ = userData;
    return inner_.openStream(out, in, rate, frames, &CallbackWrapper::Wrapped, this, options);
  }

 protected:
  // The stream's thread, each period.
  virtual int Wrap(void* out, void* in, unsigned frames, double time, unsigned status) = 0;
  int Pass(void* out, void* in, unsigned frames, double time, unsigned status) {
    return callback_(out, in, frames, time, status, userData_);
  }

 private:
  static int Wrapped(void* out, void* in, unsigned frames, double time, unsigned status,
                     void* self) {
    return static_cast<CallbackWrapper*>(self)->Wrap(out, in, frames, time, status);
  }
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
};

}  // namespace plugin::test
