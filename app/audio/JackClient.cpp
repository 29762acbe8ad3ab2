/*
 * Wraps libjack's C calls so that callers get plain strings: each null-terminated array it returns
 * is copied, then released with jack_free. The connection snapshot is built on the port listing,
 * filtered by name.
 */
#include "app/audio/JackClient.h"

#include <mutex>

namespace plugin {
namespace {

void Quiet(const char*) {}

// libjack writes every failed connection to standard error.
void QuietLibjack() {
  static std::once_flag once;
  // The handlers are global to the process, not per client, so setting them once is enough.
  std::call_once(once, [] {
    jack_set_error_function(&Quiet);
    jack_set_info_function(&Quiet);
  });
}

}  // namespace

jack_client_t* OpenJackClient(const char* name) {
  QuietLibjack();
  jack_status_t status{};
  return jack_client_open(name, JackNoStartServer, &status);
}

std::vector<std::string> JackPortNames(jack_client_t* client, const char* type,
                                       unsigned long flags) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, nullptr, type, flags)) {
    for (std::size_t i = 0; ports[i]; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
  }
  return names;
}

JackPortPeers JackOwnConnections(jack_client_t* client) {
  JackPortPeers peers;
  // The colon ends the match at the whole client name: "amp:" takes "amp:inport 1" but not
  // "amp2:inport 1".
  const std::string own = std::string(jack_get_client_name(client)) + ":";
  for (const std::string& name : JackPortNames(client, nullptr, 0)) {
    if (name.compare(0, own.size(), own) != 0) continue;
    jack_port_t* port = jack_port_by_name(client, name.c_str());
    if (!port) continue;
    // Made before the peers are asked for, so an unconnected port still appears, with an empty
    // list.
    std::vector<std::string>& each = peers[name.substr(own.size())];
    if (const char** connected = jack_port_get_all_connections(client, port)) {
      for (std::size_t i = 0; connected[i]; ++i) each.emplace_back(connected[i]);
      jack_free(connected);
    }
  }
  return peers;
}

}  // namespace plugin
