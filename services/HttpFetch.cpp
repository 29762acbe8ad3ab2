#include "services/HttpFetch.h"

#include "services/UrlPolicy.h"

#include <utility>

namespace {
bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
}  // namespace

HttpAnswer FetchFollowingRedirects(HttpTransport& transport, HttpExchange exchange,
                                   const std::string& bearerOrigin) {
  const std::string token = exchange.bearerToken;
  for (int hop = 0;; ++hop) {
    if (!IsFetchAllowed(exchange.url, exchange.allowLoopbackHttp)) return {};
    exchange.bearerToken = IsSameOrigin(exchange.url, bearerOrigin) ? token : std::string();
    HttpAnswer answer = transport.Perform(exchange);
    if (exchange.shouldAbort && exchange.shouldAbort()) return {};
    if (!IsRedirect(answer.status) || answer.location.empty()) return answer;
    if (hop == kMaxRedirectHops) return {};
    // A hop that keeps the request keeps its body too (a refresh token, a sign-in code): it
    // goes nowhere but the origin it was meant for.
    if ((answer.status == 307 || answer.status == 308) && !exchange.body.empty() &&
        !IsSameOrigin(answer.location, exchange.url))
      return {};
    exchange.url = std::move(answer.location);
    // Browsers turn a redirected form post into a GET; 307 and 308 keep the request.
    if (answer.status == 303 ||
        ((answer.status == 301 || answer.status == 302) && exchange.method == "POST")) {
      exchange.method = "GET";
      exchange.body.clear();
    }
  }
}
