#include "app/HostAdapters.h"

#include <string>
#include <utility>

#include "app/audio/JackAudioAdapter.h"
#include "app/audio/PulseAudioAdapter.h"
#include "app/audio/RtAudioAdapter.h"

namespace plugin {
namespace {

// JACK and PulseAudio, when chosen or (by default) when a server answers, go through adapters
// of their own; ALSA through the audio library, with the reason when a PulseAudio server was
// expected.
std::unique_ptr<AudioAdapter> MakeSystemAudio(AudioApi api, AudioErrorCallback onError) {
  const bool isDefault = api == AudioApi::Default;
  if (api == AudioApi::Jack || (isDefault && JackServerAnswers()))
    return MakeJackAudioAdapter(std::move(onError));
  std::string silent;
  if (api == AudioApi::Pulse || (isDefault && PulseServerAnswers(&silent)))
    return MakePulseAudioAdapter(std::move(onError));
  if (!silent.empty() && onError) onError(AudioErrorCode::Warning, silent);
  return MakeRtAudioAdapter(AudioApi::Alsa, std::move(onError), silent);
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

bool SystemAudioServerAnswers() {
  return JackServerAnswers() || PulseServerAnswers();
}

}  // namespace

HostAdapters SystemHostAdapters() {
  HostAdapters adapters;
  adapters.makeAudio = &MakeSystemAudio;
  adapters.makeMidiInput = &MakeSystemMidiInput;
  adapters.makeMidiOutput = &MakeSystemMidiOutput;
  adapters.audioServerAnswers = &SystemAudioServerAnswers;
  return adapters;
}

}  // namespace plugin
