// A capture of an edited pedal renamed from the editor: the knobs that pick captures by the
// values in their names take the values the names now carry in the same change, so that
// whatever ends the edit (a save, leaving it, closing the program) every knob position plays
// the capture named for it. The records are written as a save writes them
// (authoring/PedalFolderSave.h) in one change with the rename, which the save journal names
// before it is done: when the records cannot be written, or the program dies first, the
// capture gets its old name back.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "authoring/CaptureRename.h"
#include "authoring/CaptureReplacement.h"
#include "authoring/PedalFileWrites.h"
#include "authoring/PedalFolderSave.h"
#include "authoring/PedalFolders.h"
#include "base/FileOperations.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;
using authoring::FolderWrite;

namespace {

constexpr const char* kNotRenamed = "The NAM file could not be renamed.";
constexpr const char* kNotRenamedLead = "The NAM file could not be renamed";

bool EntryExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// `path` relative to `folder` as the journal keeps it; empty when it lies elsewhere.
std::string RelativeName(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return {};
  return relative.generic_string();
}

// The folder of the listed pedal whose captures lie in `captures` (its "NAM" folder, or the
// pedal folder itself); empty when no listed pedal's do. Call under the repository lock.
fs::path PedalFolderOf(const PedalRepository& repository, const fs::path& captures) {
  for (const auto& pedal : repository.Pedals())
    if (pedal.folder == captures || pedal.folder / std::string(savejournal::kCaptures) == captures)
      return pedal.folder;
  return {};
}

// The editor's rows keep the number of positions their key's values give.
void RefreshRowCounts(json& record, const fs::path& captures) {
  const auto rows = record.find("mappingRows");
  if (rows == record.end() || !rows->is_array()) return;
  for (json& row : *rows) {
    if (!row.is_object() || !row.contains("count") || row.value("controlType", "") == "toggle")
      continue;
    const auto key = row.find("key");
    if (key == row.end() || !key->is_string()) continue;
    const size_t count =
        StompforgeFileUtils::QuickSetupValuesForKey(captures, key->get<std::string>()).size();
    if (count > 0) row["count"] = count;
  }
}

// A record refreshed by `refresh` is written when it changed; an unreadable one is left as it is.
template <typename Refresh>
void AddRefreshedRecord(const fs::path& folder, const char* name, const char* error,
                        Refresh refresh, std::vector<FolderWrite>& writes) {
  authoring::StoredRecord stored = authoring::ReadRecord(folder / name);
  if (stored.isUnreadable) return;
  json document = stored.document;
  refresh(document);
  if (document != stored.document)
    writes.push_back({name, FolderWrite::Kind::kJson, {}, std::move(document), error});
}

}  // namespace

json Stompforge::RenamePedalCapture(int32_t index, const std::string& newName) {
  const fs::path captures = quickSetupPedalCaptures;
  fs::path folder;
  fs::path activeFolder;
  {
    const std::lock_guard<std::mutex> lock(repositoryLock);
    folder = PedalFolderOf(repository, captures);
    const auto& pedals = repository.Pedals();
    const auto active = static_cast<size_t>(activePedalIndex.load());
    if (active < pedals.size()) activeFolder = pedals[active].folder;
  }
  if (folder.empty()) return {{"error", "The selected pedal no longer exists."}};

  {
    const pedalsfolder::Lock lock = pedalsfolder::Lock::Acquire(PedalRepository::PedalsFolder());
    if (!lock.IsHeld()) {
      const std::string taken = pedalsfolder::TakenLockName(PedalRepository::PedalsFolder());
      return {{"error", pedalsfolder::WithCause(kNotRenamed, taken)}};
    }
    if (std::string taken; !pedalsfolder::MarkSave(folder, &taken))
      return {{"error", taken.empty() ? std::string(kNotRenamed)
                                      : "The NAM file could not be renamed: " + taken}};
    const pedalsfolder::SaveMark mark{folder};
    // What an earlier save of this pedal left unfinished is finished first.
    (void)savejournal::RecoverPedalFolder(folder);
    // The journal names the rename before it is done: a save cut short after it gives the
    // capture its old name back, as the records still name that.
    const auto journal = [&folder](const authoring::RenamedCapture& rename) {
      std::optional<savejournal::Journal> begun = savejournal::ReadJournal(folder);
      const std::string from = RelativeName(rename.from, folder);
      const std::string to = RelativeName(rename.to, folder);
      if (!begun || from.empty() || to.empty()) return false;
      begun->renames.push_back({from, to});
      return savejournal::WriteJournal(folder, *begun);
    };
    authoring::RenamedCapture renamed;
    const std::string error =
        authoring::RenameCaptureFile(captures, index, newName, {}, &renamed, journal);
    if (!error.empty()) return {{"error", error}};
    if (renamed.from == renamed.to) return json::object();

    authoring::FolderSave change;
    change.lead = kNotRenamedLead;
    AddRefreshedRecord(folder, "config.json", "config.json could not be written.",
                       [&captures](json& config) { authoring::RefreshCaptureValues(config, captures); },
                       change.writes);
    AddRefreshedRecord(folder, "quicksetup.json", "quicksetup.json could not be written.",
                       [&captures](json& record) { RefreshRowCounts(record, captures); },
                       change.writes);
    // Even with no record to write, the journal is committed: the rename stays.
    const std::string failure = authoring::CommitFolderSave(folder, change);
    if (!failure.empty()) {
      // The failed change was undone, the rename with it, unless a step of the undo failed;
      // ending the save tries that once more.
      (void)pedalsfolder::UnmarkSave(folder);
      if (!EntryExists(renamed.from) && EntryExists(renamed.to))
        return {{"error", failure + " The NAM file could not get its old name back either: it "
                                    "is named " + renamed.to.filename().string() +
                                    " until the program next reads the Pedals folder, which "
                                    "gives it its old name."}};
      return {{"error", failure}};
    }
  }
  // The pedal plays with its new values at once; the player stays on the pedal it had.
  authoring::FinishPedalsFolderChange(*this, [&activeFolder](const PedalRepository& repo) {
    return authoring::PedalIndexOfFolder(repo, activeFolder);
  });
  return json::object();
}
