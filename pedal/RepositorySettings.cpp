// The pedal library's keys of "settings.json": favourites, model size, pedals folder.
// A failed update leaves the old value in place.
#include "pedal/PedalRepository.h"

#include <cmath>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "pedal/FavoriteBounds.h"
#include "pedal/JsonValue.h"
#include "pedal/SettingsStore.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

fs::path SettingsFile() {
  return PedalRepository::ProgramFolder() / "settings.json";
}

// An empty cause from the store means success; `failure` is then left untouched, and it may be
// null.
bool Write(const std::function<void(json&)>& modify, std::string* failure) {
  std::string cause = SettingsStore::UpdateOrCause(SettingsFile(), modify);
  if (cause.empty()) return true;
  if (failure) *failure = std::move(cause);
  return false;
}

}  // namespace

std::vector<std::string> PedalRepository::LoadFavorites() {
  return FavoritesOf(SettingsStore::Read(SettingsFile()));
}

std::vector<std::string> PedalRepository::FavoritesOf(const json& settings) {
  if (!settings.is_object()) return {};
  const auto it = settings.find("favorites");
  return it == settings.end() ? std::vector<std::string>() : favoritebounds::Kept(*it);
}

bool PedalRepository::SaveFavorites(const std::vector<std::string>& names, std::string* failure) {
  // The list passes through the same Kept that FavoritesOf applies on reading, so both directions
  // follow one rule.
  const std::vector<std::string> kept = favoritebounds::Kept(json(names));
  return Write([&](json& doc) { doc["favorites"] = kept; }, failure);
}

bool PedalRepository::SavePedalsFolder(const fs::path& folder, std::string* failure) {
  std::string text = folder.string();
  // PedalsFolderOf adds the same suffix on reading. It is not added twice: "/data/Stompforge" is
  // stored as "/data/Stompforge/Pedals", whose last name no longer matches.
  if (!text.empty() && LooksLikeProgramFolder(folder)) text += "/Pedals";
  return Write(
      [&](json& doc) {
        // Without the key, PedalsFolderOf falls back to "Pedals" in the program folder.
        if (text.empty())
          doc.erase("pedalsFolder");
        else
          doc["pedalsFolder"] = text;
      },
      failure);
}

float PedalRepository::LoadModelSize() {
  return ModelSizeOf(SettingsStore::Read(SettingsFile()));
}

// "modelSize" outranks "modelFull" and is held to 0 through 1: 1.7 reads as 1, -0.2 as 0.
// "modelFull" alone gives 1 or 0, and neither key gives 0.
float PedalRepository::ModelSizeOf(const json& doc) {
  if (!doc.is_object()) return 0.0f;
  if (doc.contains("modelSize")) {
    const float size = Value<float>(doc, "modelSize", 1.0f);
    if (size < 0.0f) return 0.0f;
    return size < 1.0f ? size : 1.0f;
  }
  if (doc.contains("modelFull")) return Value<bool>(doc, "modelFull", true) ? 1.0f : 0.0f;
  return 0.0f;
}

// NaN returns true with nothing written, so the stored size stays. A "modelFull" in the file is
// not removed, but ModelSizeOf ignores it once "modelSize" exists.
bool PedalRepository::SaveModelSize(float size, std::string* failure) {
  if (std::isnan(size)) return true;  // JSON has no NaN; it would be written as null
  const float clamped = size < 0.0f ? 0.0f : (size > 1.0f ? 1.0f : size);
  return Write([&](json& doc) { doc["modelSize"] = static_cast<double>(clamped); }, failure);
}
