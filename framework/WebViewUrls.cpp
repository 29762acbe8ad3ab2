/*
 * Converts between file paths and the URLs a web view loads them by, and picks a content type from
 * a path's ending. PageUrlForPath encodes a path, and SchemeUrlToPath takes a custom-scheme URL
 * apart again. Both type lookup and scheme matching rest on the same ASCII comparison, so the
 * locale has no influence.
 */
#include "framework/WebViewUrls.h"

#include <array>
#include <utility>

#include "base/UrlText.h"

namespace plugin {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string PercentEncodePath(std::string_view path) {
  return basetext::PercentEncodePath(path);
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%4" at the end stays as it is, while "%41" becomes "A". The result
    // is not decoded again, so "%2541" gives "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>((hi << 4) | lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> SchemeUrlToPath(std::string_view url, std::string_view scheme) {
  // The length test comes first so that reading the character after the scheme stays within the
  // URL.
  if (scheme.empty() || url.size() <= scheme.size() || url[scheme.size()] != ':' ||
      !EqualsIgnoringCase(url.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(scheme.size() + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // Only an empty authority names this machine's files.
    if (!rest.starts_with('/')) return std::nullopt;
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string path = PercentDecode(rest);
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string PageUrlForPath(std::string_view scheme, std::string_view absolutePath) {
  std::string url = scheme.empty() ? std::string("file://") : std::string(scheme) + ":";
  url += PercentEncodePath(absolutePath);
  return url;
}

std::string_view PathExtension(std::string_view path) {
  // Dropping the folders first keeps a dot in a folder name from counting: "/a.b/c" has no
  // extension, "/a/x.tar.gz" has "gz".
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

const char* ContentTypeForPath(std::string_view path) {
  // The array's count must match its rows. A spare slot would hold an empty name and a null type,
  // which a path without an extension would match.
  static constexpr std::array<std::pair<std::string_view, const char*>, 17> kTypes = {{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "text/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"svg", "image/svg+xml"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
  }};
  const std::string_view ext = PathExtension(path);
  for (const auto& [name, type] : kTypes) {
    if (EqualsIgnoringCase(ext, name)) return type;
  }
  return "text/plain";
}

}  // namespace plugin
