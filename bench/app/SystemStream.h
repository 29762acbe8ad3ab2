#pragma once
// A bare stream of the benchmarks' own on the dummy JACK server's "system" device, opened as
// the program opens its own: 48000 Hz, one input and two outputs, playing silence or its
// input.

#include <cstddef>
#include <cstring>

#include "app/audio/AudioAdapter.h"
#include "app/audio/BlockProcessor.h"
#include "app/audio/HostAudioStream.h"

namespace bench {

class Silence final : public plugin::BlockProcessor {
 public:
  void ProcessSlice(double**, double** outputs, int nFrames) noexcept override {
    if (!outputs) return;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = 0.0;
  }
};

// Copies its input to both outputs, as a pedal that passes its input through.
class PassThrough final : public plugin::BlockProcessor {
 public:
  void ProcessSlice(double** inputs, double** outputs, int nFrames) noexcept override {
    const std::size_t bytes = sizeof(double) * static_cast<std::size_t>(nFrames);
    std::memcpy(outputs[0], inputs[0], bytes);
    std::memcpy(outputs[1], inputs[0], bytes);
  }
};

// The request for that stream; its device ids are 0 when the adapter lists no "system".
inline plugin::HostStreamRequest SystemStreamRequest(plugin::AudioAdapter& adapter,
                                                     unsigned bufferFrames) {
  unsigned systemId = 0;
  for (unsigned id : adapter.getDeviceIds())
    if (adapter.getDeviceInfo(id).name == "system") systemId = id;
  plugin::HostStreamRequest request;
  request.inputId = request.outputId = systemId;
  request.sampleRate = 48000;
  request.bufferFrames = bufferFrames;
  request.nInputs = 1;
  request.nOutputs = 2;
  request.streamName = "bench-bare";
  return request;
}

}  // namespace bench
