#include "framework/WebViewScheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "framework/WebViewUrls.h"

namespace plugin {
namespace {

// Longest signature checked below (WebP: "RIFF", 4 size bytes, "WEBP").
constexpr size_t kSignatureBytes = 12;

std::string CanonicalPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  free(resolved);
  return out;
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : mFd(fd) {}
  ~ScopedFd() {
    if (mFd >= 0) close(mFd);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int Get() const { return mFd; }

 private:
  int mFd;
};

// Reads up to maxBytes from the current position.
bool ReadBytes(int fd, std::string& out, size_t maxBytes) {
  char buffer[65536];
  while (out.size() < maxBytes) {
    const size_t want = std::min(sizeof buffer, maxBytes - out.size());
    const ssize_t got = read(fd, buffer, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace

bool HasImageExtension(std::string_view path) {
  const std::string_view ext = PathExtension(path);
  for (const char* known : {"png", "jpg", "jpeg", "gif", "webp"}) {
    if (EqualsIgnoringCase(ext, known)) return true;
  }
  return false;
}

bool HasImageSignature(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return true;
  if (b.starts_with("\xFF\xD8\xFF")) return true;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return true;
  return b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP";
}

SchemeReply ServeSchemeRequest(std::string_view url, std::string_view scheme,
                               const std::vector<std::string>& trustedFolders) {
  SchemeReply notFound;
  const std::optional<std::string> requested = SchemeUrlToPath(url, scheme);
  if (!requested) return notFound;
  const std::string real = CanonicalPath(*requested);
  if (real.empty()) return notFound;

  // Opening a FIFO or a device could block the main thread or act on the device: only a
  // regular file is opened, and O_NONBLOCK covers one swapped in meanwhile. The canonical path
  // holds no link, so O_NOFOLLOW only refuses a link swapped in.
  struct stat st {};
  if (lstat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound;
  ScopedFd fd(open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.Get() < 0 || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return notFound;
  if (static_cast<uintmax_t>(st.st_size) > kMaxSchemeFileBytes) return notFound;

  bool trusted = false;
  for (const std::string& folder : trustedFolders) {
    if (IsBelow(real, CanonicalPath(folder))) {
      trusted = true;
      break;
    }
  }

  SchemeReply reply;
  if (!trusted) {
    if (!HasImageExtension(real)) return notFound;
    if (!ReadBytes(fd.Get(), reply.body, kSignatureBytes) || !HasImageSignature(reply.body)) {
      return notFound;
    }
  }
  // One byte past the bound tells a file that grew since it was measured.
  if (!ReadBytes(fd.Get(), reply.body, kMaxSchemeFileBytes + 1) ||
      reply.body.size() > kMaxSchemeFileBytes)
    return notFound;
  reply.status = 200;
  reply.contentType = ContentTypeForPath(*requested);
  return reply;
}

}  // namespace plugin
