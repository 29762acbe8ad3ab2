#pragma once
// Opening JACK clients and listing ports: shared by the JACK audio adapter and the MIDI ports of
// its client. Main thread.

#include <jack/jack.h>

#include <string>
#include <vector>

namespace plugin {

// A client of the server the environment names, or null when none answers. Never starts a
// server; libjack's complaints are silenced, as an absent server is an answer.
jack_client_t* OpenJackClient(const char* name);

// The full names of the ports of that type ("32 bit float mono audio", "8 bit raw midi") with
// all of these flags, in the server's order.
std::vector<std::string> JackPortNames(jack_client_t* client, const char* type,
                                       unsigned long flags);

}  // namespace plugin
