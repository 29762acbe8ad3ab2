#pragma once
// What the stream tests ask of a device: the request they open and the device they pick.

#include "app/audio/AudioAdapter.h"
#include "app/audio/HostAudioStream.h"

namespace plugin::test {

// 48 kHz on one device for input and output, one input and two outputs.
inline HostStreamRequest DuplexRequest(unsigned device, unsigned frames) {
  HostStreamRequest r;
  r.inputId = device;
  r.outputId = device;
  r.sampleRate = 48000;
  r.bufferFrames = frames;
  r.nInputs = 1;
  r.nOutputs = 2;
  return r;
}

// The first device with an input and two outputs (a dummy JACK server's own ports); 0: none.
inline unsigned DuplexDevice(AudioAdapter& adapter) {
  for (unsigned id : adapter.getDeviceIds()) {
    const AudioDeviceInfo info = adapter.getDeviceInfo(id);
    if (info.inputChannels >= 1 && info.outputChannels >= 2) return id;
  }
  return 0;
}

}  // namespace plugin::test
