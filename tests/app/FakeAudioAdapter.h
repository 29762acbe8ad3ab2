#pragma once
// A deterministic audio device for tests: it lists the devices it was given, grants or
// overrides buffer sizes, and calls the stream callback only when the test pumps it, on
// the test's own thread. Input samples come from a frame counter (channel c of frame t
// holds t + 1000 * c, starting at 1 so silence is never mistaken for frame 0).

#include <string>
#include <vector>

#include "app/audio/AudioAdapter.h"

namespace plugin::test {

struct FakeDevice {
  std::string name;
  unsigned inputs = 2;
  unsigned outputs = 2;
  std::vector<unsigned> sampleRates = {44100, 48000};
  unsigned preferredRate = 48000;
};

class FakeAudioAdapter final : public AudioAdapter {
 public:
  explicit FakeAudioAdapter(std::vector<FakeDevice> devices = {{"Fake Duplex", 2, 2}},
                            AudioErrorCallback onError = {});

  // Frames and the rate the open grants in place of the request (0: grant the request).
  unsigned grantFrames = 0;
  unsigned grantRate = 0;
  // startStream fails with DriverError.
  bool failStart = false;
  // openStream fails with DriverError: always, or for this requested buffer size.
  bool failOpen = false;
  unsigned failOpenAtFrames = 0;
  // Device records carry default marks; without them the host must ask for the defaults.
  bool markDefaults = true;

  // What the last successful open asked for, and how many opens succeeded.
  struct OpenedStream {
    AudioStreamParameters output;
    AudioStreamParameters input;
    bool hasInput = false;
    unsigned sampleRate = 0;
    unsigned bufferFrames = 0;
  };
  int opens = 0;
  OpenedStream lastOpen;

  // As a sound server that goes away: the stream closes, the loss is reported once, and while
  // `away` no device is listed and nothing opens.
  void LoseStream(const std::string& why);
  bool away = false;

  // Calls the callback once with nFrames frames and keeps what it wrote. Returns false
  // when no stream is running.
  bool Pump(unsigned nFrames);
  // The stream's output so far, per channel, frame after frame.
  const std::vector<std::vector<double>>& Output() const { return output_; }
  // The input frames handed out so far (the next frame's counter value - 1).
  unsigned long FramesPumped() const { return nextFrame_ - 1; }
  static double InputSample(unsigned channel, unsigned long frame) {
    return double(frame) + 1000.0 * channel;
  }

  // Callback and user data of the open stream, for wrapping.
  AudioCallback callback() const { return callback_; }
  void* userData() const { return userData_; }
  unsigned openedInputs() const { return nIns_; }
  unsigned openedOutputs() const { return nOuts_; }

  std::string getApiDisplayName() override { return "Fake"; }
  std::vector<unsigned> getDeviceIds() override;
  AudioDeviceInfo getDeviceInfo(unsigned deviceId) override;
  unsigned getDefaultInputDevice() override;
  unsigned getDefaultOutputDevice() override;
  AudioErrorCode openStream(const AudioStreamParameters* outputParameters,
                            const AudioStreamParameters* inputParameters, unsigned sampleRate,
                            unsigned* bufferFrames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override;
  void closeStream() override;
  AudioErrorCode startStream() override;
  AudioErrorCode stopStream() override;
  // Stops like stopStream; counted apart, as a drain cut short.
  AudioErrorCode abortStream() override;
  int aborts = 0;
  bool isStreamOpen() override { return open_; }
  bool isStreamRunning() override { return running_; }
  unsigned getStreamSampleRate() override { return open_ ? sampleRate_ : 0; }
  void setStreamLatency(unsigned) override {}
  std::string getErrorText() override { return errorText_; }

 private:
  AudioErrorCode Fail(AudioErrorCode code, const std::string& text);

  std::vector<FakeDevice> devices_;
  AudioErrorCallback onError_;
  std::string errorText_;
  bool open_ = false;
  bool running_ = false;
  unsigned sampleRate_ = 0;
  unsigned nIns_ = 0;
  unsigned nOuts_ = 0;
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
  unsigned long nextFrame_ = 1;
  std::vector<std::vector<double>> output_;
};

}  // namespace plugin::test
