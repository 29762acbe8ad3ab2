#pragma once
// Names and places of pedal folders as authoring makes them, the pedal-id guard of the
// requests that name a pedal by its list position, and the common end of every change of
// the Pedals folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "pedal/PedalsFolderLock.h"

class PedalRepository;
class Stompforge;

namespace authoring {

// The folder a pedal of this name gets: the nine characters : * ? " < > | / \ become "_",
// trailing dots and blanks go (repeatedly), and an empty result is "Stompforge".
std::string PedalFolderName(const std::string& pedalName);

// False for a name whose pedal would never be listed or would land elsewhere: a folder name
// "template" in any letter case, one beginning with a staging prefix, or a NUL in the name.
bool IsUsablePedalName(const std::string& pedalName);

// The longest pedal folder name, in bytes: the save marker made from it
// (".stompforge-saving-" + name) must fit the 255 bytes a file name may have (236).
inline constexpr size_t kMaxPedalFolderNameBytes = 255 - pedalsfolder::kSavingPrefix.size();

inline constexpr const char* kPedalNameTooLong = "This pedal name is too long.";

// Why a new pedal cannot be named `pedalName`: "This pedal name cannot be used." (see
// IsUsablePedalName) or kPedalNameTooLong (its folder name is longer than
// kMaxPedalFolderNameBytes); nullptr when it can.
const char* PedalNameRefusal(const std::string& pedalName);

// A new empty folder named `prefix` + this process's owner mark (base/OwnerMark.h) in
// `parent`, made by one exclusive mkdir (so it is ours alone to remove, and the recovery pass
// removes it once this process has ended); empty when none could be made.
std::filesystem::path MakeStagingFolder(const std::filesystem::path& parent,
                                        std::string_view prefix);

// A staging folder this call made, removed (with everything in it) when the owner goes
// unless Keep() was called after its one rename into place.
class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

// fsync of every folder of the tree (links not entered): the files are flushed already, but a
// crash could still lose the entries that name them. False at the first failure.
bool SyncFolders(const std::filesystem::path& root);

// The list position of the pedal whose folder is `folder` (compared element by element);
// 0 when none is. Call under the repository lock.
int32_t PedalIndexOfFolder(const PedalRepository& repository, const std::filesystem::path& folder);

// A list position holds only for the list the page saw: when the request carried the pedal's
// id, the pedal now at `index` must still have it (byte for byte). True when `index` is in
// the list and the id, if given, matches. Call under the repository lock.
bool IsSelectedPedal(const PedalRepository& repository, int32_t index,
                     const std::optional<std::string>& pedalId);

// Why no new pedal named `name` fits beside the listed ones: the list is full, or a listed
// pedal has the name (ASCII letter case ignored); nullptr when it fits. Call under the
// repository lock.
const char* NewPedalRefusal(const PedalRepository& repository, const std::string& name);

// The end of every change of the Pedals folder, to be called without the Pedals folder lock:
// the recovery pass; then under the repository lock a reload, publication and `pickIndex`
// over the new list; then the active index stored and a capture reload requested.
void FinishPedalsFolderChange(Stompforge& engine,
                              const std::function<int32_t(const PedalRepository&)>& pickIndex);

}  // namespace authoring
