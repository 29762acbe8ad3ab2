// Importing a pedal folder made elsewhere. The chosen folder is checked, copied into an
// import staging folder of the Pedals folder that this call made, given an id of its own,
// normalised when it is an old website export, given a thumbnail, and moved to its name by
// one rename that never replaces: the list shows the pedal complete or not at all. Any
// failure removes only the folder this call made; the chosen folder is only read.

#include <array>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "authoring/PedalFileWrites.h"
#include "authoring/PedalFolders.h"
#include "authoring/RequestValues.h"
#include "authoring/WebsiteExport.h"
#include "base/AtomicWrite.h"
#include "base/DirectoryCopy.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "engine/Stompforge.h"
#include "pedal/PedalFileNames.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/SaveJournal.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// What an interrupted save of an edited pedal leaves in its folder. Copied along, they would
// make the recovery pass act on the imported pedal as if its own save had been cut short.
constexpr std::array kSaveLeftovers = {savejournal::kCaptureStaging, savejournal::kCaptureBackup,
                                       savejournal::kNewFiles, savejournal::kJournal,
                                       savejournal::kBackupFiles};

json ImportError(const std::string& message) {
  return {{"error", message}};
}

bool IsRegularImportFile(const fs::path& path) {
  return StatFollowingLinks(path).kind == FileStatus::Kind::Regular;
}

bool IsTaken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool IsFolder(const fs::path& path) {
  return StatFollowingLinks(path).kind == FileStatus::Kind::Directory;
}

// The chosen folder when it holds a config.json, else its only subfolder that does; empty
// when there is none, more than one, or the folder cannot be listed.
fs::path PedalRoot(const fs::path& chosen) {
  if (IsRegularImportFile(chosen / "config.json")) return chosen;
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(chosen, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
    if (IsFolder(it->path()) && IsRegularImportFile(it->path() / "config.json"))
      found.push_back(it->path());
  if (ec || found.size() != 1) return {};
  return found.front();
}

bool HasCaptures(const fs::path& pedalFolder) {
  return IsFolder(pedalFolder / "NAM") &&
         !StompforgeFileUtils::NamFilePaths(pedalFolder / "NAM").empty();
}

// True when `root` is the Pedals folder or lies anywhere below it (both resolved).
bool IsInside(const fs::path& root, const fs::path& pedalsFolder) {
  const fs::path relative = root.lexically_relative(pedalsFolder);
  return !relative.empty() && *relative.begin() != "..";
}

bool CopyPedalFiles(const fs::path& root, const fs::path& copy) {
  DirectoryCopyOptions options;
  options.leaveOut = [](const fs::path& relative) {
    // A write cut short anywhere in the folder; its process id means nothing here.
    if (IsTemporaryFileName(relative.filename().native())) return true;
    if (std::distance(relative.begin(), relative.end()) != 1) return false;  // root entries only
    for (std::string_view leftover : kSaveLeftovers)
      if (relative.native() == leftover) return true;
    return false;
  };
  const DirectoryCopyResult result = CopyDirectoryTree(root, copy, options);
  for (const fs::path& link : result.skippedLinks)
    std::fprintf(stderr, "Stompforge: a link in the imported pedal was not copied: %s\n",
                 (root / link).c_str());
  return result.isCopied;
}

}  // namespace

