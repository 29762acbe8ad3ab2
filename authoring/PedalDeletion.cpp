// Deleting a pedal: proven to lie inside the Pedals folder, moved aside under a recorded
// deletion name in one rename (so the list never shows half a pedal), then removed. What a
// failed removal leaves is removed by the next recovery pass.

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "authoring/PedalFolders.h"
#include "base/FileOperations.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "pedal/PedalsFolderLock.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json DeletionError(const std::string& message) {
  return {{"error", message}};
}

bool IsStrictlyInside(const fs::path& folder, const fs::path& pedalsFolder) {
  const fs::path relative = folder.lexically_relative(pedalsFolder);
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

json Stompforge::DeletePedal(int index, const std::optional<std::string>& pedalId) {
  fs::path folder;
  std::string name;
  {
    const std::lock_guard<std::mutex> lock(repositoryLock);
    if (!authoring::IsSelectedPedal(repository, index, pedalId))
      return DeletionError("The selected pedal no longer exists.");
    const PedalDefinition& pedal = repository.Pedals()[static_cast<size_t>(index)];
    folder = pedal.folder;
    name = pedal.name;
  }
  const fs::path pedalsFolder = PedalRepository::PedalsFolder();
  std::error_code ec;
  const fs::path resolvedPedals = fs::weakly_canonical(pedalsFolder, ec);
  if (ec) return DeletionError("The pedals directory could not be resolved.");
  const fs::path resolvedFolder = fs::weakly_canonical(folder, ec);
  if (ec) return DeletionError("The pedal directory could not be resolved.");
  if (!IsStrictlyInside(resolvedFolder, resolvedPedals))
    return DeletionError("The pedal directory is outside the configured pedals directory.");

  {
    const pedalsfolder::Lock lock = pedalsfolder::Lock::Acquire(pedalsFolder);
    if (!lock.IsHeld())
      return DeletionError(pedalsfolder::WithCause("The pedal directory could not be deleted.",
                                                   pedalsfolder::TakenLockName(pedalsFolder)));
    std::string taken;
    const fs::path aside = pedalsfolder::MoveAsideForDeletion(folder, &taken);
    if (aside.empty())
      return {{"error", taken.empty() ? std::string("The pedal directory could not be deleted.")
                                      : "The pedal directory could not be deleted: " + taken}};
    // The pedal is gone from the list from here on; leftovers go at the next recovery.
    if (!RemoveTree(aside))
      std::fprintf(stderr, "Stompforge: a deleted pedal was not removed completely: %s\n",
                   aside.c_str());
  }

  std::vector<std::string> favorites = PedalRepository::LoadFavorites();
  favorites.erase(std::remove(favorites.begin(), favorites.end(), name), favorites.end());
  (void)PedalRepository::SaveFavorites(favorites);  // a stale favourite only shows no star

  authoring::FinishPedalsFolderChange(*this, [index](const PedalRepository& repo) {
    const int32_t count = static_cast<int32_t>(repo.Pedals().size());
    return std::min(std::max(count, 1) - 1, static_cast<int32_t>(index));
  });
  return {{"deleted", true}};
}
