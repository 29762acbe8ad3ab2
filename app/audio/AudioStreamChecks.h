#pragma once
// The checks of an openStream request every adapter makes before it asks its audio system,
// with the codes and texts the host shows for them. Main thread.

#include <functional>
#include <optional>

#include "app/audio/AudioAdapter.h"

namespace plugin {

struct AudioStreamRefusal {
  AudioErrorCode code;
  const char* text;
};

// A stream already open; a request without callback, frame count or any direction.
std::optional<AudioStreamRefusal> CheckStreamRequest(bool isStreamOpen,
                                                     const AudioStreamParameters* output,
                                                     const AudioStreamParameters* input,
                                                     const unsigned* bufferFrames,
                                                     AudioCallback callback);

// The first direction, output before input, whose device `isPresent` does not find now.
std::optional<AudioStreamRefusal> CheckStreamDevices(
    const AudioStreamParameters* output, const AudioStreamParameters* input,
    const std::function<bool(const AudioStreamParameters& parameters, bool isInput)>& isPresent);

}  // namespace plugin
