/*
 * Decides from the text of an address alone, without any name lookup, whether it may be fetched,
 * shares an origin with another or may be kept. ParseUrlOrigin reduces a URL to lower-case scheme,
 * host and port, and IsFetchAllowed and IsSameOrigin judge that result, refusing whatever it
 * cannot parse. IsSecureUrlText stands apart: it checks prefix, length and control characters
 * without parsing.
 */
#include "services/UrlPolicy.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Three digits at most keep std::stoi in range. "0" passes and "256" fails; "010" is refused
// because some address parsers read a leading zero as octal and would see 8.
bool IsDecimalOctet(const std::string& part) {
  if (part.empty() || part.size() > 3) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  if (part.size() > 1 && part[0] == '0') return false;
  return std::stoi(part) <= 255;
}

}  // namespace

// The origin is written only after the last check, so a false result leaves the caller's object as
// it was.
bool ParseUrlOrigin(const std::string& url, UrlOrigin& origin) {
  // Other URL parsers may drop such characters or read a backslash as a slash, and so find a
  // different host than this one.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  const std::string scheme = Lower(url.substr(0, schemeEnd));
  if (scheme != "https" && scheme != "http") return false;

  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  const std::string authority =
      url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                   : authorityEnd - authorityStart);
  // In "first@second" the host is the part after the sign, so user information is refused rather
  // than split off.
  if (authority.empty() || authority.find('@') != std::string::npos) return false;

  std::string host;
  std::string portText;
  // An IPv6 host has colons of its own, so the port is looked for after the bracket. "[::1]:8080"
  // gives the host "::1", the form IsLoopbackHost compares with, and port 8080.
  if (authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos || close == 1) return false;
    host = authority.substr(1, close - 1);
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return false;
      portText = after.substr(1);
      if (portText.empty()) return false;
    }
  } else {
    // Splits at the first colon. In "h:1:2" the port text is "1:2", which fails the digit check
    // below, and a bare "::1" fails for its empty host.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return false;
    }
    if (host.empty()) return false;
    for (char c : host) {
      const bool ok =
          std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
      if (!ok) return false;
    }
  }

  // Filling in the default makes an https address with ":443" and one without a port the same
  // origin. The five-digit limit keeps std::stoi from overflowing.
  int port = scheme == "https" ? 443 : 80;
  if (!portText.empty()) {
    if (portText.size() > 5) return false;
    for (char c : portText)
      if (c < '0' || c > '9') return false;
    port = std::stoi(portText);
    if (port < 1 || port > 65535) return false;
  }
  origin.scheme = scheme;
  origin.host = Lower(host);
  origin.port = port;
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  const std::string h = Lower(host);
  if (h == "localhost" || h == "::1") return true;
  std::string parts[4];
  int count = 0;
  std::size_t start = 0;
  // Each pass stores one part. "127.1" stops with two parts and is refused, while "127.0.0.1.x"
  // still has a dot after its fourth part and returns false inside the loop.
  while (count < 4) {
    const std::size_t dot = h.find('.', start);
    parts[count++] = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (dot == std::string::npos) break;
    start = dot + 1;
    if (count == 4) return false;  // a fifth part
  }
  if (count != 4) return false;
  for (const std::string& part : parts)
    if (!IsDecimalOctet(part)) return false;
  return parts[0] == "127";
}

bool IsFetchAllowed(const std::string& url, bool allowLoopbackHttp) {
  UrlOrigin origin;
  if (!ParseUrlOrigin(url, origin)) return false;
  if (origin.scheme == "https") return true;
  // The scheme can only be http here, since ParseUrlOrigin accepts no third one.
  return allowLoopbackHttp && IsLoopbackHost(origin.host);
}

bool IsSameOrigin(const std::string& a, const std::string& b) {
  UrlOrigin first;
  UrlOrigin second;
  // An address that does not parse has no origin, so even two identical ones compare as different.
  if (!ParseUrlOrigin(a, first) || !ParseUrlOrigin(b, second)) return false;
  return first.scheme == second.scheme && first.host == second.host && first.port == second.port;
}

bool IsSecureUrlText(const std::string& url) {
  constexpr std::size_t kMaxUrlBytes = 512;
  if (url.rfind("https://", 0) != 0 || url.size() > kMaxUrlBytes) return false;
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up could be negative and fail the test for control
    // characters, which would refuse UTF-8 text.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}
