#pragma once
// The sign-in's loopback listener: the service sends the browser back to 127.0.0.1 with the
// authorization code in the request line. Blocking calls for the sign-in worker; QueryValue
// is pure and may be called anywhere.

#include <string>

enum class ListenerFailure { None, Socket, Bind };

// A close-on-exec TCP socket on 127.0.0.1 with address reuse, listening with a backlog of 2.
// Port 0 binds a free port. Returns the descriptor and the bound port, or -1 with the reason.
int OpenSignInListener(int port, int& boundPort, ListenerFailure& failure);

// One round of the wait: waits up to waitMs for a connection and serves it. The request is
// read until its request line ends (several reads, at most 8191 bytes, one second in all);
// the answer page goes to every connection. Returns what was read, "" when no connection
// came or nothing could be read.
std::string ServeSignInCallback(int listenSocket, long waitMs);

// The decoded value of the named query parameter of the request line (the first line of
// request); "" when it is missing. The first part with the name wins.
std::string QueryValue(const std::string& request, const std::string& name);
