// The sign-in's loopback listener: the input is what the browser sends to 127.0.0.1, read by
// the listener as the sign-in reads it, and the query values the sign-in takes from it.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "services/SignInListener.h"

namespace {

int Listener(int& port) {
  static int boundPort = 0;
  static const int fd = [] {
    ListenerFailure failure = ListenerFailure::None;
    const int socket = OpenSignInListener(0, boundPort, failure);
    if (socket < 0) __builtin_trap();
    return socket;
  }();
  port = boundPort;
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int port = 0;
  const int listener = Listener(port);

  // The browser's side: connect, send, and close the sending half so the read never waits.
  const int browser = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (browser < 0) __builtin_trap();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Closed with a reset: the listener closes first, and thousands of connections a second
  // would otherwise leave its side in TIME_WAIT until the loopback runs out of ports.
  const linger reset{1, 0};
  setsockopt(browser, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  // libFuzzer's timer signal may interrupt the connect, which then goes on by itself.
  while (connect(browser, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EISCONN) break;
    if (errno == EINTR || errno == EALREADY) continue;
    std::perror("fuzz: cannot connect to the listener");
    __builtin_trap();
  }
  // Beyond what the listener reads (8191 bytes) nothing matters; the socket buffer holds it.
  const size_t sent = size < 8192 ? size : 8192;
  if (sent > 0 && send(browser, data, sent, MSG_NOSIGNAL) != static_cast<ssize_t>(sent))
    __builtin_trap();
  shutdown(browser, SHUT_WR);

  const std::string request = ServeSignInCallback(listener, 1000);
  close(browser);
  if (request.size() > 8191) __builtin_trap();

  for (const char* name : {"state", "code", "canceled", "tone_id"}) (void)QueryValue(request, name);
  // The pure reader also on the bytes themselves, whatever their length.
  (void)QueryValue(std::string(reinterpret_cast<const char*>(data), size), "code");
  return 0;
}
