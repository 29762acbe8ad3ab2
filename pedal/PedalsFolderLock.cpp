#include "pedal/PedalsFolderLock.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileOperations.h"
#include "pedal/SaveJournal.h"

namespace fs = std::filesystem;

namespace pedalsfolder {

namespace {

int OpenLockFile(const fs::path& pedalsFolder) {
  struct stat st {};
  if (::stat(pedalsFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  const fs::path file = pedalsFolder / std::string(kLockFileName);
  return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// The deletion leftovers directly inside `folder`; none when it cannot be listed.
std::vector<fs::path> Leftovers(const fs::path& folder) {
  std::vector<fs::path> leftovers;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return leftovers;
  while (const dirent* entry = ::readdir(dir))
    if (std::string_view(entry->d_name).starts_with(kDeletingPrefix))
      leftovers.push_back(folder / entry->d_name);
  ::closedir(dir);
  return leftovers;
}

void RemoveLeftovers(const std::vector<fs::path>& leftovers) {
  for (const fs::path& leftover : leftovers)
    if (!RemoveTree(leftover))
      std::fprintf(stderr, "Stompforge: a deleted pedal could not be removed completely: %s\n",
                   leftover.c_str());
}

// The pedal folders listed from `folder` that hold what an interrupted save left.
std::vector<fs::path> UnfinishedSaves(const fs::path& folder) {
  return savejournal::FoldersWithSaveLeftovers(
      folder, [](std::string_view name) { return !IsReservedName(name); });
}

}  // namespace

bool IsReservedName(std::string_view name) {
  return name.starts_with(kCreatingPrefix) || name.starts_with(kDeletingPrefix) ||
         name.starts_with(kImportingPrefix);
}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Lock::~Lock() {
  Release();
}

void Lock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

Lock Lock::Acquire(const fs::path& pedalsFolder, std::chrono::milliseconds wait) {
  Lock lock;
  const int fd = OpenLockFile(pedalsFolder);
  if (fd < 0) return lock;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock.fd_ = fd;
      return lock;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(fd);
  return lock;
}

void Recover(const fs::path& pedalsFolder) noexcept {
  try {
    // Nearly always there is nothing to do: look before taking the lock, look again after.
    if (Leftovers(pedalsFolder).empty() && Leftovers(pedalsFolder / "Pedals").empty() &&
        UnfinishedSaves(pedalsFolder).empty() && UnfinishedSaves(pedalsFolder / "Pedals").empty())
      return;
    Lock lock = Lock::Acquire(pedalsFolder, std::chrono::milliseconds(0));
    if (!lock.IsHeld()) return;
    RemoveLeftovers(Leftovers(pedalsFolder));
    RemoveLeftovers(Leftovers(pedalsFolder / "Pedals"));
    for (const fs::path& folder : {pedalsFolder, pedalsFolder / "Pedals"})
      for (const fs::path& pedal : UnfinishedSaves(folder))
        (void)savejournal::RecoverPedalFolder(pedal);
  } catch (...) {
    // Recovery is a courtesy before a reload: a failure here must not stop the reload.
  }
}

}  // namespace pedalsfolder
