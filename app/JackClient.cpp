/*
 * Reaches the JACK server only if it is already running, and copies libjack's port lists into
 * strings the caller owns.
 */
#include "app/JackClient.h"

#include <mutex>

namespace plugin {
namespace {

void Quiet(const char*) {}

// libjack writes every failed connection to standard error.
void QuietLibjack() {
  // The handlers hold for the whole process, so one installation serves each later client.
  static std::once_flag once;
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
  // A null result, as when no port matches, leaves the list empty; otherwise a null entry ends the
  // array, which must go back through jack_free.
  if (const char** ports = jack_get_ports(client, nullptr, type, flags)) {
    for (std::size_t i = 0; ports[i]; ++i) names.emplace_back(ports[i]);
    jack_free(ports);
  }
  return names;
}

}  // namespace plugin
