/*
 * Carries a stream from its open to its fade-out. The main and audio threads meet in atomics:
 * Close sets ending_, a callback fades its buffer out and sets done_, and Close, polling done_,
 * then stops the device. The first and the ending callback are faded, the input before the slicer
 * and the output after it. Open resets the flags before the adapter gets the callback, so nothing
 * of an earlier stream carries over.
 */
#include "app/audio/HostAudioStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/audio/AudioThread.h"
#include "app/audio/DenormalGuard.h"
#include "app/audio/StreamFades.h"

namespace plugin {

HostAudioStream::~HostAudioStream() {
  Close();
}

AudioErrorCode HostAudioStream::Open(AudioAdapter& adapter, const HostStreamRequest& request,
                                     const OpenedCallback& beforeStart) {
  Close();
  adapter_ = &adapter;
  ending_.store(false);
  done_.store(false);
  callbackSeen_.store(0);
  callbackFrames_.store(0);
  sampleRate_ = request.sampleRate;

  AudioStreamParameters out{request.outputId, request.nOutputs, request.firstOutputChannel};
  AudioStreamParameters in{request.inputId, request.nInputs, request.firstInputChannel};
  // With input channels but no device, the slicer still has nInputs channels and feeds them
  // silence.
  const bool withInput = request.nInputs > 0 && request.inputId != 0;
  AudioStreamOptions options;
  options.flags = kAudioNonInterleaved;
  options.streamName = request.streamName ? request.streamName : "";
  unsigned frames = request.bufferFrames;
  // No callback can run before the open returns, but the slicer must be sized before the
  // stream starts: size it for the requested frames now and again for the granted ones.
  slicer_.Prepare(request.nInputs, request.nOutputs, frames);
  const AudioErrorCode opened =
      adapter.openStream(&out, withInput ? &in : nullptr, request.sampleRate, &frames,
                         &HostAudioStream::AudioCallback, this, &options);
  if (opened != AudioErrorCode::NoError) return opened;
  bufferFrames_ = frames;
  // An adapter that reports 0 leaves the requested rate in place.
  if (const unsigned rate = adapter.getStreamSampleRate()) sampleRate_ = rate;
  slicer_.Prepare(request.nInputs, request.nOutputs, frames);
  if (beforeStart) beforeStart(sampleRate_, bufferFrames_);
  // Told before the start, so the ports carry the figure from their first connection on.
  adapter.setStreamLatency(slicer_.LatencyFrames());
  const AudioErrorCode started = adapter.startStream();
  if (started != AudioErrorCode::NoError) adapter.closeStream();
  return started;
}

std::chrono::milliseconds HostAudioStream::CloseWait() const noexcept {
  const unsigned rate = sampleRate_ ? sampleRate_ : 44100;
  // The period may have grown since the open, so the larger size counts.
  const unsigned frames = std::max(bufferFrames_, CallbackFrames());
  // Ten buffers of 512 frames at 44100 Hz last 116 ms, so the 250 ms floor holds; 4096 frames give
  // 928 ms.
  const auto tenBuffers = std::chrono::milliseconds(10ull * 1000ull * frames / rate);
  return std::max(tenBuffers, std::chrono::milliseconds(250));
}

bool HostAudioStream::Close() {
  if (!adapter_) return true;
  bool faded = true;
  if (adapter_->isStreamOpen()) {
    if (adapter_->isStreamRunning()) {
      RequestEnding();
      const auto deadline = std::chrono::steady_clock::now() + CloseWait();
      while (!IsDone() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Asked again rather than taken from the loop's end: the fade may have finished just as the
      // deadline passed.
      if (IsDone()) {
        adapter_->stopStream();
      } else {
        faded = false;
        std::fputs(
            "Stompforge audio: the device stopped calling back; stopping without a fade-out\n",
            stderr);
        adapter_->abortStream();
      }
    }
    adapter_->closeStream();
  }
  // With the adapter forgotten, a second Close returns at once, so the destructor may follow an
  // explicit Close.
  adapter_ = nullptr;
  return faded;
}

int HostAudioStream::AudioCallback(void* outputBuffer, void* inputBuffer, unsigned nFrames, double,
                                   unsigned, void* userData) noexcept {
  if (userData)
    static_cast<HostAudioStream*>(userData)->OnAudio(static_cast<double*>(outputBuffer),
                                                     static_cast<double*>(inputBuffer), nFrames);
  return 0;
}

void HostAudioStream::OnAudio(double* output, double* input, unsigned nFrames) noexcept {
  AudioThreadScope audioThread;
  DenormalGuard denormals;
  const unsigned nIns = slicer_.Inputs();
  const unsigned nOuts = slicer_.Outputs();

  // Close notices done_ only at its next poll, up to 10 ms or more later; callbacks until then
  // play silence instead of jumping back to full level.
  if (done_.load(std::memory_order_acquire)) {
    if (output) std::memset(output, 0, sizeof(double) * nOuts * nFrames);
    callbackSeen_.store(1, std::memory_order_release);
    return;
  }

  const bool fading =
      callbackSeen_.load(std::memory_order_relaxed) == 0 || ending_.load(std::memory_order_acquire);
  if (fading && nIns >= 1 && input)
    ApplyFade(ending_.load(std::memory_order_acquire) ? FadeKind::Out : FadeKind::In, input, nIns,
              nFrames);

  slicer_.Process(input, output, nFrames, processor_);
  // Released after the slicer's block: the main thread reads its latency for these frames.
  if (nFrames != callbackFrames_.load(std::memory_order_relaxed))
    callbackFrames_.store(nFrames, std::memory_order_release);

  // Ending is read again: a request that arrived during processing still fades this
  // buffer's output out, rather than cutting it off after full-level audio.
  const bool endingNow = ending_.load(std::memory_order_acquire);
  // Ending wins over the fade-in when the close comes before or during the first callback.
  if ((fading || endingNow) && nOuts >= 1 && output)
    ApplyFade(endingNow ? FadeKind::Out : FadeKind::In, output, nOuts, nFrames);
  // Set once the faded samples are in the buffer: the release pairs with the acquire in IsDone, so
  // Close cannot see done before they are written.
  if (endingNow) done_.store(true, std::memory_order_release);
  // Stored last, so the first callback still reads 0 above and fades in.
  callbackSeen_.store(1, std::memory_order_release);
}

}  // namespace plugin
