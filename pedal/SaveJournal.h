#pragma once
// A save of an edited pedal changes many entries of one pedal folder (images, layers, both
// JSON files, the "NAM" folder). It lays the new entries out in a staging folder, writes a
// journal naming every entry it will touch, moves the old entries into backups, renames the
// new ones in and marks the journal committed. The recovery here finishes whatever such a
// save left: before the mark every backup goes back (the folder is as before the save), after
// it the backups go (the folder is as after). Callers hold the Pedals folder lock.
// Any thread; never throws.

#include <filesystem>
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

// One entry of the pedal folder a save touches, by its name in that folder.
struct Entry {
  std::string name;
  bool backup = false;   // an old entry existed and is moved into the backup
  bool install = false;  // a new entry is renamed in from the staging folder
};

struct Journal {
  std::vector<Entry> entries;  // the captures, when touched, as the entry named kCaptures
  bool committed = false;
};

// The journal's text.
std::string JournalText(const Journal& journal);

// Where an entry's new version and its backup lie in the pedal folder.
std::filesystem::path NewPath(const std::filesystem::path& pedalFolder, const Entry& entry);
std::filesystem::path BackupPath(const std::filesystem::path& pedalFolder, const Entry& entry);

// True when anything of a save (journal, staging or backup) lies in the pedal folder.
bool HasSaveLeftovers(const std::filesystem::path& pedalFolder) noexcept;

// Finishes an interrupted or failed save of this pedal folder: with an uncommitted journal
// every installed entry is removed and every backup renamed back; with a committed one the
// backups the save made are removed; then the staging folders and the journal go. Without a
// journal, staging folders are removed and a capture backup goes back when "NAM" is missing
// (else it stays: it is no backup of ours). True when nothing of a save is left to finish;
// false when a step failed (the journal then stays for the next pass).
bool RecoverPedalFolder(const std::filesystem::path& pedalFolder) noexcept;

}  // namespace savejournal
