/*
 * Turns a list index and a requested name into one rename inside the capture's own folder. The
 * index is looked up in a listing taken at the time of the call, the capture is held against the
 * kept-out folder, and the name is cleaned before a path is built from it. The callback runs after
 * those checks, directly before the rename.
 */
#include "authoring/CaptureRename.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "base/FileOperations.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;

namespace authoring {

namespace {

// Whether the folder holding `file` is `folder` or lies below it, both resolved through links;
// true too when either cannot be resolved, so a doubt refuses.
bool LiesIn(const fs::path& file, const fs::path& folder) {
  std::error_code ec;
  const fs::path outer = fs::weakly_canonical(folder, ec);
  if (ec) return true;
  const fs::path inner = fs::weakly_canonical(file.parent_path(), ec);
  if (ec) return true;
  // The relative path is "." for the folder itself, "a/b" below it and "../x" beside it, so a
  // leading ".." means outside.
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::string RenameCaptureFile(const fs::path& captureFolder, int32_t index,
                              const std::string& newName, const fs::path& keptOut,
                              RenamedCapture* renamed,
                              const std::function<bool(const RenamedCapture&)>& beforeRename) {
  const std::vector<fs::path> files = StompforgeFileUtils::NamFilePaths(captureFolder);
  if (index < 0 || static_cast<size_t>(index) >= files.size())
    return "The selected NAM file no longer exists.";
  const fs::path& file = files[static_cast<size_t>(index)];
  if (!keptOut.empty() && LiesIn(file, keptOut)) return kCaptureOfAPedal;

  // For example "amps/Gain:5" is cut to "Gain:5", becomes "Gain_5" and ends as "Gain_5.nam".
  std::string name = newName.substr(newName.rfind('/') == std::string::npos
                                        ? 0
                                        : newName.rfind('/') + 1);
  for (char& c : name)
    if (std::string_view(":*?\"<>|/\\").find(c) != std::string_view::npos) c = '_';
  if (fs::path(name).extension() != ".nam") name += ".nam";
  // A NUL would cut the name short, and a bare ".nam" is a hidden file the listing drops.
  if (name.find('\0') != std::string::npos || fs::path(name).extension() != ".nam")
    return "The NAM file could not be renamed.";

  const fs::path target = file.parent_path() / name;
  // Filled before the rename is tried, so the paths mean a finished rename only together with an
  // empty reply.
  if (renamed) *renamed = {file, target};
  if (target == file) return {};
  struct stat st {};
  // lstat does not follow links, so even a dangling link counts as a taken name.
  if (::lstat(target.c_str(), &st) == 0) return "A NAM file with this name already exists.";
  if (beforeRename && !beforeRename({file, target})) return "The NAM file could not be renamed.";
  // An entry may appear after the check above, for instance while the callback runs, so the rename
  // itself must also refuse to replace one.
  switch (RenameWithoutReplacing(file, target)) {
    case RenameOutcome::kRenamed:
      return {};
    case RenameOutcome::kTargetExists:
      return "A NAM file with this name already exists.";
    case RenameOutcome::kFailed:
      break;
  }
  return "The NAM file could not be renamed.";
}

}  // namespace authoring
