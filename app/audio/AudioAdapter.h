#pragma once
// The audio device interface the standalone host talks to. Shaped like the calls the host
// makes on its audio library: device ids are list index + 1 (0 means "no device"),
// failures come back as codes or through the error callback, never as exceptions.
// Streams always carry 64-bit float samples.
//
// Every operation runs on the main thread. The stream callback runs on the device's
// thread; the error callback may run on either.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/midi/MidiAdapter.h"

namespace plugin {

enum class AudioErrorCode {
  NoError = 0,
  Warning,
  Unspecified,
  NoDevicesFound,
  InvalidDevice,
  DeviceDisconnect,
  MemoryError,
  InvalidParameter,
  InvalidUse,
  DriverError,
  SystemError,
  ThreadError,
};

// Which audio system an adapter drives. Default picks JACK when a server answers, else
// PulseAudio, else ALSA.
enum class AudioApi { Default, Jack, Pulse, Alsa };

struct AudioDeviceInfo {
  unsigned id = 0;   // 0 when the device could not be found
  std::string name;  // as shown; unique among the devices of one direction
  // The audio system's own name for the device, by which it is stored and opened (a PulseAudio
  // sink's or source's name); empty where the shown name serves.
  std::string systemName;
  unsigned outputChannels = 0;
  unsigned inputChannels = 0;
  unsigned duplexChannels = 0;
  bool isDefaultOutput = false;
  bool isDefaultInput = false;
  std::vector<unsigned> sampleRates;
  unsigned preferredSampleRate = 0;
  // The one buffer size every stream on the device gets, when the audio system sets it (a JACK
  // server's period); 0 when a stream asks for its own.
  unsigned fixedBufferFrames = 0;
};

struct AudioStreamParameters {
  unsigned deviceId = 0;
  unsigned nChannels = 0;
  unsigned firstChannel = 0;
};

// Stream option flags, with the library's values.
inline constexpr unsigned kAudioNonInterleaved = 0x1;

struct AudioStreamOptions {
  unsigned flags = 0;
  unsigned numberOfBuffers = 0;
  std::string streamName;
  int priority = 0;
};

// Status bits handed to the stream callback.
inline constexpr unsigned kAudioInputOverflow = 0x1;
inline constexpr unsigned kAudioOutputUnderflow = 0x2;

// Return 0 to keep the stream running. Buffers hold 64-bit floats; non-interleaved
// buffers put each channel's frames one after the other.
using AudioCallback = int (*)(void* outputBuffer, void* inputBuffer, unsigned nFrames,
                              double streamTime, unsigned status, void* userData);

// Must not throw. May be called on the device's thread.
using AudioErrorCallback = std::function<void(AudioErrorCode, const std::string& text)>;

// The period the audio system changed the open stream to, in frames, told before the stream's
// first callback at it. Called on the audio system's notification thread, never in a cycle (as
// the error callback may be): must not throw.
using AudioPeriodCallback = std::function<void(unsigned frames)>;

class AudioAdapter {
 public:
  virtual ~AudioAdapter() = default;

  // The audio system actually in use, what plays where the adapter knows ("JACK", "PipeWire",
  // "PulseAudio", "PipeWire's PulseAudio server", "ALSA"; empty when none).
  virtual std::string getApiDisplayName() = 0;

  // Lists the devices now present; the ids stay bound to the devices listed here.
  virtual std::vector<unsigned> getDeviceIds() = 0;
  // An unknown id gives a record with id 0.
  virtual AudioDeviceInfo getDeviceInfo(unsigned deviceId) = 0;
  // 0 when there is none.
  virtual unsigned getDefaultInputDevice() = 0;
  virtual unsigned getDefaultOutputDevice() = 0;

  // Opens a 64-bit float stream. An id opens the device it was listed as, or the open
  // fails with InvalidDevice. bufferFrames is updated to what the device granted.
  virtual AudioErrorCode openStream(const AudioStreamParameters* outputParameters,
                                    const AudioStreamParameters* inputParameters,
                                    unsigned sampleRate, unsigned* bufferFrames,
                                    AudioCallback callback, void* userData,
                                    const AudioStreamOptions* options) = 0;
  // Both check the stream's state first; stopping or closing nothing is not an error.
  virtual void closeStream() = 0;
  virtual AudioErrorCode startStream() = 0;
  virtual AudioErrorCode stopStream() = 0;
  // Stops without letting the output drain. A device that stopped calling back would never
  // finish a drain, so stopping it normally could wait for ever.
  virtual AudioErrorCode abortStream() = 0;
  // A stream that the audio system closed by itself (a server that went away) reads as
  // closed and is reported once through the error callback.
  virtual bool isStreamOpen() = 0;
  virtual bool isStreamRunning() = 0;
  // The rate the open stream runs at, which may differ from the rate asked for; 0 when closed.
  virtual unsigned getStreamSampleRate() = 0;
  // Frames the stream's own processing adds between its input and its output, set after each
  // open (0 until then). An audio system that compensates for its clients' latency is told;
  // one that cannot be told ignores it.
  virtual void setStreamLatency(unsigned frames) = 0;
  // Frames the audio system reports between the open stream's input device and its output
  // device, the round trip: its buffers and its devices' own latency, without the stream's
  // processing. 0 when closed or when the system does not say.
  virtual unsigned getStreamLatency() { return 0; }
  // Why this audio system plays when one before it in the default order was expected but did
  // not answer (a PulseAudio server that is named but gone), in one sentence; else empty.
  virtual std::string getFallbackText() { return {}; }

  // The text of the last failure.
  virtual std::string getErrorText() = 0;

  // For audio systems that change their period under a running stream (JACK); the others never
  // call it. Main thread, while no stream is open.
  virtual void setPeriodCallback(AudioPeriodCallback onPeriod) { (void)onPeriod; }

  // MIDI ports on the stream's own client, for audio systems whose clients carry MIDI (JACK):
  // read and written in the stream's cycle, so the input callback runs on the audio thread.
  // Null for the others. The objects may outlive the adapter; their ports then stay closed.
  virtual std::unique_ptr<MidiInputAdapter> makeMidiInput() { return nullptr; }
  virtual std::unique_ptr<MidiOutputAdapter> makeMidiOutput() { return nullptr; }
};

}  // namespace plugin
