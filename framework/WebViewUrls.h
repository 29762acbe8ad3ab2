#pragma once
// URL texts of the web view host: percent-encoding, the two forms of custom-scheme URLs and
// the content type of a served file. Plain functions, usable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace plugin {

// Copies ASCII letters, digits and "/-._~"; every other byte (each byte of a multi-byte UTF-8
// character included) becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncodePath(std::string_view path);

// Turns each "%" followed by two hexadecimal digits into its byte; other text is kept as is.
std::string PercentDecode(std::string_view text);

// The absolute file path named by a URL of the given scheme, for both forms in use:
// "scheme:" + path (the page) and "scheme://" + path + "?v=..." (local images). The scheme is
// compared without regard to case, the query and fragment are ignored and the path is
// percent-decoded. Empty when the URL is of another scheme, names a host, is not absolute or
// decodes to a text holding a zero byte.
std::optional<std::string> SchemeUrlToPath(std::string_view url, std::string_view scheme);

// The URL under which the page at an absolute path is loaded: scheme + ":" + encoded path, or
// "file://" + encoded path when scheme is empty.
std::string PageUrlForPath(std::string_view scheme, std::string_view absolutePath);

// The "Content-Type" for a file, chosen by the extension of its last path component without
// regard to case; "text/plain" when the extension is unknown or missing.
const char* ContentTypeForPath(std::string_view path);

// The text after the last "." of the last path component; empty when there is none.
std::string_view PathExtension(std::string_view path);

// ASCII-only comparison without regard to case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace plugin
