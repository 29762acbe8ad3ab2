#include "pedal/SaveJournal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/AtomicWrite.h"
#include "base/FileOperations.h"
#include "base/FileRead.h"
#include "base/JsonText.h"
#include "base/OwnerMark.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace savejournal {

namespace {

bool Exists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsEmptyFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_empty(path, ec) && !ec;
}

// A plain name inside the pedal folder: a journal never leads anywhere else.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// A path of plain names below the pedal folder.
bool IsPlainRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (!IsPlainName(path.substr(start, end - start))) return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

constexpr std::string_view kSaveFolders[] = {kNewFiles, kBackupFiles, kCaptureStaging,
                                             kCaptureBackup};

bool IsSaveFolderName(std::string_view name) {
  for (const std::string_view folder : kSaveFolders)
    if (name == folder) return true;
  return false;
}

bool Made(const Journal& journal, std::string_view folder) {
  for (const std::string& name : journal.made)
    if (name == folder) return true;
  return false;
}

// The folder an entry's backup lies in.
std::string_view BackupFolder(const Entry& entry) {
  return entry.name == kCaptures ? kCaptureBackup : kBackupFiles;
}

// `isTooLarge`, when given, tells whether a file was left unread for its size.
std::optional<Journal> ReadJournalFile(const fs::path& file, bool* isTooLarge = nullptr) {
  const FileReadResult read = ReadFileWithin(file, kMaxJournalBytes);
  if (isTooLarge) *isTooLarge = read.error == EFBIG;
  if (!read.bytes) return std::nullopt;
  const json doc = basetext::ReadJsonText(*read.bytes).value;
  if (!doc.is_object() || !doc.contains("committed") || !doc["committed"].is_boolean() ||
      !doc.contains("entries") || !doc["entries"].is_array() || !doc.contains("owner") ||
      !doc["owner"].is_string() || !doc.contains("made") || !doc["made"].is_array())
    return std::nullopt;
  Journal journal;
  journal.owner = doc["owner"].get<std::string>();
  if (!ownermark::IsMarkedName(journal.owner, kOwnerPrefix)) return std::nullopt;
  journal.committed = doc["committed"].get<bool>();
  for (const json& e : doc["entries"]) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !e.contains("backup") ||
        !e["backup"].is_boolean() || !e.contains("install") || !e["install"].is_boolean())
      return std::nullopt;
    Entry entry{e["name"].get<std::string>(), e["backup"].get<bool>(), e["install"].get<bool>()};
    if (!IsPlainName(entry.name)) return std::nullopt;
    journal.entries.push_back(std::move(entry));
  }
  // Journals of saves that renamed nothing carry no "renames".
  if (const auto renames = doc.find("renames"); renames != doc.end()) {
    if (!renames->is_array()) return std::nullopt;
    for (const json& r : *renames) {
      if (!r.is_object() || !r.contains("from") || !r["from"].is_string() || !r.contains("to") ||
          !r["to"].is_string())
        return std::nullopt;
      Rename rename{r["from"].get<std::string>(), r["to"].get<std::string>()};
      if (!IsPlainRelativePath(rename.from) || !IsPlainRelativePath(rename.to)) return std::nullopt;
      journal.renames.push_back(std::move(rename));
    }
  }
  for (const json& name : doc["made"]) {
    if (!name.is_string() || !IsSaveFolderName(name.get<std::string>())) return std::nullopt;
    journal.made.push_back(name.get<std::string>());
  }
  return journal;
}

// Puts one entry back as it was before the save. Safe to repeat after an interruption: a
// backup that still exists means the entry in place (if any) is the new one.
bool RollBack(const fs::path& folder, const Journal& journal, const Entry& entry) {
  const fs::path target = folder / entry.name;
  const fs::path backup = BackupPath(folder, entry);
  // Only a backup folder the save made holds what the save moved aside.
  if (Made(journal, BackupFolder(entry)) && Exists(backup)) {
    if (!RemoveTree(target)) return false;
    return RenameWithoutReplacing(backup, target) == RenameOutcome::kRenamed;
  }
  // No backup left: the old entry is in place (never moved, or already restored), or there
  // was none, and then what stands there is ours once the new entry left the staging folder
  // the save made.
  const std::string_view staging = entry.name == kCaptures ? kCaptureStaging : kNewFiles;
  if (!entry.backup && entry.install && Made(journal, staging) && !Exists(NewPath(folder, entry)))
    return RemoveTree(target);
  return true;
}

