#include "framework/PlatformFolders_linux.h"
#include "services/Tone3000Folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kMaxNameClashes = 10000;

}  // namespace

std::filesystem::path DownloadRoot() {
  const std::filesystem::path root =
      std::filesystem::path(plugin::folders::Temporary()) / kDownloadRootName;
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Checked through a descriptor of the folder itself, so no planted link is followed in
  // between: in a shared temporary folder another user could otherwise get the captures.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status {};
  const bool isOurs = ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
                      status.st_uid == ::geteuid() &&
                      ((status.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  return isOurs ? root : std::filesystem::path();
}

std::filesystem::path MakeNewFolder(const std::filesystem::path& parent, const std::string& base) {
  for (int attempt = 1; attempt <= kMaxNameClashes; ++attempt) {
    const std::filesystem::path folder =
        parent / (attempt == 1 ? base : base + "-" + std::to_string(attempt));
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
    if (errno != EEXIST) return {};
  }
  return {};
}

bool PathExists(const std::filesystem::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}
