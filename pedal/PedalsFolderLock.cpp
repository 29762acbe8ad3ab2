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

#include "base/AtomicWrite.h"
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

// What recovery looks for inside a folder pedals are listed from: deletion leftovers and save
// markers directly in it, and temporary files of ended writers there and in each pedal folder.
// One listing of it and one of each pedal folder: it runs before every reload.
struct Pending {
  std::vector<fs::path> deletions;
  std::vector<fs::path> saveMarkers;
  std::vector<fs::path> temporaries;
  bool IsEmpty() const { return deletions.empty() && saveMarkers.empty() && temporaries.empty(); }
};

bool IsFolderEntry(const fs::path& folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::lstat((folder / entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A write cut short by a kill leaves its temporary file beside the file it was replacing.
void FindAbandonedTemporaries(const fs::path& folder, std::vector<fs::path>& found) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir))
    if (IsAbandonedTemporaryFile(entry->d_name) && !IsFolderEntry(folder, *entry))
      found.push_back(folder / entry->d_name);
  ::closedir(dir);
}

Pending FindPending(const fs::path& folder) {
  Pending pending;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return pending;
  std::vector<fs::path> pedalFolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.starts_with(kDeletingPrefix))
      pending.deletions.push_back(folder / entry->d_name);
    else if (name.starts_with(kSavingPrefix))
      pending.saveMarkers.push_back(folder / entry->d_name);
    else if (!IsFolderEntry(folder, *entry))
      continue;
    else if (name != "." && name != ".." && !IsReservedName(name))
      pedalFolders.push_back(folder / entry->d_name);
  }
  ::closedir(dir);
  FindAbandonedTemporaries(folder, pending.temporaries);
  for (const fs::path& pedalFolder : pedalFolders)
    FindAbandonedTemporaries(pedalFolder, pending.temporaries);
  return pending;
}

void RemoveLeftovers(const std::vector<fs::path>& leftovers, const char* what) {
  for (const fs::path& leftover : leftovers)
    if (!RemoveTree(leftover))
      std::fprintf(stderr, "Stompforge: %s: %s\n", what, leftover.c_str());
}

fs::path MarkerOf(const fs::path& pedalFolder) {
  return pedalFolder.parent_path() / (std::string(kSavingPrefix) + pedalFolder.filename().string());
}

// Finishes the save a marker points to; the marker goes once nothing of it is left. A marker
// naming no pedal folder (or one without anything of a save) is simply removed.
void FinishMarkedSave(const fs::path& marker) {
  const std::string name = marker.filename().string().substr(kSavingPrefix.size());
  const bool isPedalName = !name.empty() && name != "." && name != ".." && !IsReservedName(name);
  if (isPedalName && !savejournal::RecoverPedalFolder(marker.parent_path() / name)) return;
  if (RemoveTree(marker)) (void)SyncFolder(marker.parent_path());
}

}  // namespace

bool IsReservedName(std::string_view name) {
  return name.starts_with(kCreatingPrefix) || name.starts_with(kDeletingPrefix) ||
         name.starts_with(kImportingPrefix) || name.starts_with(kSavingPrefix);
}

bool MarkSave(const fs::path& pedalFolder) noexcept {
  try {
    const fs::path marker = MarkerOf(pedalFolder);
    errno = 0;  // a refused make leaves errno as it was
    if (!MakeFolderExclusive(marker) && errno != EEXIST) return false;
    return SyncFolder(marker.parent_path());
  } catch (...) {
    return false;
  }
}

bool UnmarkSave(const fs::path& pedalFolder) noexcept {
  try {
    if (!savejournal::RecoverPedalFolder(pedalFolder)) return false;
    const fs::path marker = MarkerOf(pedalFolder);
    if (!RemoveTree(marker)) return false;
    (void)SyncFolder(marker.parent_path());
    return true;
  } catch (...) {
    return false;
  }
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
    const fs::path folders[] = {pedalsFolder, pedalsFolder / "Pedals"};
    if (FindPending(folders[0]).IsEmpty() && FindPending(folders[1]).IsEmpty()) return;
    Lock lock = Lock::Acquire(pedalsFolder, std::chrono::milliseconds(0));
    if (!lock.IsHeld()) return;
    for (const fs::path& folder : folders) {
      const Pending pending = FindPending(folder);
      RemoveLeftovers(pending.deletions, "a deleted pedal could not be removed completely");
      RemoveLeftovers(pending.temporaries, "an unfinished file write could not be removed");
      for (const fs::path& marker : pending.saveMarkers) FinishMarkedSave(marker);
    }
  } catch (...) {
    // Recovery is a courtesy before a reload: a failure here must not stop the reload.
  }
}

}  // namespace pedalsfolder
