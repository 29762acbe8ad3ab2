#pragma once
// The standalone host's audio and MIDI settings, as kept in "settings.ini". Plain data, copied
// field by field.

#include <cstdint>
#include <string>

namespace plugin {

struct HostAppState {
  // Device names as the host shows them: the library's name after its first colon. Empty
  // until a device played: the system's default then.
  std::string audioInputDevice;
  std::string audioOutputDevice;
  // "off", the direction's virtual port ("virtual input" / "virtual output"), or a port name.
  std::string midiInputPort = "off";
  std::string midiOutputPort = "off";
  // 0: the platform's default audio system; other values leave the host without audio.
  uint32_t driverType = 0;
  uint32_t sampleRate = 44100;
  uint32_t bufferSize = 512;
  uint32_t midiInputChannel = 0;
  uint32_t midiOutputChannel = 0;
  // 1-based device channels; the last ones follow from the first and the plug-in's counts.
  uint32_t firstInputChannel = 1;
  uint32_t lastInputChannel = 2;
  uint32_t firstOutputChannel = 1;
  uint32_t lastOutputChannel = 2;
};

}  // namespace plugin