json Stompforge::ImportPedalFolder(const fs::path& chosen) {
  if (!IsFolder(chosen)) return ImportError("Please choose an extracted pedal folder.");
  const fs::path root = PedalRoot(chosen);
  if (root.empty())
    return ImportError(
        "Choose a pedal folder containing config.json, or a folder containing exactly one "
        "pedal.");
  const json source = StompforgeFileUtils::ReadJsonFile(root / "config.json");
  const std::string name =
      source.is_object() && source.contains("name") && source["name"].is_string()
          ? source["name"].get<std::string>()
          : std::string();
  if (name.empty()) return ImportError("The selected config.json has no pedal name.");
  if (!IsRegularImportFile(root / pedalfiles::kBackground) &&
      !IsRegularImportFile(root / pedalfiles::kEnclosure))
    return ImportError("The selected folder is missing background.png or pedal-rohling.png.");
  if (!HasCaptures(root))
    return ImportError("The selected folder does not contain any NAM models in its NAM folder.");
  {
    const std::lock_guard<std::mutex> lock(repositoryLock);
    if (const char* refusal = authoring::NewPedalRefusal(repository, name))
      return ImportError(refusal);
  }
  // A name the list would never show ("template", a staging name) is refused, not hidden.
  if (const char* refusal = authoring::PedalNameRefusal(name)) return ImportError(refusal);
  const std::string folderName = authoring::PedalFolderName(name);

  const fs::path pedalsFolder = PedalRepository::PedalsFolder();
  if (!MakeFolders(pedalsFolder))
    return ImportError("The configured pedals directory could not be created.");
  std::error_code ec;
  const fs::path resolvedPedals = fs::weakly_canonical(pedalsFolder, ec);
  if (ec) return ImportError("The configured pedals directory could not be resolved.");
  const fs::path resolvedRoot = fs::weakly_canonical(root, ec);
  if (ec) return ImportError("The selected pedal folder could not be resolved.");
  // The Pedals folder itself counts too: its copy would hold the import folder.
  if (IsInside(resolvedRoot, resolvedPedals))
    return ImportError("This pedal is already inside the configured Pedals directory.");
  const fs::path destination = pedalsFolder / folderName;
  const fs::file_status taken = fs::symlink_status(destination, ec);
  // A path the system cannot take (the Pedals folder's own path counts too) is no folder there.
  if (ec == std::errc::filename_too_long) return ImportError(authoring::kPedalNameTooLong);
  if (fs::exists(taken)) return ImportError("A pedal folder with this name already exists.");

  {
    const pedalsfolder::Lock folderLock = pedalsfolder::Lock::Acquire(pedalsFolder);
    if (!folderLock.IsHeld())
      return ImportError(pedalsfolder::WithCause("The pedal files could not be copied.",
                                                 pedalsfolder::TakenLockName(pedalsFolder)));
    authoring::StagingFolder copy(
        authoring::MakeStagingFolder(pedalsFolder, pedalsfolder::kImportingPrefix));
    if (copy.path().empty() || !CopyPedalFiles(root, copy.path()))
      return ImportError("The pedal files could not be copied.");
    const fs::path& folder = copy.path();
    if (!IsRegularImportFile(folder / "config.json") || !HasCaptures(folder))
      return ImportError("The copied pedal folder is incomplete.");
    json config = StompforgeFileUtils::ReadJsonFile(folder / "config.json");
    if (!config.is_object()) return ImportError("The copied config.json is invalid.");

    const std::string fileId = authoring::TextOr(config, "id", "");
    std::string id = fileId;
    {
      const std::lock_guard<std::mutex> lock(repositoryLock);
      if (id.empty() || repository.FindPedalIndexById(id) >= 0)
        id = StompforgeFileUtils::GeneratePedalId();
    }
    if (id != fileId) {
      config["id"] = id;
      if (!StompforgeFileUtils::WriteJsonFile(folder / "config.json", config))
        return ImportError("A stable identity could not be added to the imported pedal.");
    }

    const json record = StompforgeFileUtils::ReadJsonFile(folder / "quicksetup.json");
    if (authoring::IsOldWebsiteExport(record) &&
        !authoring::NormaliseWebsiteExport(folder, record, name))
      return ImportError("The website pedal setup could not be normalised.");

    // The checks above looked through links; the copy takes none.
    if (!IsRegularImportFile(folder / pedalfiles::kBackground) &&
        !IsRegularImportFile(folder / pedalfiles::kEnclosure))
      return ImportError(
          "The selected folder's background.png or pedal-rohling.png is a link, and an import "
          "copies no links: put the picture itself in the folder.");
    if (IsTaken(folder / pedalfiles::kThumbnail) &&
        !IsRegularImportFile(folder / pedalfiles::kThumbnail))
      return ImportError(
          "The selected folder's thumb.png is a folder or another entry that is no picture "
          "file: remove or rename it.");
    if (!IsRegularImportFile(folder / pedalfiles::kThumbnail) &&
        !authoring::CopyFileReplacing(StompforgeFileUtils::PedalGeometryImage(folder),
                                      folder / pedalfiles::kThumbnail))
      return ImportError("A thumbnail fallback could not be created.");

    if (!authoring::SyncFolders(folder) ||
        RenameWithoutReplacing(folder, destination) != RenameOutcome::kRenamed)
      return ImportError("The imported pedal could not be added to the Pedals directory.");
    copy.Keep();
    (void)SyncFolder(pedalsFolder);  // the pedal is in place either way
  }

  authoring::FinishPedalsFolderChange(*this, [&destination](const PedalRepository& repo) {
    return authoring::PedalIndexOfFolder(repo, destination);
  });
  return {{"imported", true}, {"importedPedalName", name}};
}
