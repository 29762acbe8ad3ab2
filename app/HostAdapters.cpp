#include "app/HostAdapters.h"

#include <utility>

#include "app/JackAudioAdapter.h"
#include "app/RtAudioAdapter.h"

namespace plugin {
namespace {

// JACK, when chosen or (by default) when a server answers, goes through its own adapter;
// PulseAudio and ALSA through the audio library.
std::unique_ptr<AudioAdapter> MakeSystemAudio(AudioApi api, AudioErrorCallback onError) {
  if (api == AudioApi::Jack || (api == AudioApi::Default && JackServerAnswers()))
    return MakeJackAudioAdapter(std::move(onError));
  return MakeRtAudioAdapter(api, std::move(onError));
}

}  // namespace

HostAdapters SystemHostAdapters() {
  HostAdapters adapters;
  adapters.makeAudio = &MakeSystemAudio;
  adapters.makeMidiInput = &MakeRtMidiInput;
  adapters.makeMidiOutput = &MakeRtMidiOutput;
  return adapters;
}

}  // namespace plugin
