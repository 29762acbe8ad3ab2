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

// The ALSA sequencer when the system has one; else, on JACK, ports on the audio stream's own
// client, which adds nothing to the server's graph. The sequencer's reason is the one given.
template <typename Made>
Made OrAudioClients(Made made, AudioAdapter* audio, Made (AudioAdapter::*onClient)()) {
  if (made || !audio) return made;
  return (audio->*onClient)();
}

std::unique_ptr<MidiInputAdapter> MakeSystemMidiInput(AudioAdapter* audio,
                                                      const std::string& clientName,
                                                      unsigned queueSizeLimit, std::string* error) {
  return OrAudioClients(MakeRtMidiInput(clientName, queueSizeLimit, error), audio,
                        &AudioAdapter::makeMidiInput);
}

std::unique_ptr<MidiOutputAdapter> MakeSystemMidiOutput(AudioAdapter* audio,
                                                        const std::string& clientName,
                                                        std::string* error) {
  return OrAudioClients(MakeRtMidiOutput(clientName, error), audio, &AudioAdapter::makeMidiOutput);
}

}  // namespace

HostAdapters SystemHostAdapters() {
  HostAdapters adapters;
  adapters.makeAudio = &MakeSystemAudio;
  adapters.makeMidiInput = &MakeSystemMidiInput;
  adapters.makeMidiOutput = &MakeSystemMidiOutput;
  return adapters;
}

}  // namespace plugin
