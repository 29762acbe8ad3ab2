#pragma once
// The sorted list of at most 30 pedals and where pedals live on disk.
//
// The repository has no lock of its own: its owner's repository lock guards Reload,
// FindPedalIndexById, FindModel and every read of the list. The static operations read
// or write files only, take no repository lock and may run on any thread (the settings
// ones go through SettingsStore and its mutex).

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pedal/FavoriteBounds.h"
#include "pedal/PedalDefinition.h"

class PedalRepository {
 public:
  static constexpr size_t kMaxPedals = 30;

  PedalRepository() = default;
  // A list taken as given (tools and tests that work on a single pedal).
  explicit PedalRepository(std::vector<PedalDefinition> pedals) : pedals_(std::move(pedals)) {}

  // $XDG_DATA_HOME/Stompforge, or the legacy $XDG_DATA_HOME/Tonevault while only that
  // exists. Never throws; creates nothing.
  static std::filesystem::path DefaultProgramFolder();
  // The absolute path on the first line of "programfolder.txt" in the default folder,
  // else DefaultProgramFolder(). Never throws; creates nothing.
  static std::filesystem::path ProgramFolder();
  // The "pedalsFolder" setting (a program folder there means its "Pedals"), else
  // ProgramFolder()/"Pedals". Takes the settings mutex.
  static std::filesystem::path PedalsFolder();
  // The same, from a "settings.json" document already read (a whole state reads it once).
  static std::filesystem::path PedalsFolderOf(const nlohmann::json& settings);

  // The favourites' bounds (pedal/FavoriteBounds.h): the stored names in order, a name too long
  // or seen before left out, and every name after the first kMaxFavorites.
  static constexpr size_t kMaxFavorites = favoritebounds::kMaxFavorites;
  static constexpr size_t kMaxFavoriteNameBytes = favoritebounds::kMaxFavoriteNameBytes;
  static std::vector<std::string> LoadFavorites();
  // The same, from a "settings.json" document already read.
  static std::vector<std::string> FavoritesOf(const nlohmann::json& settings);
  // Stores the names, kept the same way. False when the settings file could not be written (it
  // is then left as it was).
  // Each save answers false when nothing was written, and then puts why into `failure` (a
  // clause of SettingsStore::UpdateOrCause) when one is given.
  static bool SaveFavorites(const std::vector<std::string>& names, std::string* failure = nullptr);
  static bool SavePedalsFolder(const std::filesystem::path& folder,
                               std::string* failure = nullptr);
  static float LoadModelSize();
  static float ModelSizeOf(const nlohmann::json& settings);
  static bool SaveModelSize(float size, std::string* failure = nullptr);

  // Rescans the Pedals folder and replaces the list. A file-system error while walking
  // the folder throws std::filesystem::filesystem_error and keeps the previous list.
  void Reload();
  // The same for a Pedals folder already known.
  void Reload(const std::filesystem::path& pedalsFolder);

  // Finishes what interrupted authoring left in the Pedals folder (pedalsfolder::Recover), and
  // removes abandoned temporary files of the program folder and its "Appearance" folder.
  // Runs before every Reload, without the repository lock (it may wait for the disk).
  static void RecoverPedalsFolder() noexcept;
  static void RecoverPedalsFolder(const std::filesystem::path& pedalsFolder) noexcept;

  // Index of the first pedal whose id equals `id` byte for byte; -1 for none or "".
  int32_t FindPedalIndexById(const std::string& id) const;

  // The capture that the eight knob values (indexed by parameter slot, normally 0..1; NaN
  // counts as 0) select among the ".nam" files of the pedal's "NAM" folder, through its
  // folder toggle, file selectors and capture keys. Always a lexically normal path inside
  // CaptureFolder() that still lies inside it with every link followed (a link leading out
  // of the folder is passed over like a missing file); empty when the index is out of range,
  // nothing fits, or the file system fails. Reads the disk afresh on every call; never throws for
  // file-system errors. Loader thread, under the repository lock; never on the audio thread.
  std::filesystem::path FindModel(int32_t pedalIndex, const std::array<float, 8>& knobValues) const;
  // Why FindModel found no capture for the pedal at `pedalIndex`, as a clause for the page
  // (a ".nam" entry that is no readable file, or none that fits); empty for an index out of
  // range. Same threads as FindModel.
  std::string NoModelReason(int32_t pedalIndex) const;

  const std::vector<PedalDefinition>& Pedals() const { return pedals_; }

 private:
  std::vector<PedalDefinition> pedals_;
};

// The pedal's "NAM" folder, lexically normal: every capture FindModel picks lies below it.
std::filesystem::path CaptureFolder(const PedalDefinition& pedal);

// True when the path's last component is "stompforge" or "tonevault" in any ASCII case.
bool LooksLikeProgramFolder(const std::filesystem::path& path);
