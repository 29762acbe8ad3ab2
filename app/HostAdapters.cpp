#include "app/HostAdapters.h"

#include "app/RtAudioAdapter.h"

namespace plugin {

HostAdapters SystemHostAdapters() {
  HostAdapters adapters;
  adapters.makeAudio = &MakeRtAudioAdapter;
  adapters.makeMidiInput = &MakeRtMidiInput;
  adapters.makeMidiOutput = &MakeRtMidiOutput;
  return adapters;
}

}  // namespace plugin
