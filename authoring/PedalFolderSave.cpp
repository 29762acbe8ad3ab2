#include "authoring/PedalFolderSave.h"

#include <optional>

#include <sys/stat.h>

#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;

namespace authoring {

namespace {

// The journal is the save's own record: failing to keep it fails the save like its config.
constexpr const char* kJournalError = "config.json could not be written.";

bool EntryExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct Step {
  savejournal::Entry entry;
  const FolderWrite* write = nullptr;  // null for the captures
  const char* error = "";
  const char* backupError = "";
};

bool WriteNew(const fs::path& folder, const Step& step) {
  const fs::path target = savejournal::NewPath(folder, step.entry);
  if (step.write->kind == FolderWrite::Kind::kJson)
    return StompforgeFileUtils::WriteJsonFile(target, step.write->document);
  return StompforgeFileUtils::WriteBinaryFile(target, step.write->bytes);
}

// The steps of the save, captures last (their backup and install use the Part's messages).
std::vector<Step> PlanSteps(const fs::path& folder, const FolderSave& save) {
  std::vector<Step> steps;
  for (const FolderWrite& write : save.writes) {
    const bool isRemoval = write.kind == FolderWrite::Kind::kRemove;
    const bool exists = EntryExists(folder / write.name);
    if (isRemoval && !exists) continue;
    steps.push_back({{write.name, exists, !isRemoval}, &write, write.error, write.error});
  }
  if (save.isReplacingCaptures) {
    const std::string name(savejournal::kCaptures);
    const bool isFolder = StatFollowingLinks(folder / name).kind == FileStatus::Kind::Directory;
    steps.push_back({{name, isFolder, true},
                     nullptr,
                     "The selected NAM models could not be installed.",
                     "The existing NAM models could not be prepared for replacement."});
  }
  return steps;
}

// A save folder this save needs whose name an entry not the program's holds: the refusal that
// names it, or an empty text.
std::string TakenFolder(const fs::path& folder, const std::vector<Step>& steps, const char* lead) {
  bool needsNew = false;
  bool needsBackup = false;
  for (const Step& step : steps) {
    if (!step.write || !step.entry.install) continue;
    needsNew = true;
    needsBackup |= step.entry.backup;
  }
  std::string taken;
  if (needsNew) taken = savejournal::TakenSaveFolder(folder, savejournal::kNewFiles, lead);
  if (taken.empty() && needsBackup)
    taken = savejournal::TakenSaveFolder(folder, savejournal::kBackupFiles, lead);
  return taken;
}

std::string Carry(const fs::path& folder, const std::vector<Step>& steps, const char* lead) {
  // The journal the save began with: its owner and the save folders it may make.
  std::optional<savejournal::Journal> begun = savejournal::ReadJournal(folder);
  if (!begun) return kJournalError;
  if (std::string taken = TakenFolder(folder, steps, lead); !taken.empty()) return taken;
  // New files, written where the pedal list never looks.
  const fs::path newFiles = folder / std::string(savejournal::kNewFiles);
  bool hasNewFiles = false;
  for (const Step& step : steps) {
    if (!step.write || !step.entry.install) continue;
    if (!hasNewFiles && !MakeFolderExclusive(newFiles)) return step.error;
    hasNewFiles = true;
    if (!WriteNew(folder, step)) return step.error;
  }
  if (hasNewFiles && !SyncFolder(newFiles)) return kJournalError;

  savejournal::Journal journal = std::move(*begun);
  for (const Step& step : steps) journal.entries.push_back(step.entry);
  if (!savejournal::WriteJournal(folder, journal)) return kJournalError;

  // Old entries aside.
  const fs::path backups = folder / std::string(savejournal::kBackupFiles);
  bool hasBackups = false;
  for (const Step& step : steps) {
    if (!step.entry.backup) continue;
    const bool isRemoval = !step.entry.install;
    if (step.write && !hasBackups) {
      if (!MakeFolderExclusive(backups)) {
        if (isRemoval) continue;
        return step.backupError;
      }
      hasBackups = true;
    }
    const RenameOutcome moved = RenameWithoutReplacing(folder / step.entry.name,
                                                       savejournal::BackupPath(folder, step.entry));
    if (moved == RenameOutcome::kRenamed) continue;
    if (isRemoval) continue;  // a picture that cannot be removed simply stays
    return step.backupError;
  }
  if (hasBackups) (void)SyncFolder(backups);

  // New entries in.
  for (const Step& step : steps) {
    if (!step.entry.install) continue;
    if (RenameWithoutReplacing(savejournal::NewPath(folder, step.entry),
                               folder / step.entry.name) != RenameOutcome::kRenamed)
      return step.error;
  }
  (void)SyncFolder(folder);

  journal.committed = true;
  if (!savejournal::WriteJournal(folder, journal)) return kJournalError;
  return "";
}

}  // namespace

std::string CommitFolderSave(const fs::path& folder, const FolderSave& save) {
  std::string failure;
  try {
    failure = Carry(folder, PlanSteps(folder, save), save.lead);
  } catch (...) {
    (void)savejournal::RecoverPedalFolder(folder);
    throw;
  }
  // Committed: the backups go. Failed: every old entry comes back. Either way a step that
  // fails here leaves the journal for the next recovery pass.
  (void)savejournal::RecoverPedalFolder(folder);
  return failure;
}

}  // namespace authoring
