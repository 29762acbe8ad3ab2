#pragma once
// One duplex stream of the standalone host: opens and starts it on an adapter, fades in on
// its first callback, cuts every device buffer into 64-frame blocks for a BlockProcessor,
// fades out when asked and closes. The closing wait for the fade-out is bounded, so a
// device that stopped calling back cannot hang the main thread.

#include <atomic>
#include <chrono>
#include <functional>

#include "app/audio/AudioAdapter.h"
#include "app/audio/BlockProcessor.h"
#include "app/audio/BlockSlicer.h"

namespace plugin {

struct HostStreamRequest {
  unsigned inputId = 0;   // 0: no input
  unsigned outputId = 0;  // required
  unsigned sampleRate = 44100;
  unsigned bufferFrames = 512;
  unsigned nInputs = 0;
  unsigned nOutputs = 0;
  unsigned firstInputChannel = 0;  // 0-based device channel
  unsigned firstOutputChannel = 0;
  const char* streamName = "Stompforge";
};

class HostAudioStream {
 public:
  explicit HostAudioStream(BlockProcessor& processor) : processor_(processor) {}
  // Closes a stream still open.
  ~HostAudioStream();
  HostAudioStream(const HostAudioStream&) = delete;
  HostAudioStream& operator=(const HostAudioStream&) = delete;

  // What the device gave: it may run at another rate or buffer size than the one asked for.
  using OpenedCallback = std::function<void(unsigned sampleRate, unsigned bufferFrames)>;

  // Main thread. Closes any open stream first, then opens and starts a new one; the
  // adapter must outlive the stream. `beforeStart` runs between the open and the start, when
  // no callback runs yet. On failure the stream stays closed.
  AudioErrorCode Open(AudioAdapter& adapter, const HostStreamRequest& request,
                      const OpenedCallback& beforeStart = {});

  // Main thread: asks the audio thread to fade out; it answers by setting done.
  void RequestEnding() noexcept { ending_.store(true, std::memory_order_release); }
  bool IsDone() const noexcept { return done_.load(std::memory_order_acquire); }

  // Main thread. A running stream fades out (waiting at most CloseWait()), then stops;
  // an open stream closes. Returns false when the wait ran out.
  bool Close();

  bool IsOpen() const noexcept { return adapter_ && adapter_->isStreamOpen(); }
  // Frames per callback and the rate the open stream reported, and its latency through the
  // slicer.
  unsigned BufferFrames() const noexcept { return bufferFrames_; }
  // The frames of the last callback (0 before the first): an audio system that owns its period
  // may change it under the running stream. Any thread.
  unsigned CallbackFrames() const noexcept {
    return callbackFrames_.load(std::memory_order_acquire);
  }
  unsigned SampleRate() const noexcept { return sampleRate_; }
  unsigned LatencyFrames() const noexcept { return slicer_.LatencyFrames(); }
  bool HasSeenCallback() const noexcept {
    return callbackSeen_.load(std::memory_order_acquire) != 0;
  }
  // Ten device buffers, at least a quarter of a second.
  std::chrono::milliseconds CloseWait() const noexcept;

  // audio thread: the callback handed to the adapter, user data = this stream.
  static int AudioCallback(void* outputBuffer, void* inputBuffer, unsigned nFrames,
                           double streamTime, unsigned status, void* userData) noexcept;

 private:
  void OnAudio(double* output, double* input, unsigned nFrames) noexcept;

  BlockProcessor& processor_;
  AudioAdapter* adapter_ = nullptr;
  BlockSlicer slicer_;
  unsigned bufferFrames_ = 0;
  std::atomic<unsigned> callbackFrames_{0};
  unsigned sampleRate_ = 0;
  std::atomic<bool> ending_{false};
  std::atomic<bool> done_{false};
  std::atomic<unsigned> callbackSeen_{0};
};

}  // namespace plugin