bool RemoveIfEmpty(const fs::path& path) {
  if (!Exists(path)) return true;
  if (!IsEmptyFolder(path)) {
    std::fprintf(stderr, "Stompforge: a pedal's save backup holds unknown entries: %s\n",
                 path.c_str());
    return true;  // not ours to remove; a later save refuses to reuse it
  }
  return RemoveTree(path);
}

// The save folders the journal says the save made; a backup folder only when empty (what else
// it holds is not the save's).
bool RemoveSaveFolders(const fs::path& folder, const Journal& journal) {
  for (const std::string& name : journal.made) {
    const fs::path path = folder / name;
    const bool isBackup = name == kBackupFiles || name == kCaptureBackup;
    if (!(isBackup ? RemoveIfEmpty(path) : RemoveTree(path))) return false;
  }
  return true;
}

// A capture back under its old name, when it still has the new one and the old is free.
bool UndoRename(const fs::path& folder, const Rename& rename) {
  const fs::path from = folder / rename.from;
  const fs::path to = folder / rename.to;
  if (Exists(from) || !Exists(to)) return true;  // never renamed, or back already
  return RenameWithoutReplacing(to, from) == RenameOutcome::kRenamed;
}

bool Finish(const fs::path& folder, const Journal& journal) {
  if (!journal.committed)
    for (auto rename = journal.renames.rbegin(); rename != journal.renames.rend(); ++rename)
      if (!UndoRename(folder, *rename)) return false;
  for (const Entry& entry : journal.entries) {
    const bool isDone = journal.committed ? (!entry.backup || !Made(journal, BackupFolder(entry)) ||
                                             RemoveTree(BackupPath(folder, entry)))
                                          : RollBack(folder, journal, entry);
    if (!isDone) return false;
  }
  if (!RemoveSaveFolders(folder, journal)) return false;
  (void)SyncFolder(folder);
  return true;
}

fs::path JournalPath(const fs::path& folder) {
  return folder / std::string(kJournal);
}

// The save the marker of `folder` and its journal prove to be `owner`'s, finished; its journal
// then kept (`keepJournal`) or removed. True when nothing of it is left to finish.
bool FinishOwnedSave(const fs::path& folder, const std::string& owner, bool keepJournal) {
  struct stat st {};
  if (::lstat(JournalPath(folder).c_str(), &st) != 0) return true;
  // A link is never the save's journal: the save writes a file.
  bool isTooLarge = false;
  const std::optional<Journal> journal =
      S_ISREG(st.st_mode) ? ReadJournalFile(JournalPath(folder), &isTooLarge) : std::nullopt;
  if (isTooLarge) {
    std::fprintf(stderr,
                 "Stompforge: a pedal's save journal is larger than %zu MiB, so it was not read; "
                 "it is left alone: %s\n",
                 kMaxJournalBytes >> 20, JournalPath(folder).c_str());
    return true;
  }
  if (!journal || journal->owner != owner) {
    std::fprintf(stderr, "Stompforge: a pedal's save journal is not its marker's, left alone: %s\n",
                 JournalPath(folder).c_str());
    return true;
  }
  if (!Finish(folder, *journal)) {
    std::fprintf(stderr, "Stompforge: an interrupted save could not be finished yet: %s\n",
                 folder.c_str());
    return false;
  }
  // A running save keeps its journal until it ends: finishing again changes nothing.
  return keepJournal || RemoveTree(JournalPath(folder));
}

// The marker's owner mark when it is this process's.
std::optional<std::string> OwnMarker(const fs::path& folder) {
  std::optional<std::string> owner = ReadMarker(MarkerPath(folder));
  if (owner && !ownermark::IsThisProcess(*owner, kOwnerPrefix)) return std::nullopt;
  return owner;
}

}  // namespace

std::string JournalText(const Journal& journal) {
  json entries = json::array();
  for (const Entry& e : journal.entries)
    entries.push_back({{"name", e.name}, {"backup", e.backup}, {"install", e.install}});
  json text = {{"owner", journal.owner},
               {"committed", journal.committed},
               {"entries", entries},
               {"made", journal.made}};
  if (!journal.renames.empty()) {
    json& renames = text["renames"] = json::array();
    for (const Rename& r : journal.renames) renames.push_back({{"from", r.from}, {"to", r.to}});
  }
  return text.dump(2);
}

std::optional<Journal> ReadJournal(const fs::path& pedalFolder) {
  return ReadJournalFile(JournalPath(pedalFolder));
}

// Once the journal is replaced the save counts as what it says, synced or not.
bool WriteJournal(const fs::path& pedalFolder, const Journal& journal) {
  const std::string text = JournalText(journal);
  // Recovery would not read it back.
  if (text.size() > kMaxJournalBytes) return false;
  if (!ReplaceFileAtomically(JournalPath(pedalFolder), text)) return false;
  (void)SyncFolder(pedalFolder);
  return true;
}

