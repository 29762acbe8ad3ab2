#pragma once
// Which URLs the online services may fetch, and whose origin a URL has. Pure string work,
// any thread. The parser is strict on purpose: a URL it cannot read with certainty is
// refused, so the host checked here is the host the HTTP layer connects to.

#include <string>

struct UrlOrigin {
  std::string scheme;  // lower case: "https" or "http"
  std::string host;    // lower case; IPv6 without brackets
  int port = 0;        // explicit, or the scheme's default
};

// False for anything that is not an absolute http(s) URL with a plain host: user info,
// blanks, control bytes or backslashes in it, a bad port.
bool ParseUrlOrigin(const std::string& url, UrlOrigin& origin);

bool IsLoopbackHost(const std::string& host);

// https anywhere; plain http only to a loopback address and only when allowLoopbackHttp.
bool IsFetchAllowed(const std::string& url, bool allowLoopbackHttp);

// Same scheme, host and port; false when either does not parse.
bool IsSameOrigin(const std::string& a, const std::string& b);

// The rule for addresses taken from a service's documents and shown or opened later: text
// that begins with "https://" (lower case), is at most 512 bytes and has no control byte.
bool IsSecureUrlText(const std::string& url);
