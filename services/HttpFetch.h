#pragma once
// One request with its redirects, checked hop by hop: every hop must be a URL the services
// may fetch (https, or http to loopback under the test switch), and the bearer token goes
// only to hops on the API's own origin. Blocking; any thread; never throws.

#include "services/HttpTransport.h"

#include <string>

inline constexpr int kMaxRedirectHops = 5;

// exchange.bearerToken is sent only to URLs of bearerOrigin's origin. A refused URL or hop,
// more than kMaxRedirectHops redirects, or a rise of shouldAbort gives status 0, nothing
// sent further.
HttpAnswer FetchFollowingRedirects(HttpTransport& transport, HttpExchange exchange,
                                   const std::string& bearerOrigin);