std::string TakenSaveFolder(const fs::path& pedalFolder, std::string_view name,
                            std::string_view lead) {
  if (!Exists(pedalFolder / std::string(name))) return {};
  const bool isBackup = name == kBackupFiles || name == kCaptureBackup;
  return std::string(lead) + ": the name " + std::string(name) +
         " in the pedal's folder is taken by an entry that is not the program's. " +
         (isBackup ? "Look through it (an earlier save may have kept files there), then move it "
                   : "Move it ") +
         "out of the pedal's folder and try again.";
}

fs::path NewPath(const fs::path& pedalFolder, const Entry& entry) {
  if (entry.name == kCaptures) return pedalFolder / std::string(kCaptureStaging);
  return pedalFolder / std::string(kNewFiles) / entry.name;
}

fs::path BackupPath(const fs::path& pedalFolder, const Entry& entry) {
  if (entry.name == kCaptures) return pedalFolder / std::string(kCaptureBackup);
  return pedalFolder / std::string(kBackupFiles) / entry.name;
}

fs::path MarkerPath(const fs::path& pedalFolder) {
  return pedalFolder.parent_path() / (std::string(kMarkerPrefix) + pedalFolder.filename().string());
}

std::optional<std::string> ReadMarker(const fs::path& marker) {
  try {
    struct stat st {};
    // A few hundred bytes at most: anything longer is no marker, and is not read.
    if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 255)
      return std::nullopt;
    const FileReadResult read = ReadFileStart(marker, 256);
    if (!read.bytes || !ownermark::IsMarkedName(*read.bytes, kOwnerPrefix)) return std::nullopt;
    return *read.bytes;
  } catch (...) {
    return std::nullopt;
  }
}

bool BeginSave(const fs::path& pedalFolder) noexcept {
  try {
    const fs::path marker = MarkerPath(pedalFolder);
    if (Exists(marker) || Exists(JournalPath(pedalFolder))) return false;
    Journal journal;
    journal.owner = ownermark::NewName(kOwnerPrefix);
    for (const std::string_view name : kSaveFolders)
      if (!Exists(pedalFolder / std::string(name))) journal.made.emplace_back(name);
    // Written under a temporary name first: a marker is whole or missing, and one is never put
    // over an entry that appeared meanwhile.
    const fs::path temporary = marker.parent_path() / NewTemporaryFileName();
    if (!ReplaceFileAtomically(temporary, journal.owner)) return false;
    if (RenameWithoutReplacing(temporary, marker) != RenameOutcome::kRenamed) {
      (void)RemoveTree(temporary);
      return false;
    }
    if (!SyncFolder(marker.parent_path()) || !WriteJournal(pedalFolder, journal)) {
      if (RemoveTree(marker)) (void)SyncFolder(marker.parent_path());
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool RecoverPedalFolder(const fs::path& pedalFolder) noexcept {
  try {
    const std::optional<std::string> owner = OwnMarker(pedalFolder);
    return !owner || FinishOwnedSave(pedalFolder, *owner, true);
  } catch (...) {
    return false;
  }
}

bool EndSave(const fs::path& pedalFolder) noexcept {
  try {
    const std::optional<std::string> owner = OwnMarker(pedalFolder);
    if (!owner) return true;  // no save of ours
    if (!FinishOwnedSave(pedalFolder, *owner, false)) return false;
    const fs::path marker = MarkerPath(pedalFolder);
    if (!RemoveTree(marker)) return false;
    (void)SyncFolder(marker.parent_path());
    return true;
  } catch (...) {
    return false;
  }
}

bool IsAbandonedMarker(const fs::path& marker) noexcept {
  try {
    const std::optional<std::string> owner = ReadMarker(marker);
    return owner && (ownermark::IsLeftByEndedProcess(*owner, kOwnerPrefix) ||
                     ownermark::IsThisProcess(*owner, kOwnerPrefix));
  } catch (...) {
    return false;
  }
}

void FinishAbandonedSave(const fs::path& marker) noexcept {
  try {
    if (!IsAbandonedMarker(marker)) return;
    const std::optional<std::string> owner = ReadMarker(marker);
    if (!owner) return;
    const std::string name = marker.filename().string().substr(kMarkerPrefix.size());
    const fs::path folder = marker.parent_path() / name;
    if (IsPlainName(name) && !FinishOwnedSave(folder, *owner, false)) return;
    if (RemoveTree(marker)) (void)SyncFolder(marker.parent_path());
  } catch (...) {
  }
}

}  // namespace savejournal
