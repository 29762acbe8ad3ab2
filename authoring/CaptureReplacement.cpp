#include "authoring/CaptureReplacement.h"

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "authoring/PedalFileWrites.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "pedal/PedalReader.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace authoring {

namespace {

constexpr const char* kNotCopied = "The selected NAM models could not be copied.";

bool IsSameOrInside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// The save's own staging and backup folders never serve as a source: a backup may hold the
// pedal's only captures, and the save moves and removes these folders.
bool IsInsideSaveFolders(const fs::path& folder, const fs::path& source) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(source, ec);
  if (ec) return false;
  for (const std::string_view name : {savejournal::kCaptureStaging, savejournal::kCaptureBackup,
                                      savejournal::kNewFiles, savejournal::kBackupFiles}) {
    const fs::path own = fs::weakly_canonical(folder / std::string(name), ec);
    if (!ec && IsSameOrInside(resolved, own)) return true;
  }
  return false;
}

bool CaptureExists(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string StageCaptures(const fs::path& folder, const fs::path& source, CaptureSource* outcome) {
  if (IsInsideSaveFolders(folder, source)) return kNotCopied;
  if (source.empty() || StatFollowingLinks(source).kind != FileStatus::Kind::Directory)
    return "The selected NAM source folder no longer exists.";
  if (StompforgeFileUtils::NamFilePaths(source).empty())
    return "The selected NAM source folder contains no NAM models.";
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(source, ec);
  if (ec) return "The selected NAM source folder could not be resolved.";
  const fs::path own = fs::weakly_canonical(folder / std::string(savejournal::kCaptures), ec);
  if (!ec && own == resolved) {
    *outcome = CaptureSource::kOwn;
    return "";
  }
  // A backup an earlier save left may hold the only copy of some captures: it is never
  // overwritten or removed here.
  if (CaptureExists(folder / std::string(savejournal::kCaptureBackup)))
    return "The existing NAM models could not be prepared for replacement.";
  const fs::path staging = folder / std::string(savejournal::kCaptureStaging);
  if (!MakeFolderExclusive(staging)) return kNotCopied;
  // The copy refuses a source that holds the pedal folder (the staging folder is inside it).
  if (!CopyCaptures(source, staging) || StompforgeFileUtils::NamFilePaths(staging).empty()) {
    (void)RemoveTree(staging);
    return kNotCopied;
  }
  *outcome = CaptureSource::kStaged;
  return "";
}

void RefreshCaptureOrigin(json& config, const fs::path& captureFolder) {
  const json origin = StompforgeFileUtils::ReadJsonFile(captureFolder / "tone3000.json");
  const auto id = origin.is_object() ? origin.find("id") : origin.end();
  if (origin.is_object() && id != origin.end() && id->is_string() &&
      !id->get<std::string>().empty())
    config["tone3000"] = origin;
  else
    config.erase("tone3000");
}

void RefreshCaptureValues(json& config, const fs::path& captureFolder) {
  const auto knobs = config.find("knobs");
  if (knobs == config.end() || !knobs->is_array()) return;
  for (json& entry : *knobs) {
    if (!entry.is_object()) continue;
    const PedalKnob knob = ParseKnob(entry);
    if (knob.isVirtual || knob.isToggle || (!knob.isFileSelector && knob.namKey.empty()))
      continue;
    const std::vector<std::string> values =
        knob.isFileSelector ? StompforgeFileUtils::NamFileNames(captureFolder)
                            : StompforgeFileUtils::QuickSetupValuesForKey(captureFolder, knob.namKey);
    // The stored order is the author's: it is kept while the names still carry the same values.
    const std::set<std::string> now(values.begin(), values.end());
    if (values.empty() || now == std::set<std::string>(knob.namValues.begin(), knob.namValues.end()))
      continue;
    entry["namValues"] = values;
    if (entry.contains("max")) entry["max"] = static_cast<int64_t>(values.size()) - 1;
  }
}

}  // namespace authoring
