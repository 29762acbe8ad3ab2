#pragma once
// What the web view's custom scheme answers for one request. POSIX only, no toolkit: the
// WebKitGTK host turns the reply into a response. Main thread (it reads the file whole, within
// kMaxSchemeFileBytes).

#include <string>
#include <string_view>
#include <vector>

namespace plugin {

// Four times the largest picture the program stores or shows, and far above its page's files.
inline constexpr size_t kMaxSchemeFileBytes = size_t{64} << 20;

struct SchemeReply {
  int status = 404;
  std::string contentType;  // empty for 404
  std::string body;
};

// Serves the file named by a custom-scheme URL (either form of SchemeUrlToPath). Any regular
// file below one of trustedFolders is served; elsewhere only regular image files whose
// extension and first bytes both say PNG, JPEG, GIF or WebP, so the page can show a picture the
// user chose anywhere but cannot read the user's other files. Links are resolved before the
// check. Everything else, folders included, and any file larger than kMaxSchemeFileBytes gets
// 404.
SchemeReply ServeSchemeRequest(std::string_view url, std::string_view scheme,
                               const std::vector<std::string>& trustedFolders);

// True when the last path component ends in .png, .jpg, .jpeg, .gif or .webp (any case).
bool HasImageExtension(std::string_view path);

// True when the bytes start with a PNG, JPEG, GIF or WebP signature.
bool HasImageSignature(std::string_view firstBytes);

}  // namespace plugin
