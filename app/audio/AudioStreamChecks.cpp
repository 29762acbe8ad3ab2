/*
 * Vets an open request in two steps: first its shape, then whether the devices it names exist.
 * Each check hands back the first refusal it meets, or nullopt when the request may go on. The
 * texts are string literals, so a refusal's pointer stays valid after the call.
 */
#include "app/audio/AudioStreamChecks.h"

namespace plugin {

std::optional<AudioStreamRefusal> CheckStreamRequest(bool isStreamOpen,
                                                     const AudioStreamParameters* output,
                                                     const AudioStreamParameters* input,
                                                     const unsigned* bufferFrames,
                                                     AudioCallback callback) {
  if (isStreamOpen)
    return AudioStreamRefusal{AudioErrorCode::InvalidUse, "A stream is already open."};
  // One direction may be null, so output-only and input-only requests pass.
  if (!callback || !bufferFrames || (!output && !input))
    return AudioStreamRefusal{AudioErrorCode::InvalidParameter, "Incomplete stream parameters."};
  return std::nullopt;
}

std::optional<AudioStreamRefusal> CheckStreamDevices(
    const AudioStreamParameters* output, const AudioStreamParameters* input,
    const std::function<bool(const AudioStreamParameters& parameters, bool isInput)>& isPresent) {
  // A null direction is skipped before isPresent runs, which takes its parameters by reference.
  if (output && !isPresent(*output, false))
    return AudioStreamRefusal{AudioErrorCode::InvalidDevice,
                              "The output device is no longer present."};
  if (input && !isPresent(*input, true))
    return AudioStreamRefusal{AudioErrorCode::InvalidDevice,
                              "The input device is no longer present."};
  return std::nullopt;
}

}  // namespace plugin
