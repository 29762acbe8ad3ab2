#pragma once
// The pictures of a setup's advanced layers. The page sends a new layer picture as a data URL
// in the layer's "imageSource"; it is stored as a file of the pedal folder instead, and only
// when it is a PNG or JPEG picture of a size a pedal can use. UI thread.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace authoring {

// A pedal is drawn at about 1500 x 1275 pixels: these leave room for a camera's photo
// (24 megapixels) and still keep a layer from filling the disk or the page's memory.
inline constexpr size_t kMaxLayerImageBytes = size_t{16} << 20;
inline constexpr uint64_t kMaxLayerImagePixels = uint64_t{1} << 25;
inline constexpr uint32_t kMaxLayerImageSide = 16384;

// The page decodes every layer of a pedal it shows: at most this many, each within the bounds
// above (1 GiB of pixels at most).
inline constexpr size_t kMaxLayerImages = 8;
inline constexpr const char* kTooManyLayers =
    "A pedal can have at most 8 advanced image layers: remove one before adding another.";

inline constexpr const char* kLayerNotAPicture =
    "An advanced image layer is not a PNG or JPEG picture.";
inline constexpr const char* kLayerTooLarge =
    "An advanced image layer is larger than 16 MiB, 32 megapixels or 16384 pixels a side.";

// The refusal for bytes that are no PNG or JPEG picture (read from its header: signature and
// size) or that pass the bounds above; nullptr for a usable picture.
const char* LayerImageRefusal(std::span<const uint8_t> bytes);

struct LayerImage {
  std::string file;  // "advanced-layer-<n>.png" or ".jpg", as its bytes are
  std::vector<uint8_t> bytes;
};

// The names of a pedal's layer pictures are owned here. Each layer of the record's
// "advancedLayers" "images" whose "imageSource" decodes to bytes gets "imageFile" naming a new
// file in place of the "imageSource", and its bytes go to `images`. A new name is one that no
// layer of `record` or of `stored` (the record on disk before this save) names and that is no
// file of `folder` (empty for a pedal not made yet): a kept layer's picture is never written
// over. The refusal of the first picture that is not usable, or of more than kMaxLayerImages
// layers (the record is then to be dropped), or nullptr.
const char* TakeLayerImages(nlohmann::json& record, const nlohmann::json& stored,
                            const std::filesystem::path& folder, std::vector<LayerImage>& images);

// The layer pictures that `stored` names and `record` names no more, of the names this program
// gives them only: the save removes them.
std::vector<std::string> DroppedLayerFiles(const nlohmann::json& stored,
                                           const nlohmann::json& record);

}  // namespace authoring
