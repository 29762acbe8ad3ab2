#pragma once
// A save of an edited pedal changes many entries of one pedal folder (images, layers, both
// JSON files, the "NAM" folder). It lays the new entries out in a staging folder, writes a
// journal naming every entry it will touch, moves the old entries into backups, renames the
// new ones in and marks the journal committed. The recovery here finishes whatever such a
// save left: before the mark every backup goes back (the folder is as before the save), after
// it the backups go (the folder is as after). Callers hold the Pedals folder lock.
//
// A save is the program's only when it proves so: a marker file beside the pedal folder holds
// the save's owner mark (base/OwnerMark.h), and the journal, written before the save makes
// anything, holds the same mark and names the save folders it may make (those missing when it
// began). Recovery finishes a save only when both agree and the writer is this process or has
// provably ended, and touches nothing the journal does not name: a user's entry of any name,
// marker and journal names included, is never removed or renamed.
// Any thread; never throws.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace savejournal {

inline constexpr std::string_view kJournal = ".save-journal";
// New files of the save, before they are renamed into the pedal folder.
inline constexpr std::string_view kNewFiles = ".save-new";
// Old files the save replaces or removes, until it is committed or rolled back.
inline constexpr std::string_view kBackupFiles = ".save-backup";
// New captures being copied in, and the old "NAM" folder while the save runs.
inline constexpr std::string_view kCaptureStaging = ".NAM-source-change";
inline constexpr std::string_view kCaptureBackup = ".NAM-source-backup";
inline constexpr std::string_view kCaptures = "NAM";
// The marker beside the pedal folder: this prefix and the folder's name.
inline constexpr std::string_view kMarkerPrefix = ".stompforge-saving-";
// The owner mark a marker and its journal hold.
inline constexpr std::string_view kOwnerPrefix = "stompforge-save-";

// A capture renamed in place by the change, both paths relative to the pedal folder: recorded
// before the rename, undone by the recovery unless the journal is committed.
struct Rename {
  std::string from;
  std::string to;
};

// One entry of the pedal folder a save touches, by its name in that folder.
struct Entry {
  std::string name;
  bool backup = false;   // an old entry existed and is moved into the backup
  bool install = false;  // a new entry is renamed in from the staging folder
};

struct Journal {
  std::string owner;           // the save's owner mark, as its marker holds it
  std::vector<Entry> entries;  // the captures, when touched, as the entry named kCaptures
  std::vector<Rename> renames;
  bool committed = false;
  // The save folders (kNewFiles, kBackupFiles, kCaptureStaging, kCaptureBackup) that were
  // missing when the save began: only these are the save's to remove or rename back.
  std::vector<std::string> made;
};

// The journal's text.
std::string JournalText(const Journal& journal);
// The longest journal a save writes, with room to spare. Its entries are the seven pictures,
// eight new layers, both records and the captures, each under a short name, and the layers the
// stored "quicksetup.json" names that the save drops: a record within its read bound (a little
// above 1 MiB) names them in 17 bytes each besides the name, the journal in 76, so they take
// less than 3 MiB. A capture rename adds two paths, at most 48 KiB however escaped. A larger
// file is no journal of the program's: it is not read, and no journal that long is written.
inline constexpr size_t kMaxJournalBytes = size_t{4} << 20;
// The journal in `pedalFolder`, when there is one and it reads as one (within
// kMaxJournalBytes).
std::optional<Journal> ReadJournal(const std::filesystem::path& pedalFolder);
// Replaces the journal in `pedalFolder` and syncs the folder; false, writing nothing, for a
// journal longer than kMaxJournalBytes.
bool WriteJournal(const std::filesystem::path& pedalFolder, const Journal& journal);

// The marker of `pedalFolder`, beside it.
std::filesystem::path MarkerPath(const std::filesystem::path& pedalFolder);
// The owner mark a marker holds: it is a regular file (never a link) holding one whole owner
// mark and nothing else; anything else of that name is a user's.
std::optional<std::string> ReadMarker(const std::filesystem::path& marker);

// Starts a save of `pedalFolder`: a marker with a fresh owner mark beside it (durably), then a
// journal of no entries naming the save folders missing now. False, with nothing left, when a
// marker or journal of that name is already there (recover it first) or a write fails.
bool BeginSave(const std::filesystem::path& pedalFolder) noexcept;

// Why `pedalFolder`'s save folder `name` cannot serve a save: an entry of that name is there
// though no save of the program made it (a user's, or what an earlier save kept aside because
// it held unknown entries), and it is never written into, moved or removed. The sentence, led
// by `lead` ("The pedal could not be saved"), names it and says what to do; empty when the
// name is free.
std::string TakenSaveFolder(const std::filesystem::path& pedalFolder, std::string_view name,
                            std::string_view lead);

// Where an entry's new version and its backup lie in the pedal folder.
std::filesystem::path NewPath(const std::filesystem::path& pedalFolder, const Entry& entry);
std::filesystem::path BackupPath(const std::filesystem::path& pedalFolder, const Entry& entry);

// Finishes the save of this pedal folder that its marker proves is this process's (still
// running: a failed step) or an ended process's: with an uncommitted journal every installed
// entry is removed, every backup renamed back and every recorded capture rename undone; with a committed one the backups are
// removed; then the save folders the journal names go. The journal of this process's save is
// then kept until the save ends (finishing again changes nothing), an ended one's removed. Nothing
// is touched without such a marker and journal. True when nothing of a save is left to finish;
// false when a step failed (the journal then stays for the next pass).
bool RecoverPedalFolder(const std::filesystem::path& pedalFolder) noexcept;

// Ends this process's save of `pedalFolder`: finishes it as above, then removes its journal and
// its marker. False when something stays for the next recovery pass.
bool EndSave(const std::filesystem::path& pedalFolder) noexcept;

// For the recovery pass and a new save, under the lock: finishes the save `marker` points to
// when it is over, then removes the marker (a marker naming no folder, or a folder without its
// journal, just goes). A save is over when its writer has provably ended, or when it is this
// process's: this process saves only under the lock, so a marker of its own found by a holder
// of the lock is one whose end failed. Nothing is touched when the marker is not the
// program's or its writer may run.
void FinishAbandonedSave(const std::filesystem::path& marker) noexcept;
// True when `marker` is one FinishAbandonedSave acts on.
bool IsAbandonedMarker(const std::filesystem::path& marker) noexcept;

}  // namespace savejournal
