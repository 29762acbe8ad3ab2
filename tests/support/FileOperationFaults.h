#pragma once
// A gate for the file-operation seam (base/FileOperations.h) that counts the operations of
// each kind and fails, or ends the process at, the Nth of one kind. Installed for a scope.

#include <array>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "base/FileOperations.h"

namespace testsupport {

inline constexpr std::array kFileOperationKinds = {
    FileOperationKind::kReplaceFile, FileOperationKind::kCopyFile, FileOperationKind::kMakeFolder,
    FileOperationKind::kRename, FileOperationKind::kRemove};

inline const char* KindName(FileOperationKind kind) {
  switch (kind) {
    case FileOperationKind::kReplaceFile: return "replace";
    case FileOperationKind::kCopyFile: return "copy";
    case FileOperationKind::kMakeFolder: return "mkdir";
    case FileOperationKind::kRename: return "rename";
    case FileOperationKind::kRemove: return "remove";
  }
  return "?";
}

class FileOperationFaults : public FileOperationGate {
 public:
  enum class Action { kFail, kExit };

  // Counts only (N = 0), or acts at the Nth (from 1) operation of `kind`.
  FileOperationFaults() : previous_(SetFileOperationGate(this)) {}
  FileOperationFaults(FileOperationKind kind, size_t n, Action action = Action::kFail)
      : kind_(kind), n_(n), action_(action), previous_(SetFileOperationGate(this)) {}
  ~FileOperationFaults() override { SetFileOperationGate(previous_); }
  FileOperationFaults(const FileOperationFaults&) = delete;
  FileOperationFaults& operator=(const FileOperationFaults&) = delete;

  bool Allow(FileOperationKind kind, const std::filesystem::path& path) override {
    const size_t seen = ++counts_[static_cast<size_t>(kind)];
    if (n_ == 0 || kind != kind_ || seen != n_) return true;
    fired_ = true;
    firedPath_ = path;
    if (action_ == Action::kExit) ::_exit(0);  // as a crash: no destructor, no flush
    return false;
  }

  size_t Count(FileOperationKind kind) const { return counts_[static_cast<size_t>(kind)]; }
  bool Fired() const { return fired_; }
  const std::filesystem::path& FiredPath() const { return firedPath_; }

 private:
  FileOperationKind kind_ = FileOperationKind::kReplaceFile;
  size_t n_ = 0;
  Action action_ = Action::kFail;
  std::array<size_t, 5> counts_{};
  bool fired_ = false;
  std::filesystem::path firedPath_;
  FileOperationGate* previous_ = nullptr;
};

}  // namespace testsupport
