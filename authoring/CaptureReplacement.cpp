#include "authoring/CaptureReplacement.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "authoring/PedalFileWrites.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "pedal/PedalReader.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace authoring {

namespace {

constexpr const char* kNotCopied = "The selected NAM models could not be copied.";
constexpr const char* kNotCarried =
    "The files of the pedal's NAM folder that are not NAM models could not be kept.";
constexpr const char* kNotReplaced = "The pedal's NAM models could not be replaced";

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

// What the pedal's own "NAM" folder holds besides captures (a user's notes, a link) goes with
// the new captures, so that a save replacing them loses none of it; over a staged file of the
// same name, since the staged one is a copy and the pedal's own is not. "tone3000.json" there
// tells where the replaced captures came from and stays behind with them. The refusal, or an
// empty text.
std::string CarryOwnFiles(const fs::path& captures, const fs::path& staging) {
  struct stat st {};
  // A link named "NAM" is moved aside as a link: what it leads to is never removed.
  if (::lstat(captures.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  std::error_code ec;
  fs::recursive_directory_iterator it(captures, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    const fs::path relative = entry.lexically_relative(captures);
    if (::lstat(entry.c_str(), &st) != 0) return kNotCarried;
    if (S_ISDIR(st.st_mode) || relative == "tone3000.json") continue;
    if (pedaltext::HasNamExtension(entry) &&
        StatFollowingLinks(entry).kind == FileStatus::Kind::Regular)
      continue;  // a capture
    const fs::path target = staging / relative;
    struct stat staged {};
    const bool isTaken = ::lstat(target.c_str(), &staged) == 0;
    if (isTaken && S_ISDIR(staged.st_mode))
      return "The pedal's file NAM/" + relative.generic_string() +
             " has the name of a folder in the selected NAM folder: rename one of them and try "
             "again.";
    if (!MakeFolders(target.parent_path()) || (isTaken && !RemoveTree(target))) return kNotCarried;
    if (S_ISREG(st.st_mode)) {
      if (!CopyFileReplacing(entry, target)) return kNotCarried;
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code linkError;
      fs::create_symlink(fs::read_symlink(entry, linkError), target, linkError);
      if (linkError) return kNotCarried;
    } else {
      std::fprintf(stderr, "Stompforge: a special file in a pedal's NAM folder is left out: %s\n",
                   entry.c_str());
    }
  }
  return ec ? kNotCarried : "";
}

}  // namespace

std::string StageCaptures(const fs::path& folder, const fs::path& source, CaptureSource* outcome,
                          const std::function<bool()>& isStopped) {
  if (IsInsideSaveFolders(folder, source)) return kNotCopied;
  if (source.empty() || StatFollowingLinks(source).kind != FileStatus::Kind::Directory)
    return "The selected NAM source folder no longer exists.";
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(source, ec);
  if (ec) return "The selected NAM source folder could not be resolved.";
  const fs::path own = fs::weakly_canonical(folder / std::string(savejournal::kCaptures), ec);
  const bool isOwn = !ec && own == resolved;
  // Measured before anything else walks it: a page may name any folder.
  if (!isOwn)
    if (std::string refusal = CaptureFolderSizeRefusal(source); !refusal.empty()) return refusal;
  if (StompforgeFileUtils::NamFilePaths(source).empty())
    return "The selected NAM source folder contains no NAM models.";
  if (isOwn) {
    *outcome = CaptureSource::kOwn;
    return "";
  }
  // A backup an earlier save left may hold the only copy of some captures: it is never
  // overwritten or removed here.
  for (const std::string_view name : {savejournal::kCaptureBackup, savejournal::kCaptureStaging})
    if (std::string taken = savejournal::TakenSaveFolder(folder, name, kNotReplaced); !taken.empty())
      return taken;
  const fs::path staging = folder / std::string(savejournal::kCaptureStaging);
  if (!MakeFolderExclusive(staging)) return kNotCopied;
  // The copy refuses a source that holds the pedal folder (the staging folder is inside it).
  if (!CopyCaptures(source, staging, isStopped) ||
      StompforgeFileUtils::NamFilePaths(staging).empty()) {
    (void)RemoveTree(staging);
    return kNotCopied;
  }
  if (std::string failure = CarryOwnFiles(folder / std::string(savejournal::kCaptures), staging);
      !failure.empty()) {
    (void)RemoveTree(staging);
    return failure;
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
