#include "base/AtomicWrite.h"

#include "base/FileOperations.h"
#include "base/OwnerMark.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Hidden, and as long whatever the target's name: a target of 255 bytes still gets one.
constexpr std::string_view kTemporaryPrefix = ".stompforge-tmp-";

// Permission bits only: a rewritten or copied file never becomes setuid or setgid.
constexpr mode_t kKeptModeBits = 0777;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!WriteAll(to, std::string_view(buffer, static_cast<size_t>(n)))) return false;
  }
}

// A private file (0600 settings, say) must not become readable by others when rewritten.
mode_t ModeFor(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & kKeptModeBits;
  return 0666;
}

template <typename Fill>
bool Replace(const std::filesystem::path& target, FileOperationKind kind, mode_t mode,
             Fill fill) noexcept {
  try {
    if (!FileOperationAllowed(kind, target)) return false;
    mode &= kKeptModeBits;
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
      temporary = target.parent_path() / NewTemporaryFileName();
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // open() applied the umask; the old file's own bits are what the user chose.
    if (mode != 0666) (void)::fchmod(fd, mode);
    // fsync before the rename: otherwise a crash can leave the new name on an empty file.
    bool ok = fill(fd) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
  } catch (...) {
    return false;  // only the name's allocation can throw
  }
}

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& target, std::string_view bytes) noexcept {
  return Replace(target, FileOperationKind::kReplaceFile, ModeFor(target), [bytes](int fd) { return WriteAll(fd, bytes); });
}

bool ReplaceFileAtomicallyFromFile(const std::filesystem::path& target, int sourceFd,
                                   mode_t mode) noexcept {
  return Replace(target, FileOperationKind::kCopyFile, mode, [sourceFd](int fd) { return CopyAll(sourceFd, fd); });
}

std::string NewTemporaryFileName() {
  return ownermark::NewName(kTemporaryPrefix);
}

bool IsTemporaryFileName(std::string_view fileName) noexcept {
  return ownermark::IsMarkedName(fileName, kTemporaryPrefix);
}

bool IsAbandonedTemporaryFile(std::string_view fileName) noexcept {
  return ownermark::IsLeftByEndedProcess(fileName, kTemporaryPrefix);
}

std::vector<std::filesystem::path> AbandonedTemporaryFiles(
    const std::filesystem::path& folder) noexcept {
  std::vector<std::filesystem::path> found;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return found;
  try {
    while (const dirent* entry = ::readdir(dir)) {
      if (!IsAbandonedTemporaryFile(entry->d_name)) continue;
      const std::filesystem::path path = folder / entry->d_name;
      // Only a file: the writer never made anything else under such a name.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(path);
    }
  } catch (...) {
    // Only the paths' allocation can throw; what was found so far is still abandoned.
  }
  ::closedir(dir);
  return found;
}

void RemoveAbandonedTemporaryFiles(const std::filesystem::path& folder) noexcept {
  for (const std::filesystem::path& file : AbandonedTemporaryFiles(folder))
    if (!RemoveTree(file))
      std::fprintf(stderr, "Stompforge: an unfinished file write could not be removed: %s\n",
                   file.c_str());
}
