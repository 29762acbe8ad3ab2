#pragma once
// The audio adapter over the system's audio library, for PulseAudio and ALSA (JACK has an
// adapter of its own, app/JackAudioAdapter.h). Only RtAudioAdapter.cpp includes the library's
// header.

#include <memory>

#include "app/AudioAdapter.h"

namespace plugin {

// Main thread. Never throws: an audio system that cannot be reached gives an adapter
// that lists no devices and refuses to open streams, and so does AudioApi::Jack; Default
// picks PulseAudio, else ALSA. onError may be empty.
std::unique_ptr<AudioAdapter> MakeRtAudioAdapter(AudioApi api, AudioErrorCallback onError);

}  // namespace plugin
