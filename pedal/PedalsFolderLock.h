#pragma once
// What authoring keeps in the Pedals folder besides pedals: staging folders under reserved
// names, and ".stompforge-lock", whose flock every folder change and every recovery pass
// holds, so that a second running program never recovers a change still in progress.
// Staging names carry the owner mark of the process that made them (base/OwnerMark.h): the
// recovery pass removes only entries it can prove are its program's own and abandoned, never a
// user's entry of any name. Any thread; the lock is per open file, so one process taking it
// twice waits for itself.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "pedal/SaveJournal.h"

namespace pedalsfolder {

// A pedal being built, before its one rename into place.
inline constexpr std::string_view kCreatingPrefix = ".stompforge-creating-";
// A pedal moved aside to be removed; whatever is left of it goes at the next recovery pass
// when the deletion record beside it names it.
inline constexpr std::string_view kDeletingPrefix = ".stompforge-deleting-";
inline constexpr std::string_view kDeletionRecordName = ".stompforge-deletions";
// A pedal folder being imported.
inline constexpr std::string_view kImportingPrefix = ".stompforge-importing-";
// Import folders of earlier versions: never listed, and never removed, since their names
// cannot be told from a user's.
inline constexpr std::string_view kOldImportingPrefix = ".importing-";
// A save in progress inside the pedal folder named after the prefix, beside it: the recovery
// pass finishes only the saves these point to, so it never looks inside every pedal.
inline constexpr std::string_view kSavingPrefix = savejournal::kMarkerPrefix;
inline constexpr std::string_view kLockFileName = ".stompforge-lock";

// True when the entry name begins with one of the reserved prefixes or is the deletion record's
// or the lock file's (byte for byte): never a pedal's folder.
bool IsReservedName(std::string_view name);

// Moves `folder` aside to a fresh deletion name beside it, which the deletion record there
// names first (durably), so that the recovery pass finishes the removal should this process
// stop; the path it now has, or empty when it could not be recorded or moved (then nothing
// moved). A user's entry of the record's name is never taken for one: then `cause` (when
// given) says so in a clause that completes "... could not be deleted: "; otherwise it is left
// empty. Callers hold the lock.
std::filesystem::path MoveAsideForDeletion(const std::filesystem::path& folder,
                                           std::string* cause = nullptr) noexcept;

class Lock {
 public:
  Lock() = default;
  Lock(Lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Lock& operator=(Lock&& other) noexcept;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock();

  // Takes the lock of an existing Pedals folder (creating the lock file), waiting at most
  // `wait` for another holder. An empty lock when the folder is missing, the file cannot be
  // made or opened as a regular file (TakenLockName says why), or the wait ran out.
  static Lock Acquire(const std::filesystem::path& pedalsFolder,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Why the lock of `pedalsFolder` cannot be taken when an entry of the lock file's name is not
// one the program can use (a folder, a link, a file it may not open for writing): a clause
// that completes "... could not be saved: " and says what to do. Empty otherwise.
std::string TakenLockName(const std::filesystem::path& pedalsFolder);

// `failure` ("The pedal could not be saved.") led into `cause` when there is one.
std::string WithCause(std::string_view failure, const std::string& cause);

// Starts a save of `pedalFolder` (savejournal::BeginSave: its marker beside it and its journal)
// before the save changes anything inside it, once what a killed save of it left is finished;
// false when it cannot be made. A user's entry of the marker's or the journal's name is never
// taken for one, and the result is then false, with `cause` (when given) saying so in a clause
// that completes "... could not be written: "; otherwise `cause` is left empty. Callers hold
// the lock.
bool MarkSave(const std::filesystem::path& pedalFolder, std::string* cause = nullptr) noexcept;

// Removes the journal and the marker of this process's save of `pedalFolder` once nothing of
// it is left to finish (false: they stay for the next recovery pass). Callers hold the lock.
bool UnmarkSave(const std::filesystem::path& pedalFolder) noexcept;

// Removes a pedal folder's save marker (UnmarkSave) once the change it marks is over, whatever
// its end.
struct SaveMark {
  const std::filesystem::path& folder;
  explicit SaveMark(const std::filesystem::path& pedalFolder) : folder(pedalFolder) {}
  SaveMark(const SaveMark&) = delete;
  SaveMark& operator=(const SaveMark&) = delete;
  ~SaveMark() { (void)UnmarkSave(folder); }
};

// Removes what deletions left behind in the Pedals folder and in a "Pedals" folder inside it
// (the two places pedals are listed from), those the deletion record there names, and
// finishes the saves their markers point to (savejournal::RecoverPedalFolder), removing each
// marker once its save is finished. Staging folders of creations and imports, and temporary
// files (IsAbandonedTemporaryFile) there and in the pedal folders directly inside them, go
// once their process has provably ended; a running process's stay. Entries whose names are
// not marked (a user's, or an earlier version's) are never removed. Skipped while another
// holder has the lock. Never throws.
void Recover(const std::filesystem::path& pedalsFolder) noexcept;

}  // namespace pedalsfolder
