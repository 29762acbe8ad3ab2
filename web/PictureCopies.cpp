#include "web/PictureCopies.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileStatus.h"

namespace webbridge {

namespace {

namespace fs = std::filesystem;

std::optional<FileVersion> StampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileVersion::Of(st);
}

struct Decision {
  FileVersion thumb;
  FileVersion picture;
  bool isCopy = false;
};

// A full program folder has 30 pedals of two pictures each; far more pairs mean the folders
// changed, and the oldest decisions go.
constexpr size_t kMaxDecisions = 256;

std::mutex decisionsMutex;
std::map<std::pair<std::string, std::string>, Decision> decisions;

// Reads as much of count bytes as the file gives; 0 at its end, -1 on an error.
ssize_t ReadUpTo(int fd, char* into, size_t count) {
  size_t got = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, into + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A block at a time: pictures a user put in a pedal folder may be of any size.
bool SameBytes(const fs::path& a, const fs::path& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fa < 0) return false;
  const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  constexpr size_t kBlock = 64 * 1024;
  std::string blockA(kBlock, '\0');
  std::string blockB(kBlock, '\0');
  bool same = true;
  for (;;) {
    const ssize_t na = ReadUpTo(fa, blockA.data(), kBlock);
    const ssize_t nb = ReadUpTo(fb, blockB.data(), kBlock);
    if (na < 0 || nb < 0 || na != nb ||
        blockA.compare(0, static_cast<size_t>(na), blockB, 0, static_cast<size_t>(nb)) != 0) {
      same = false;
      break;
    }
    if (na == 0) break;
  }
  ::close(fa);
  ::close(fb);
  return same;
}

}  // namespace

bool IsByteCopy(const fs::path& thumb, const fs::path& picture) {
  const std::optional<FileVersion> thumbStamp = StampOf(thumb);
  const std::optional<FileVersion> pictureStamp = StampOf(picture);
  if (!thumbStamp || !pictureStamp || thumbStamp->size != pictureStamp->size) return false;
  const std::pair<std::string, std::string> key{thumb.native(), picture.native()};
  {
    const std::lock_guard<std::mutex> lock(decisionsMutex);
    const auto found = decisions.find(key);
    if (found != decisions.end() && found->second.thumb == *thumbStamp &&
        found->second.picture == *pictureStamp)
      return found->second.isCopy;
  }
  // Read outside the lock: another state may be built meanwhile.
  const bool isCopy = SameBytes(thumb, picture);
  // Kept only when neither file changed while it was read.
  if (StampOf(thumb) != thumbStamp || StampOf(picture) != pictureStamp) return isCopy;
  const std::lock_guard<std::mutex> lock(decisionsMutex);
  if (decisions.size() >= kMaxDecisions) decisions.clear();
  decisions[key] = {*thumbStamp, *pictureStamp, isCopy};
  return isCopy;
}

}  // namespace webbridge
