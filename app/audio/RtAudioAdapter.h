#pragma once
// The audio adapter over the system's audio library, for ALSA (JACK and PulseAudio have
// adapters of their own; the library's PulseAudio back end stays reachable for comparisons).
// Only RtAudioAdapter.cpp includes the library's header.

#include <memory>
#include <string>

#include "app/audio/AudioAdapter.h"

namespace plugin {

// Main thread. Never throws: an audio system that cannot be reached gives an adapter
// that lists no devices and refuses to open streams, and so does AudioApi::Jack; Default
// is ALSA. onError may be empty; fallbackText is what getFallbackText() answers.
std::unique_ptr<AudioAdapter> MakeRtAudioAdapter(AudioApi api, AudioErrorCallback onError,
                                                 std::string fallbackText = {});

}  // namespace plugin
