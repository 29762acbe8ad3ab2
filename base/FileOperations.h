#pragma once
// The seam every change of files and folders passes through: replacing a file, copying one,
// making a folder, renaming and removing. Each real operation first asks the installed gate;
// a refused operation fails as if the file system had refused it (errno EIO), changing
// nothing. The program installs no gate; tests install one that fails the Nth operation of a
// kind, or ends the process there, to prove every step of a folder change can be undone.
// Any thread.

#include <cstdint>
#include <filesystem>

enum class FileOperationKind : uint8_t {
  kReplaceFile,  // a whole file written through a temporary file and a rename
  kCopyFile,     // one regular file of a folder copy
  kMakeFolder,   // one folder made
  kRename,       // one entry moved to a new name
  kRemove,       // one entry removed
};

class FileOperationGate {
 public:
  virtual ~FileOperationGate() = default;
  // Asked just before an operation of `kind` on `path`; false refuses it. May end the process.
  virtual bool Allow(FileOperationKind kind, const std::filesystem::path& path) = 0;
};

// Installs the gate for the whole process (null: none) and returns the one it replaces.
// Tests only: swap it while no file operation runs.
FileOperationGate* SetFileOperationGate(FileOperationGate* gate) noexcept;
// True when no gate is installed or it allows the operation; sets errno to EIO otherwise.
bool FileOperationAllowed(FileOperationKind kind, const std::filesystem::path& path) noexcept;

// One mkdir: false when anything (a link included) already exists there or it fails.
bool MakeFolderExclusive(const std::filesystem::path& folder) noexcept;
// mkdir of the folder and its missing parents (each one made is one operation); true when it
// is a folder afterwards.
bool MakeFolders(const std::filesystem::path& folder) noexcept;

enum class RenameOutcome { kRenamed, kTargetExists, kFailed };
// Moves `from` to `to` without ever replacing an entry at `to`. Where the file system refuses
// the no-replace flag, the absence of `to` is checked before a plain rename: callers hold a
// lock that keeps other writers of that folder out.
RenameOutcome RenameWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to) noexcept;

// Removes the entry and, for a folder, everything below it, deepest first; a link is removed
// as a link, never followed. One operation per entry. True when nothing is left; at the first
// error it stops (what was removed stays removed) and returns false.
bool RemoveTree(const std::filesystem::path& path) noexcept;

// fsync of a folder, so the entries made or renamed in it survive a crash. False on failure.
bool SyncFolder(const std::filesystem::path& folder) noexcept;
