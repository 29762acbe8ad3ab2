#include "authoring/LayerImages.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>

#include "authoring/RequestValues.h"
#include "pedal/StompforgeFileUtils.h"

namespace authoring {

namespace {

struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

uint32_t BigEndian(std::span<const uint8_t> bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// Signature, then the IHDR chunk first (length 13): width and height.
bool ReadPngSize(std::span<const uint8_t> bytes, PictureSize& size) {
  static constexpr uint8_t kStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (bytes.size() < sizeof kStart + 8) return false;
  for (size_t i = 0; i < sizeof kStart; ++i)
    if (bytes[i] != kStart[i]) return false;
  size = {BigEndian(bytes, 16, 4), BigEndian(bytes, 20, 4)};
  return true;
}

// The markers after the start of image, up to the first frame header, whose height and width
// follow its length and precision. The scan ends at the image data without one.
bool ReadJpegSize(std::span<const uint8_t> bytes, PictureSize& size) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return false;
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != 0xFF) return false;
    const uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // end, or image data before a frame
    const uint32_t length = BigEndian(bytes, at + 2, 2);
    if (length < 2) return false;
    const bool isFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame) {
      if (length < 7 || at + 9 > bytes.size()) return false;
      size = {BigEndian(bytes, at + 7, 2), BigEndian(bytes, at + 5, 2)};
      return true;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

const char* LayerImageRefusal(std::span<const uint8_t> bytes) {
  PictureSize size;
  if (!ReadPngSize(bytes, size) && !ReadJpegSize(bytes, size)) return kLayerNotAPicture;
  // A size of 0 is none (a JPEG whose height comes later is not taken either).
  if (size.width == 0 || size.height == 0) return kLayerNotAPicture;
  if (bytes.size() > kMaxLayerImageBytes || size.width > kMaxLayerImageSide ||
      size.height > kMaxLayerImageSide || uint64_t{size.width} * size.height > kMaxLayerImagePixels)
    return kLayerTooLarge;
  return nullptr;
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
  taken.merge(NamedFiles(stored));
  uint32_t next = 0;
  for (nlohmann::json& layer : *list) {
    if (!layer.is_object()) continue;
    std::vector<uint8_t> bytes =
        StompforgeFileUtils::DecodeDataUrl(TextOr(layer, "imageSource", ""));
    if (bytes.empty()) continue;
    if (const char* refusal = LayerImageRefusal(bytes)) return refusal;
    // The file says what it holds: a usable picture is a PNG or starts as a JPEG does.
    const char* extension = bytes[0] == 0xFF ? ".jpg" : ".png";
    std::string file;
    do {
      file = std::string(kLayerFilePrefix) + std::to_string(next++) + extension;
    } while (taken.contains(file) || (!folder.empty() && IsTaken(folder / file)));
    taken.insert(file);
    layer.erase("imageSource");
    layer["imageFile"] = file;
    images.push_back({std::move(file), std::move(bytes)});
  }
  return nullptr;
}

std::vector<std::string> DroppedLayerFiles(const nlohmann::json& stored,
                                           const nlohmann::json& record) {
  const std::set<std::string> kept = NamedFiles(record);
  std::vector<std::string> dropped;
  for (const std::string& name : NamedFiles(stored))
    if (IsOwnLayerName(name) && !kept.contains(name)) dropped.push_back(name);
  return dropped;
}

}  // namespace authoring
