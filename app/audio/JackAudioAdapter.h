#pragma once
// The audio adapter for a JACK server, on libjack itself. Only its files (JackAudioAdapter.cpp,
// JackClient, JackMidiPorts) include JACK's headers.
//
// It lists one device: the server, named after the client of its physical ports ("system"),
// with its physical capture ports as input channels and its physical playback ports as output
// channels. A stream is a client of its own named after the stream, with ports "inport N" and
// "outport N" connected to the physical ports from the first channel on. Each cycle reads the
// input ports, runs the stream callback and writes the output ports, so a sample leaves in the
// cycle it arrived in, at whatever period the server runs: a change of the server's period keeps
// the stream playing. The MIDI objects it makes put their ports on that same client
// (JackMidiPorts.h).
//
// A stream opened again connects its ports as the stream before it had them when it stopped, or
// when its server went away (as the server last told them): to the clients that are there, and
// for a few seconds to those that come back later. A connection the user took away stays away.

#include <memory>

#include "app/audio/AudioAdapter.h"

namespace plugin {

// Main thread. True when a JACK server answers (a client could connect); never starts one.
bool JackServerAnswers();

// Main thread. Never throws; without a server the adapter lists no devices and refuses to
// open streams. onError may be empty.
std::unique_ptr<AudioAdapter> MakeJackAudioAdapter(AudioErrorCallback onError);

}  // namespace plugin
