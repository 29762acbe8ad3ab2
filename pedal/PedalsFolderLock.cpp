#include "pedal/PedalsFolderLock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/FileRead.h"
#include "base/OwnerMark.h"
#include "pedal/SaveJournal.h"

namespace fs = std::filesystem;

namespace pedalsfolder {

namespace {

int OpenLockFile(const fs::path& pedalsFolder) {
  struct stat st {};
  if (::stat(pedalsFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  const fs::path file = pedalsFolder / std::string(kLockFileName);
  // Non-blocking: a user's pipe of that name must not hold the open.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// "the name NAME in the Pedals folder is taken by an entry that is not the program's WHAT. ..."
std::string TakenName(std::string_view name, std::string_view what) {
  return "the name " + std::string(name) +
         " in the Pedals folder is taken by an entry that is not the program's " +
         std::string(what) + ". Move it out of the Pedals folder and try again.";
}

// What recovery looks for inside a folder pedals are listed from: a deletion record, save
// markers and abandoned staging folders directly in it, and abandoned temporary files there and
// in each pedal folder. One listing of it and one of each pedal folder: it runs before every
// reload.
struct Pending {
  bool hasDeletionRecord = false;
  std::vector<fs::path> staging;
  std::vector<fs::path> saveMarkers;
  std::vector<fs::path> temporaries;
  bool IsEmpty() const {
    return !hasDeletionRecord && staging.empty() && saveMarkers.empty() && temporaries.empty();
  }
};

bool IsFolderEntry(const fs::path& folder, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::lstat((folder / entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A pedal being made or imported whose process ended before its rename into place.
bool IsAbandonedStaging(std::string_view name) {
  return ownermark::IsLeftByEndedProcess(name, kCreatingPrefix) ||
         ownermark::IsLeftByEndedProcess(name, kImportingPrefix);
}

void AddAll(std::vector<fs::path>& to, std::vector<fs::path> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

Pending FindPending(const fs::path& folder) {
  Pending pending;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return pending;
  std::vector<fs::path> pedalFolders;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == kDeletionRecordName)
      pending.hasDeletionRecord = true;
    else if (name.starts_with(kSavingPrefix) &&
             savejournal::IsAbandonedMarker(folder / entry->d_name))
      pending.saveMarkers.push_back(folder / entry->d_name);
    else if (name.starts_with(kSavingPrefix))
      continue;  // a running save's marker, or a user's entry of that name
    else if (!IsFolderEntry(folder, *entry))
      continue;
    else if (IsAbandonedStaging(name))
      pending.staging.push_back(folder / entry->d_name);
    else if (name != "." && name != ".." && !IsReservedName(name))
      pedalFolders.push_back(folder / entry->d_name);
  }
  ::closedir(dir);
  AddAll(pending.temporaries, AbandonedTemporaryFiles(folder));
  for (const fs::path& pedalFolder : pedalFolders)
    AddAll(pending.temporaries, AbandonedTemporaryFiles(pedalFolder));
  return pending;
}

// The deletion record of a folder: the names, one a line, of the pedal folders moved aside
// there to be removed. It is this program's only when it holds such names and nothing else
// (the program never leaves it empty).
struct DeletionRecord {
  bool isOurs = false;
  std::vector<std::string> names;
};

fs::path RecordPath(const fs::path& folder) {
  return folder / std::string(kDeletionRecordName);
}

// Far more names than deletions ever wait at once: a larger record is no record of ours, and
// is not read whole.
constexpr size_t kDeletionRecordBound = 1 << 20;

DeletionRecord ReadDeletionRecord(const fs::path& folder) {
  DeletionRecord record;
  const FileReadResult read = ReadFileWithin(RecordPath(folder), kDeletionRecordBound);
  if (!read.bytes) {
    record.isOurs = read.error == ENOENT;  // none yet: ours to make
    return record;
  }
  std::string_view text = *read.bytes;
  if (text.empty()) return record;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (!ownermark::IsMarkedName(line, kDeletingPrefix)) return {};
    record.names.emplace_back(line);
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  record.isOurs = true;
  return record;
}

// The record replaced by `names` (removed when there are none), and then the folder synced.
bool WriteDeletionRecord(const fs::path& folder, const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text.append(name).append("\n");
  const bool isWritten = names.empty() ? RemoveTree(RecordPath(folder))
                                       : ReplaceFileAtomically(RecordPath(folder), text);
  return isWritten && SyncFolder(folder);
}

// Removes what the record names, then keeps in it only what could not be removed.
void FinishDeletions(const fs::path& folder) {
  const DeletionRecord record = ReadDeletionRecord(folder);
  if (!record.isOurs) return;  // someone else's file of that name: left alone
  std::vector<std::string> left;
  for (const std::string& name : record.names) {
    if (RemoveTree(folder / name)) continue;
    std::fprintf(stderr, "Stompforge: a deleted pedal could not be removed completely: %s\n",
                 (folder / name).c_str());
    left.push_back(name);
  }
  (void)WriteDeletionRecord(folder, left);
}

void RemoveLeftovers(const std::vector<fs::path>& leftovers, const char* what) {
  for (const fs::path& leftover : leftovers)
    if (!RemoveTree(leftover)) std::fprintf(stderr, "Stompforge: %s: %s\n", what, leftover.c_str());
}

}  // namespace

bool IsReservedName(std::string_view name) {
  return name.starts_with(kCreatingPrefix) || name.starts_with(kDeletingPrefix) ||
         name.starts_with(kImportingPrefix) || name.starts_with(kOldImportingPrefix) ||
         name.starts_with(kSavingPrefix) || name == kDeletionRecordName || name == kLockFileName;
}

fs::path MoveAsideForDeletion(const fs::path& folder, std::string* cause) noexcept {
  try {
    if (cause) cause->clear();
    const fs::path parent = folder.parent_path();
    DeletionRecord record = ReadDeletionRecord(parent);
    if (!record.isOurs) {
      // A record the program could not read is no one else's; anything else of its name is.
      const FileReadResult read = ReadFileStart(RecordPath(parent), 1);
      if (cause && (read.bytes || read.error == EISDIR || read.error == EINVAL))
        *cause = TakenName(kDeletionRecordName, "deletion record");
      return {};
    }
    const std::string name = ownermark::NewName(kDeletingPrefix);
    record.names.push_back(name);
    if (!WriteDeletionRecord(parent, record.names)) return {};
    if (RenameWithoutReplacing(folder, parent / name) == RenameOutcome::kRenamed)
      return parent / name;
    // Nothing moved: a name the record keeps would be dropped by the next pass anyway.
    record.names.pop_back();
    (void)WriteDeletionRecord(parent, record.names);
    return {};
  } catch (...) {
    return {};
  }
}

std::string TakenLockName(const fs::path& pedalsFolder) {
  const fs::path file = pedalsFolder / std::string(kLockFileName);
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};  // missing: the folder itself failed
  if (S_ISREG(st.st_mode) && ::access(file.c_str(), R_OK | W_OK) == 0) return {};
  return TakenName(kLockFileName, "lock file");
}

std::string WithCause(std::string_view failure, const std::string& cause) {
  if (cause.empty()) return std::string(failure);
  if (failure.ends_with('.')) failure.remove_suffix(1);
  return std::string(failure) + ": " + cause;
}

bool MarkSave(const fs::path& pedalFolder, std::string* cause) noexcept {
  // What a killed save of this pedal left is finished first; any other entry of the marker's
  // or the journal's name keeps the save from starting.
  const fs::path marker = savejournal::MarkerPath(pedalFolder);
  if (savejournal::IsAbandonedMarker(marker)) savejournal::FinishAbandonedSave(marker);
  if (savejournal::BeginSave(pedalFolder)) return true;
  if (!cause) return false;
  try {
    cause->clear();
    std::error_code ec;
    // Under the lock no save of the program's runs: an entry there that holds no owner mark
    // is a user's.
    if (fs::symlink_status(marker, ec).type() != fs::file_type::not_found && !ec &&
        !savejournal::ReadMarker(marker))
      *cause = "the name " + marker.filename().string() +
               " beside the pedal's folder is taken by an entry that is not the program's save "
               "marker.";
    const fs::path journal = pedalFolder / std::string(savejournal::kJournal);
    if (cause->empty() && fs::symlink_status(journal, ec).type() != fs::file_type::not_found &&
        !ec && !fs::exists(marker, ec))
      *cause = "the name " + journal.filename().string() +
               " in the pedal's folder is taken by an entry that is not the program's save "
               "journal.";
  } catch (...) {
    // Only the texts' allocation can throw: the save is refused without its cause.
  }
  return false;
}

bool UnmarkSave(const fs::path& pedalFolder) noexcept {
  return savejournal::EndSave(pedalFolder);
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
      if (pending.hasDeletionRecord) FinishDeletions(folder);
      RemoveLeftovers(pending.staging, "an unfinished pedal could not be removed");
      RemoveLeftovers(pending.temporaries, "an unfinished file write could not be removed");
      for (const fs::path& marker : pending.saveMarkers) savejournal::FinishAbandonedSave(marker);
    }
  } catch (...) {
    // Recovery is a courtesy before a reload: a failure here must not stop the reload.
  }
}

}  // namespace pedalsfolder
