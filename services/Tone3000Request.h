#pragma once
// Every exchange of the TONE3000 client goes through Request: the program-wide rate window,
// one attempt through the HTTP layer with its redirects, and up to three retries of an
// HTTP 429. Blocking; meant for service worker threads, whose stop and cancel flags
// (RequestFlags.h) end it early.

#include "services/HttpTransport.h"
#include "services/RequestClock.h"
#include "services/RequestRateLimiter.h"

#include <chrono>
#include <string>

struct HttpResult {
  int status = 0;             // 0: no answer (refused, failed, timed out, too long, given up)
  int retryAfterSeconds = 0;  // 0 when the header is absent or unreadable
  std::string body;
};

// Which body cap applies: JSON answers or capture files (NetworkSettings).
enum class RequestBodyLimit { Json, Capture };

// What Request runs on; the program uses the system's, tests their own.
struct RequestEnvironment {
  HttpTransport& transport;
  RequestClock& clock;
  RequestRateLimiter& limiter;
};
RequestEnvironment SystemRequestEnvironment();

// For tests: while one lives, Request and RequestOnce run in its environment instead of the
// system's, e.g. on a clock whose sleeps do not wait. Made and ended on the test's thread
// while no request runs; never nested.
class ScopedRequestEnvironment {
 public:
  explicit ScopedRequestEnvironment(const RequestEnvironment& environment);
  ~ScopedRequestEnvironment();
  ScopedRequestEnvironment(const ScopedRequestEnvironment&) = delete;
  ScopedRequestEnvironment& operator=(const ScopedRequestEnvironment&) = delete;

 private:
  RequestEnvironment environment_;
};

inline constexpr int kMaxRequestAttempts = 4;
inline constexpr int kMaxRetryAfterSeconds = 120;

HttpResult Request(const std::string& url, const std::string& method,
                   const std::string& bearerToken, const std::string& body,
                   const std::string& contentType, RequestBodyLimit limit = RequestBodyLimit::Json);
HttpResult RequestIn(const RequestEnvironment& environment, const std::string& url,
                     const std::string& method, const std::string& bearerToken,
                     const std::string& body, const std::string& contentType,
                     RequestBodyLimit limit = RequestBodyLimit::Json);

// One attempt, without the window and the retries.
HttpResult RequestOnce(const std::string& url, const std::string& method,
                       const std::string& bearerToken, const std::string& body,
                       const std::string& contentType,
                       RequestBodyLimit limit = RequestBodyLimit::Json);

// A Retry-After value in whole seconds from now: a non-negative integer, or an HTTP date
// ("Sun, 06 Nov 1994 08:49:37 GMT", read without any locale); 0 for anything else.
int ParseRetryAfter(const std::string& value, std::chrono::system_clock::time_point now);

// The program's user agent, "Stompforge/<version>".
std::string ServiceUserAgent();
