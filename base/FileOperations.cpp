/*
 * Makes, renames and removes folder entries with direct system calls, asking one process-wide gate
 * before each change. Results are plain values, with errno carrying the reason between the steps,
 * so a refusal by the gate takes the same path as a system error. Making folders recurses upwards
 * to the first existing parent; removing recurses downwards and takes a folder after its contents.
 */
#include "base/FileOperations.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<FileOperationGate*> installedGate{nullptr};

bool RemoveOne(const fs::path& path, bool isFolder) {
  if (!FileOperationAllowed(FileOperationKind::kRemove, path)) return false;
  // An entry that vanished meanwhile (ENOENT) counts as removed.
  return (isFolder ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0 || errno == ENOENT;
}

bool RemoveBelow(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return RemoveOne(path, false);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  // The names are collected and the folder closed before anything is removed, so the listing is
  // not disturbed and deep trees do not hold one open handle per level.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const bool listed = errno == 0;
  ::closedir(dir);
  if (!listed) return false;
  for (const std::string& name : names)
    if (!RemoveBelow(path / name)) return false;
  return RemoveOne(path, true);
}

}  // namespace

FileOperationGate* SetFileOperationGate(FileOperationGate* gate) noexcept {
  return installedGate.exchange(gate);
}

bool FileOperationAllowed(FileOperationKind kind, const fs::path& path) noexcept {
  FileOperationGate* gate = installedGate.load();
  if (!gate) return true;
  try {
    if (gate->Allow(kind, path)) return true;
  } catch (...) {
  }
  // Set last, as the gate may have changed errno: a stale EEXIST or ENOENT would read as success
  // to the callers. A gate that throws refuses too.
  errno = EIO;
  return false;
}

bool MakeFolderExclusive(const fs::path& folder) noexcept {
  if (!FileOperationAllowed(FileOperationKind::kMakeFolder, folder)) return false;
  return ::mkdir(folder.c_str(), 0777) == 0;
}

bool MakeFolders(const fs::path& folder) noexcept {
  try {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const fs::path parent = folder.parent_path();
    // The root is its own parent, and a relative name like "a" has an empty one; both end the
    // recursion.
    if (!parent.empty() && parent != folder && !MakeFolders(parent)) return false;
    if (MakeFolderExclusive(folder)) return true;
    // Someone else may have made the folder since the first check, or the path ends in a slash:
    // for "a/b/" the parent step already made "a/b".
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  } catch (...) {
    return false;
  }
}

RenameOutcome RenameWithoutReplacing(const fs::path& from, const fs::path& to) noexcept {
  if (!FileOperationAllowed(FileOperationKind::kRename, to)) return RenameOutcome::kFailed;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return RenameOutcome::kRenamed;
  if (errno == EEXIST) return RenameOutcome::kTargetExists;
  if (errno != EINVAL && errno != ENOSYS) return RenameOutcome::kFailed;
  // This file system has no no-replace rename; the caller's lock keeps the check valid.
  struct stat st {};
  // lstat, so that even a dangling link at `to` counts as existing.
  if (::lstat(to.c_str(), &st) == 0) return RenameOutcome::kTargetExists;
  if (errno != ENOENT) return RenameOutcome::kFailed;
  return ::rename(from.c_str(), to.c_str()) == 0 ? RenameOutcome::kRenamed : RenameOutcome::kFailed;
}

bool RemoveTree(const fs::path& path) noexcept {
  try {
    return RemoveBelow(path);
  } catch (...) {
    return false;
  }
}

bool SyncFolder(const fs::path& folder) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool isSynced = ::fsync(fd) == 0;
  ::close(fd);
  return isSynced;
}
