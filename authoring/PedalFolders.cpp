/*
 * Holds the steps that pedal folder operations share: turning pedal names into folder names,
 * making and removing staging folders, finding pedals in the repository, and bringing the engine
 * up to date after the Pedals folder has changed. The functions that are handed a repository take
 * no lock, so the caller must guard it. FinishPedalsFolderChange takes `repositoryLock` itself and
 * must be called without it.
 */
#include "authoring/PedalFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "base/FileOperations.h"
#include "base/OwnerMark.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/StompforgeFileUtils.h"

namespace authoring {

std::string PedalFolderName(const std::string& pedalName) {
  std::string name = pedalName;
  // "Fuzz: 70/30. " becomes "Fuzz_ 70_30". With separators replaced and trailing dots cut, the
  // result is a single path component and cannot be "." or "..". Different names can give the same
  // folder: "A/B" and "A:B" both become "A_B".
  for (char& c : name)
    if (std::string_view(":*?\"<>|/\\").find(c) != std::string_view::npos) c = '_';
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "Stompforge" : name;
}

bool IsUsablePedalName(const std::string& pedalName) {
  // A path handed to the system as a C string would end at the NUL, naming another folder.
  if (pedalName.find('\0') != std::string::npos) return false;
  const std::string folder = PedalFolderName(pedalName);
  // The folder name is tested, not the typed one, so "Template." is refused as well.
  return StompforgeFileUtils::Lowercase(folder) != "template" &&
         !pedalsfolder::IsReservedName(folder);
}

const char* PedalNameRefusal(const std::string& pedalName) {
  if (!IsUsablePedalName(pedalName)) return "This pedal name cannot be used.";
  // Counts bytes, not characters: an accented letter takes two or more in UTF-8.
  if (PedalFolderName(pedalName).size() > kMaxPedalFolderNameBytes) return kPedalNameTooLong;
  return nullptr;
}

std::filesystem::path MakeStagingFolder(const std::filesystem::path& parent,
                                        std::string_view prefix) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::filesystem::path folder = parent / ownermark::NewName(prefix);
    if (MakeFolderExclusive(folder)) return folder;
    // Only a name already in use is worth another try with a new name; errno must be read before
    // any other call can change it.
    if (errno != EEXIST) break;
  }
  return {};
}

StagingFolder::~StagingFolder() {
  if (!path_.empty() && !RemoveTree(path_))
    std::fprintf(stderr, "Stompforge: an unfinished pedal could not be removed: %s\n",
                 path_.c_str());
}

bool SyncFolders(const std::filesystem::path& root) {
  if (!SyncFolder(root)) return false;
  std::error_code ec;
  // Syncs folders only, not the contents of files. is_directory follows links, so links are
  // excluded to keep the sync within `root`.
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
       it.increment(ec))
    if (it->is_directory(ec) && !it->is_symlink(ec) && !SyncFolder(it->path())) return false;
  return !ec;
}

int32_t PedalIndexOfFolder(const PedalRepository& repository, const std::filesystem::path& folder) {
  const auto& pedals = repository.Pedals();
  const auto found = std::find_if(pedals.begin(), pedals.end(),
                                  [&folder](const auto& pedal) { return pedal.folder == folder; });
  // A folder that is not listed gives 0, the first pedal, so the result does not prove that it was
  // found.
  return found == pedals.end() ? 0 : static_cast<int32_t>(found - pedals.begin());
}

bool IsSelectedPedal(const PedalRepository& repository, int32_t index,
                     const std::optional<std::string>& pedalId) {
  const auto& pedals = repository.Pedals();
  if (index < 0 || static_cast<size_t>(index) >= pedals.size()) return false;
  // Without an id the index alone decides; with one, a list that has shifted since the choice was
  // made is noticed.
  return !pedalId || pedals[static_cast<size_t>(index)].id == *pedalId;
}

const char* NewPedalRefusal(const PedalRepository& repository, const std::string& name) {
  const auto& pedals = repository.Pedals();
  if (pedals.size() >= PedalRepository::kMaxPedals)
    return "The maximum number of pedals has been reached.";
  const std::string lowered = StompforgeFileUtils::Lowercase(name);
  for (const auto& pedal : pedals)
    if (StompforgeFileUtils::Lowercase(pedal.name) == lowered)
      return "A pedal with this name already exists.";
  return nullptr;
}

void FinishPedalsFolderChange(Stompforge& engine,
                              const std::function<int32_t(const PedalRepository&)>& pickIndex) {
  // Recovery comes before the reload, so that the list is read after the leftovers of interrupted
  // changes were dealt with.
  PedalRepository::RecoverPedalsFolder();
  int32_t index = 0;
  {
    const std::lock_guard<std::mutex> lock(engine.repositoryLock);
    engine.repository.Reload();
    engine.PublishRuntimeConfigLocked();
    // Picked under the same lock as the reload, so the index fits the new list; `pickIndex` must
    // not lock `repositoryLock` again.
    index = pickIndex(engine.repository);
  }
  // Set before the reload is requested, so that the reload finds the new index.
  engine.activePedalIndex.exchange(index);
  engine.RequestReload();
}

}  // namespace authoring
