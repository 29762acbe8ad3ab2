#pragma once
// One HTTP exchange, without redirects, retries or a rate window: the seam between the
// online services and the HTTP stack. The program's implementation (HttpTransport_curl.cpp)
// is the only code that talks to libcurl; tests put a scripted one in its place.

#include <cstddef>
#include <functional>
#include <string>

struct HttpExchange {
  std::string url;
  std::string method = "GET";
  std::string bearerToken;  // sent as "Authorization: Bearer ..." when not empty
  std::string body;         // sent with contentType only when not empty
  std::string contentType;
  std::string userAgent;
  long timeoutMs = 90000;  // the whole exchange
  long waitMs = 95000;     // how long the caller waits at most
  std::size_t maxBodyBytes = 0;
  bool allowLoopbackHttp = false;
  std::string extraCaFile;
  // Polled at least every 50 ms while the exchange runs; true gives it up.
  std::function<bool()> shouldAbort;
};

struct HttpAnswer {
  int status = 0;  // 0: no answer (refused, failed, timed out, too long, given up)
  bool hasRetryAfter = false;
  std::string retryAfter;  // the header's raw value
  std::string location;    // a redirect's target, made absolute
  std::string body;
  bool timedOut = false;  // no answer because a time-out ran out
  bool unreachable = false;  // no connection: the name did not resolve or the host refused
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Blocking; any thread; never throws.
  virtual HttpAnswer Perform(const HttpExchange& exchange) = 0;
};

// The program's transport, shared by every thread.
HttpTransport& SystemHttpTransport();
