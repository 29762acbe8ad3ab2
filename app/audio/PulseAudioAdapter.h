#pragma once
// The audio adapter for a PulseAudio server (and PipeWire's PulseAudio server), on libpulse
// itself. Only its files (PulseAudioAdapter.cpp, PulseConnection) include libpulse's headers.
//
// It lists the server's sinks as output devices and its sources (not the monitors of sinks) as
// input devices, each under its description; devices that share one are told apart by a number
// in the order the server lists them ("AmpOut", "AmpOut (2)"), and each record carries the
// server's own name, by which the device is opened. The defaults are the server's.
//
// A stream asks the server for buffers of its own size: the capture stream a fragment of one
// period, the playback stream a target of a few periods, the server adjusting its devices'
// latency to them. Each period that arrives is run through the stream callback and written
// out at once, on libpulse's loop thread; without an input the playback stream's requests
// drive it. On PipeWire's server the stream plays on PipeWire's graph instead
// (app/audio/PipeWireStream.h), when the graph here has the devices.

#include <memory>
#include <string>

#include "app/audio/AudioAdapter.h"

namespace plugin {

// Main thread. True when a PulseAudio server answers; never starts one. Only the first look at a
// server waits for it to connect (app/audio/PulseLister.h): later, one that does not answer at once is
// taken as silent. When none answers but one was expected (PULSE_SERVER names one, or the user's
// socket is there), *silent gets the sentence that says so, else it is emptied.
bool PulseServerAnswers(std::string* silent = nullptr);

// Main thread. Never throws: without a server the adapter lists no devices and refuses to open
// streams. Its listings come from the process's lister (app/audio/PulseLister.h), on a connection
// apart from the stream's, and never keep the main thread waiting on a server that hangs.
// onError may be empty.
std::unique_ptr<AudioAdapter> MakePulseAudioAdapter(AudioErrorCallback onError);

}  // namespace plugin
