#include "pedal/SaveJournal.h"

#include <cstdio>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/FileOperations.h"
#include "base/FileRead.h"
#include "base/JsonText.h"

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

std::optional<Journal> ReadJournal(const fs::path& file) {
  const FileReadResult read = ReadWholeFile(file);
  if (!read.bytes) return std::nullopt;
  const json doc = basetext::ReadJsonText(*read.bytes).value;
  if (!doc.is_object() || !doc.contains("committed") || !doc["committed"].is_boolean() ||
      !doc.contains("entries") || !doc["entries"].is_array())
    return std::nullopt;
  Journal journal;
  journal.committed = doc["committed"].get<bool>();
  for (const json& e : doc["entries"]) {
    if (!e.is_object() || !e.contains("name") || !e["name"].is_string() ||
        !e.contains("backup") || !e["backup"].is_boolean() || !e.contains("install") ||
        !e["install"].is_boolean())
      return std::nullopt;
    Entry entry{e["name"].get<std::string>(), e["backup"].get<bool>(), e["install"].get<bool>()};
    if (!IsPlainName(entry.name)) return std::nullopt;
    journal.entries.push_back(std::move(entry));
  }
  return journal;
}

// Puts one entry back as it was before the save. Safe to repeat after an interruption: a
// backup that still exists means the entry in place (if any) is the new one.
bool RollBack(const fs::path& folder, const Entry& entry) {
  const fs::path target = folder / entry.name;
  const fs::path backup = BackupPath(folder, entry);
  if (Exists(backup)) {
    if (!RemoveTree(target)) return false;
    return RenameWithoutReplacing(backup, target) == RenameOutcome::kRenamed;
  }
  // No backup left: the old entry is in place (never moved, or already restored), or there
  // was none, and then what stands there is ours once the new entry left the staging folder.
  if (!entry.backup && entry.install && !Exists(NewPath(folder, entry))) return RemoveTree(target);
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

bool RemoveStaging(const fs::path& folder) {
  return RemoveTree(folder / std::string(kNewFiles)) &&
         RemoveTree(folder / std::string(kCaptureStaging)) &&
         RemoveIfEmpty(folder / std::string(kBackupFiles));
}

bool Finish(const fs::path& folder, const Journal& journal) {
  for (const Entry& entry : journal.entries) {
    const bool isDone = journal.committed
                            ? (!entry.backup || RemoveTree(BackupPath(folder, entry)))
                            : RollBack(folder, entry);
    if (!isDone) return false;
  }
  if (!RemoveStaging(folder)) return false;
  (void)SyncFolder(folder);
  return RemoveTree(folder / std::string(kJournal));
}

bool FinishWithoutJournal(const fs::path& folder) {
  if (!RemoveStaging(folder)) return false;
  const fs::path backup = folder / std::string(kCaptureBackup);
  const fs::path captures = folder / std::string(kCaptures);
  // Maybe a pedal's only captures: back into place when nothing took it, else kept.
  if (Exists(backup) && !Exists(captures))
    return RenameWithoutReplacing(backup, captures) == RenameOutcome::kRenamed;
  return true;
}

}  // namespace

std::string JournalText(const Journal& journal) {
  json entries = json::array();
  for (const Entry& e : journal.entries)
    entries.push_back({{"name", e.name}, {"backup", e.backup}, {"install", e.install}});
  return json{{"committed", journal.committed}, {"entries", entries}}.dump(2);
}

fs::path NewPath(const fs::path& pedalFolder, const Entry& entry) {
  if (entry.name == kCaptures) return pedalFolder / std::string(kCaptureStaging);
  return pedalFolder / std::string(kNewFiles) / entry.name;
}

fs::path BackupPath(const fs::path& pedalFolder, const Entry& entry) {
  if (entry.name == kCaptures) return pedalFolder / std::string(kCaptureBackup);
  return pedalFolder / std::string(kBackupFiles) / entry.name;
}

bool HasSaveLeftovers(const fs::path& pedalFolder) noexcept {
  try {
    for (const std::string_view name :
         {kJournal, kNewFiles, kBackupFiles, kCaptureStaging, kCaptureBackup})
      if (Exists(pedalFolder / std::string(name))) return true;
  } catch (...) {
  }
  return false;
}

bool RecoverPedalFolder(const fs::path& pedalFolder) noexcept {
  try {
    const fs::path journalFile = pedalFolder / std::string(kJournal);
    if (!Exists(journalFile))
      return !HasSaveLeftovers(pedalFolder) || FinishWithoutJournal(pedalFolder);
    const std::optional<Journal> journal = ReadJournal(journalFile);
    if (!journal) {
      std::fprintf(stderr, "Stompforge: a pedal's save journal cannot be read: %s\n",
                   journalFile.c_str());
      return false;
    }
    if (Finish(pedalFolder, *journal)) return true;
    std::fprintf(stderr, "Stompforge: an interrupted save could not be finished yet: %s\n",
                 pedalFolder.c_str());
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace savejournal
