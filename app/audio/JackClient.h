#pragma once
// Opening JACK clients and listing ports: shared by the JACK audio adapter and the MIDI ports of
// its client. Main thread.

#include <jack/jack.h>

#include <map>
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

// What the ports of one client are connected to: each port's short name, and the full names of
// its peers in the order they were connected.
using JackPortPeers = std::map<std::string, std::vector<std::string>>;

// The connections of every port of this client, as the server has them now.
JackPortPeers JackOwnConnections(jack_client_t* client);

}  // namespace plugin
