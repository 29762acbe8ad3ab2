#pragma once
// What authoring keeps in the Pedals folder besides pedals: staging folders under reserved
// names, and ".stompforge-lock", whose flock every folder change and every recovery pass
// holds, so that a second running program never recovers a change still in progress.
// Any thread; the lock is per open file, so one process taking it twice waits for itself.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace pedalsfolder {

// A pedal being built, before its one rename into place.
inline constexpr std::string_view kCreatingPrefix = ".stompforge-creating-";
// A pedal moved aside to be removed; whatever is left of it goes at the next recovery pass.
inline constexpr std::string_view kDeletingPrefix = ".stompforge-deleting-";
// A pedal folder being imported.
inline constexpr std::string_view kImportingPrefix = ".importing-";
// A save in progress inside the pedal folder named after the prefix, beside it: the recovery
// pass finishes only the saves these point to, so it never looks inside every pedal.
inline constexpr std::string_view kSavingPrefix = ".stompforge-saving-";
inline constexpr std::string_view kLockFileName = ".stompforge-lock";

// True when the entry name begins with one of the reserved prefixes (byte for byte).
bool IsReservedName(std::string_view name);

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
  // made or the wait ran out.
  static Lock Acquire(const std::filesystem::path& pedalsFolder,
                      std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

  bool IsHeld() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// Puts the save marker of `pedalFolder` beside it (durably) before a save changes anything
// inside it; false when it cannot be made. An existing marker is kept. Callers hold the lock.
bool MarkSave(const std::filesystem::path& pedalFolder) noexcept;

// Removes the save marker of `pedalFolder` once nothing of its save is left to finish (false:
// the marker stays for the next recovery pass). Callers hold the lock.
bool UnmarkSave(const std::filesystem::path& pedalFolder) noexcept;

// Removes what deletions left behind in the Pedals folder and in a "Pedals" folder inside it
// (the two places pedals are listed from), and finishes the saves their markers point to
// (savejournal::RecoverPedalFolder), removing each marker once its save is finished. Temporary
// files of ended writers (IsAbandonedTemporaryFile) go from those two folders and from the
// pedal folders directly inside them; a running writer's stay. Staging
// of creations and imports is left alone: it is never listed, and it may be all that is left
// of someone's work. Skipped while another holder has the lock. Never throws.
void Recover(const std::filesystem::path& pedalsFolder) noexcept;

}  // namespace pedalsfolder
