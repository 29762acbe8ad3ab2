#pragma once
// The names of a pedal folder's pictures, and the file each picture the page sends by key is
// stored as. The save and the quick setup both write through this table, so a name changed here
// changes for both, and for every reader.

#include <string_view>

namespace pedalfiles {

inline constexpr const char* kBackground = "background.png";
inline constexpr const char* kEnclosure = "pedal-rohling.png";
inline constexpr const char* kEnclosureAddons = "pedal-rohling-addons.png";
inline constexpr const char* kColour = "pedal-colour.png";
inline constexpr const char* kFill = "custom-picture.png";
inline constexpr const char* kThumbnail = "thumb.png";
inline constexpr const char* kKnob = "knob.png";
inline constexpr const char* kToggle = "toggle.png";
inline constexpr const char* kLed = "led.png";

// A picture of "visualState" and the file it is stored as.
struct PagePicture {
  const char* key;
  const char* file;
};

inline constexpr PagePicture kColourPicture = {"pedalColourDataUrl", kColour};
inline constexpr PagePicture kKnobPicture = {"knobStyleDataUrl", kKnob};
inline constexpr PagePicture kTogglePicture = {"toggleStyleDataUrl", kToggle};
inline constexpr PagePicture kLedPicture = {"ledStyleDataUrl", kLed};
inline constexpr PagePicture kThumbnailPicture = {"thumbnailDataUrl", kThumbnail};
inline constexpr PagePicture kEnclosurePicture = {"enclosureImageDataUrl", kEnclosure};
inline constexpr PagePicture kFillPicture = {"fillImageDataUrl", kFill};

inline constexpr PagePicture kPagePictures[] = {
    kColourPicture,    kKnobPicture,      kTogglePicture, kLedPicture,
    kThumbnailPicture, kEnclosurePicture, kFillPicture,
};

// The file the picture sent as `key` is stored as; nullptr for a key that is no picture's.
constexpr const char* PictureFile(std::string_view key) {
  for (const PagePicture& picture : kPagePictures)
    if (key == picture.key) return picture.file;
  return nullptr;
}

}  // namespace pedalfiles
