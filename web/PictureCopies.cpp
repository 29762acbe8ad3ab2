#include "web/PictureCopies.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>

#include "base/FileRead.h"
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
  const std::optional<std::string> thumbBytes = ReadWholeFile(thumb).bytes;
  const bool isCopy = thumbBytes && ReadWholeFile(picture).bytes == thumbBytes;
  // Kept only when neither file changed while it was read.
  if (StampOf(thumb) != thumbStamp || StampOf(picture) != pictureStamp) return isCopy;
  const std::lock_guard<std::mutex> lock(decisionsMutex);
  if (decisions.size() >= kMaxDecisions) decisions.clear();
  decisions[key] = {*thumbStamp, *pictureStamp, isCopy};
  return isCopy;
}

}  // namespace webbridge
