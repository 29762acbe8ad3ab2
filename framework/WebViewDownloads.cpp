/*
 * Prepares a private, unique place for each download and returns the path without creating the
 * file itself. MakeDownloadPath first creates or checks a per-user folder, then makes a randomly
 * named folder inside it and appends the cleaned file name. The check comes first because
 * everything below relies on that folder belonging to this user.
 */
#include "framework/WebViewDownloads.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plugin {
namespace {

bool RandomUuid(std::string& out) {
  unsigned char b[16];
  size_t have = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues at offset have until all 16 are filled.
  while (have < sizeof b) {
    const ssize_t got = getrandom(b + have, sizeof b - have, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    have += static_cast<size_t>(got);
  }
  // The masks keep the random low bits: 0xAB in b[6] becomes 0x4B, and 0xFF in b[8] becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  snprintf(text, sizeof text,
           "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1], b[2],
           b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  out = text;
  return true;
}

bool EnsurePrivateFolder(const std::string& folder) {
  // An existing entry is no error yet; the checks below decide whether it can be used.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "Stompforge web view: cannot create %s: %s\n", folder.c_str(), strerror(errno));
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link fails S_ISDIR even when it points to a folder.
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    fprintf(stderr, "Stompforge web view: refusing download folder %s\n", folder.c_str());
    return false;
  }
  // One left behind with looser rights (an older run, another umask) becomes private again.
  if ((st.st_mode & 07777) != 0700 && chmod(folder.c_str(), 0700) != 0) {
    fprintf(stderr, "Stompforge web view: cannot make %s private: %s\n", folder.c_str(),
            strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

std::string SafeDownloadName(std::string_view suggestedName) {
  // "a/../x.txt" gives "x.txt", while "dir/" leaves an empty name that becomes "download".
  const size_t slash = suggestedName.find_last_of('/');
  std::string name(slash == std::string_view::npos ? suggestedName
                                                   : suggestedName.substr(slash + 1));
  // A NUL inside the name would end the path early in C calls, so the whole name is dropped.
  if (name.find('\0') != std::string::npos) name.clear();
  if (name.empty() || name == "." || name == "..") name = "download";
  return name;
}

bool MakeDownloadPath(const std::string& tempFolder, std::string_view suggestedName,
                      std::string& localPath) {
  localPath.clear();
  std::string base = tempFolder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // "/tmp//" has become "/tmp" by now; a bare "/" turns into an empty prefix so that the path does
  // not start with two slashes.
  const std::string userFolder =
      (base == "/" ? std::string() : base) + "/stompforge-downloads-" + std::to_string(geteuid());
  if (!EnsurePrivateFolder(userFolder)) return false;
  std::string uuid;
  if (!RandomUuid(uuid)) {
    fprintf(stderr, "Stompforge web view: no random bytes for a download folder\n");
    return false;
  }
  const std::string folder = userFolder + "/" + uuid;
  // Unlike the per-user folder, an existing folder counts as failure here, so two downloads never
  // share one.
  if (mkdir(folder.c_str(), 0700) != 0) {
    fprintf(stderr, "Stompforge web view: cannot create %s: %s\n", folder.c_str(), strerror(errno));
    return false;
  }
  localPath = folder + "/" + SafeDownloadName(suggestedName);
  return true;
}

}  // namespace plugin
