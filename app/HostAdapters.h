#pragma once
// Where the standalone host gets its audio and MIDI objects: the one seam through which tests
// hand it fake devices and ports. Every factory runs on the main thread and throws nothing; a
// factory that cannot make its object returns null (MIDI: with the reason in *error).

#include <functional>
#include <memory>
#include <string>

#include "app/audio/AudioAdapter.h"
#include "app/midi/MidiAdapter.h"

namespace plugin {

// The MIDI factories get the host's audio object (null without one), whose client may carry
// the ports.
struct HostAdapters {
  std::function<std::unique_ptr<AudioAdapter>(AudioApi api, AudioErrorCallback onError)> makeAudio;
  std::function<std::unique_ptr<MidiInputAdapter>(AudioAdapter* audio,
                                                  const std::string& clientName,
                                                  unsigned queueSizeLimit, std::string* error)>
      makeMidiInput;
  std::function<std::unique_ptr<MidiOutputAdapter>(
      AudioAdapter* audio, const std::string& clientName, std::string* error)>
      makeMidiOutput;
  // Whether a JACK or PulseAudio server answers now: quick and quiet, for a watch that waits
  // for one. Null: never.
  std::function<bool()> audioServerAnswers;
};

// The system's audio (JACK or PulseAudio through adapters of their own, else ALSA through the
// audio library) and MIDI ports (the
// ALSA sequencer when there is one, else the ports of the JACK audio stream's client).
HostAdapters SystemHostAdapters();

}  // namespace plugin
