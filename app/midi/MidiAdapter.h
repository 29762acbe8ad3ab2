#pragma once
// The MIDI port interface the standalone host talks to: one input and one output object,
// each with the system's ports plus a virtual port. Failures are reported as false and an
// error text, never thrown.
//
// Every operation runs on the main thread; the input callback runs on the MIDI library's
// own thread, or on the audio thread for ports on the audio stream's client.

#include <cstddef>
#include <memory>
#include <string>

namespace plugin {

// MIDI thread (or the audio thread, above). Must not throw, lock, allocate or wait. bytes holds
// one whole message.
using MidiInputCallback = void (*)(double deltaSeconds, const unsigned char* bytes,
                                   std::size_t size, void* userData);

class MidiPortAdapter {
 public:
  virtual ~MidiPortAdapter() = default;
  // "ALSA" or "JACK".
  virtual std::string getApiDisplayName() = 0;
  virtual unsigned getPortCount() = 0;
  // Empty for a port that is gone.
  virtual std::string getPortName(unsigned portNumber) = 0;
  virtual bool openPort(unsigned portNumber, const std::string& portName) = 0;
  virtual bool openVirtualPort(const std::string& portName) = 0;
  // Closing a closed port is not an error.
  virtual void closePort() = 0;
  virtual bool isPortOpen() = 0;
  virtual std::string getErrorText() = 0;
};

class MidiInputAdapter : public MidiPortAdapter {
 public:
  virtual void setCallback(MidiInputCallback callback, void* userData) = 0;
  // After this returns the callback is not running and will not run again.
  virtual void cancelCallback() = 0;
  // true drops that kind of message.
  virtual void ignoreTypes(bool sysEx, bool timing, bool activeSensing) = 0;
};

class MidiOutputAdapter : public MidiPortAdapter {
 public:
  // Main thread only: the library locks and may wait.
  virtual bool sendMessage(const unsigned char* bytes, std::size_t size) = 0;
};

// Ports on the ALSA sequencer. Without one they return null and say why in *error (which may
// be null). JACK's MIDI ports come from its audio adapter (AudioAdapter::makeMidiInput).
std::unique_ptr<MidiInputAdapter> MakeRtMidiInput(const std::string& clientName,
                                                  unsigned queueSizeLimit, std::string* error);
std::unique_ptr<MidiOutputAdapter> MakeRtMidiOutput(const std::string& clientName,
                                                    std::string* error);

}  // namespace plugin
