/*
 * Takes the pictures embedded in a record's layers out of the JSON: each decoded picture gets a
 * free file name, its layer keeps that name in place of the data, and the bytes go back to the
 * caller, since nothing here writes a file. A separate comparison of the stored and the new record
 * tells which generated files the new one no longer names. Both read the layers through the same
 * lookup, which treats a missing or misshapen list as no layers.
 */
#include "authoring/LayerImages.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "authoring/PictureChecks.h"
#include "authoring/RequestValues.h"
#include "pedal/StompforgeFileUtils.h"

namespace authoring {

const char* LayerImageRefusal(std::span<const uint8_t> bytes) {
  return VerdictRefusal(CheckPicture(bytes), kLayerNotAPicture, kLayerTooLarge);
}

namespace {

constexpr std::string_view kLayerFilePrefix = "advanced-layer-";

// The layers of a record's "advancedLayers" "images", or null.
template <typename Json>
Json* LayerList(Json& record) {
  if (!record.is_object()) return nullptr;
  const auto layers = record.find("advancedLayers");
  if (layers == record.end() || !layers->is_object()) return nullptr;
  const auto list = layers->find("images");
  return list == layers->end() || !list->is_array() ? nullptr : &*list;
}

// Every "imageFile" the record's layers name.
std::set<std::string> NamedFiles(const nlohmann::json& record) {
  std::set<std::string> names;
  if (const nlohmann::json* list = LayerList(record))
    for (const nlohmann::json& layer : *list)
      if (layer.is_object()) names.insert(TextOr(layer, "imageFile", ""));
  // A layer without a file name adds the empty fallback, which is no name.
  names.erase("");
  return names;
}

// Whether anything, even a dangling link, has the name.
bool IsTaken(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
  return status.type() != std::filesystem::file_type::not_found;
}

// "advanced-layer-<digits>.png" or ".jpg": a name this program gave.
bool IsOwnLayerName(std::string_view name) {
  if (!name.starts_with(kLayerFilePrefix)) return false;
  name.remove_prefix(kLayerFilePrefix.size());
  // The first dot splits the rest: "12.png" gives "12" and ".png", while "12.png.bak" gives
  // ".png.bak" and is not accepted. A dot at 0 means there are no digits.
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view digits = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  return digits.find_first_not_of("0123456789") == std::string_view::npos &&
         (extension == ".png" || extension == ".jpg");
}

}  // namespace

const char* TakeLayerImages(nlohmann::json& record, const nlohmann::json& stored,
                            const std::filesystem::path& folder, std::vector<LayerImage>& images) {
  nlohmann::json* list = LayerList(record);
  if (!list) return nullptr;
  static_assert(kMaxLayerImages == 8, "the refusal names it");
  const auto layerCount = std::count_if(list->begin(), list->end(),
                                        [](const nlohmann::json& layer) { return layer.is_object(); });
  if (static_cast<size_t>(layerCount) > kMaxLayerImages) return kTooManyLayers;
  std::set<std::string> taken = NamedFiles(record);
  // Names of the stored record count as taken too, so a new picture does not get the name of a
  // file that record still uses.
  taken.merge(NamedFiles(stored));
  uint32_t next = 0;
  for (nlohmann::json& layer : *list) {
    if (!layer.is_object()) continue;
    std::vector<uint8_t> bytes =
        StompforgeFileUtils::DecodeDataUrl(TextOr(layer, "imageSource", ""));
    // A layer whose source decodes to no bytes stays as it is, with any "imageFile" it already
    // has.
    if (bytes.empty()) continue;
    // A refusal here leaves earlier layers already rewritten and their pictures in `images`, so
    // neither is a complete result.
    if (const char* refusal = LayerImageRefusal(bytes)) return refusal;
    // The file says what it holds: a usable picture is a PNG or starts as a JPEG does.
    const char* extension = bytes[0] == 0xFF ? ".jpg" : ".png";
    std::string file;
    // With "advanced-layer-0.png" taken, a PNG tries 0, then gets 1, and the next layer starts at
    // 2. An empty folder path skips the look at the disk.
    do {
      file = std::string(kLayerFilePrefix) + std::to_string(next++) + extension;
    } while (taken.contains(file) || (!folder.empty() && IsTaken(folder / file)));
    taken.insert(file);
    layer.erase("imageSource");
    layer["imageFile"] = file;
    // The name is moved away last, after the set and the layer have their copies.
    images.push_back({std::move(file), std::move(bytes)});
  }
  return nullptr;
}

std::vector<std::string> DroppedLayerFiles(const nlohmann::json& stored,
                                           const nlohmann::json& record) {
  const std::set<std::string> kept = NamedFiles(record);
  std::vector<std::string> dropped;
  // Files whose names do not have the generated form are not reported, even when the new record
  // drops them.
  for (const std::string& name : NamedFiles(stored))
    if (IsOwnLayerName(name) && !kept.contains(name)) dropped.push_back(name);
  return dropped;
}

}  // namespace authoring
