/*
 * Catches a browser redirect on a loopback TCP socket and picks parameters out of its request
 * line. OpenSignInListener gives the listening descriptor, ServeSignInCallback accepts one
 * connection, reads it, answers and closes it, and QueryValue takes the returned text apart. No
 * state is kept between calls: the listening descriptor belongs to the caller, while an accepted
 * connection is closed before its request is returned.
 */
#include "services/SignInListener.h"

#include "services/Tone3000Json.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr std::size_t kMaxRequestBytes = 8191;
constexpr long kConnectionMs = 1000;

const char kAnswerPage[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<html><body style='background:#151617;color:#eee;font-family:sans-serif;padding:32px'>"
    "<h2>Stompforge</h2><p>Login complete. You can close this window.</p></body></html>";

// True also when poll reports an error or hang-up, so the accept or recv that follows finds out
// what happened. A timeout gives false, and a signal restarts the wait.
bool WaitReadable(int fd, long waitMs) {
  pollfd entry{fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&entry, 1, static_cast<int>(waitMs));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

std::string ReadRequestLine(int connection) {
  std::string request;
  // One deadline spans all the reads, so a browser sending a byte at a time cannot stretch the
  // second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectionMs);
  char buffer[kMaxRequestBytes];
  while (request.size() < kMaxRequestBytes && request.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !WaitReadable(connection, left)) break;
    // Asking only for the room left keeps the request within 8191 bytes however the data is split.
    const ssize_t got = recv(connection, buffer, kMaxRequestBytes - request.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  return request;
}

void WriteAnswerPage(int connection) {
  const char* data = kAnswerPage;
  // Leaves out the string's terminating null, which is not part of the page.
  std::size_t left = sizeof kAnswerPage - 1;
  while (left > 0) {
    // MSG_NOSIGNAL: a browser that hung up must not raise SIGPIPE in the program.
    const ssize_t sent = send(connection, data, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    // send may take only part of the data, so the next round continues after the bytes already
    // accepted.
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
}

}  // namespace

int OpenSignInListener(int port, int& boundPort, ListenerFailure& failure) {
  boundPort = 0;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failure = ListenerFailure::Socket;
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // getsockname overwrites address with what was really bound; for port 0 that is where the
  // system's chosen port comes from.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 2) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    failure = ListenerFailure::Bind;
    return -1;
  }
  boundPort = ntohs(address.sin_port);
  failure = ListenerFailure::None;
  return fd;
}

std::string ServeSignInCallback(int listenSocket, long waitMs) {
  if (!WaitReadable(listenSocket, waitMs)) return "";
  const int connection = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return "";
  const timeval limit{kConnectionMs / 1000, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // Without a send limit, a browser that stops reading could hold the worker in WriteAnswerPage.
  setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string request = ReadRequestLine(connection);
  WriteAnswerPage(connection);
  close(connection);
  return request;
}

// For "GET /?code=ab&state=7 HTTP/1.1" the query is "code=ab&state=7", and the name "state" gives
// "7". Splitting comes before decoding, so an encoded "&" or "=" stays inside its value.
std::string QueryValue(const std::string& request, const std::string& name) {
  const std::string line = request.substr(0, request.find_first_of("\r\n"));
  const std::size_t mark = line.find('?');
  if (mark == std::string::npos) return "";
  const std::size_t end = line.find_first_of(" \t", mark + 1);
  const std::string query =
      line.substr(mark + 1, end == std::string::npos ? std::string::npos : end - mark - 1);
  std::size_t start = 0;
  for (;;) {
    const std::size_t amp = query.find('&', start);
    const std::string part =
        query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const std::size_t equals = part.find('=');
    // Without "=" the whole part is the name, and its value is empty.
    const std::string partName = part.substr(0, equals);
    if (Decode(partName) == name)
      return equals == std::string::npos ? "" : Decode(part.substr(equals + 1));
    if (amp == std::string::npos) return "";
    start = amp + 1;
  }
}
