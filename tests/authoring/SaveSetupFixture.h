#pragma once
// A pedal that a save can touch everywhere: a favourite named Alpha (folder "a") with a
// "Center" origin, an old knob sprite, fill picture, captures and TONE3000 origin, beside a
// pedal Beta; and the one request that changes all of it (layers, new captures, seven
// pictures, a rebuild and a rename to Gamma).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pedal/PedalRepository.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/authoring/AuthoringRig.h"
#include "tests/support/JpegPicture.h"
#include "tests/support/TestFolder.h"

namespace savetest {

// A PNG signature and header chunk of the given size, then `tail`.
inline std::string Png(uint32_t width, uint32_t height, std::string_view tail = "") {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (const uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(v >> shift));
  return bytes + std::string(tail);
}

using testsupport::Jpeg;

inline std::string DataUrl(std::string_view bytes) {
  return "data:image/png;base64," +
         StompforgeFileUtils::Base64Encode(
             std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Writes the two pedals and the favourites; call before Start.
inline void WriteAlphaAndBeta(authoringtest::AuthoringRig& rig) {
  const std::filesystem::path a = rig.web.PedalsFolder() / "a";
  testsupport::WriteFile(a / "config.json", R"({
  "id": "id-a", "name": "Alpha", "coord_origin": "Center", "manufacturer": "Old Works",
  "tone3000": {"id": "old"},
  "knobs": [{"label": "Level", "key": "Amp", "x": 3, "y": 4, "sz": 50, "namValues": ["1"]}],
  "texts": [{"text": "Old", "x": 1, "y": 2}]
})");
  testsupport::WriteFile(a / "quicksetup.json", R"({"finish": "matte", "namFolder": "/elsewhere"})");
  testsupport::WriteFile(a / "background.png", Png(1000, 800, "background"));
  testsupport::WriteFile(a / "knob.png", Png(64, 64, "old knob"));
  testsupport::WriteFile(a / "custom-picture.png", Png(10, 10, "old fill"));
  testsupport::WriteFile(a / "NAM/Amp_1.nam", "{}");
  testsupport::WriteFile(a / "NAM/tone3000.json", R"({"id": "old"})");
  rig.WritePedal("b", "Beta", "id-b");
  ASSERT_TRUE(PedalRepository::SaveFavorites({"Alpha", "Beta"}));
}

// Changes everything of Alpha at list position 0.
inline nlohmann::json EverythingRequest(const authoringtest::AuthoringRig& rig) {
  nlohmann::json visual = {
      {"knobs", {{{"xPercent", 25}, {"yPercent", 50}, {"sizePercent", 10}}}},
      {"texts", {{{"text", "Hi"}, {"visible", false}}}},
  };
  for (const char* key : {"pedalColourDataUrl", "knobStyleDataUrl", "toggleStyleDataUrl",
                          "ledStyleDataUrl", "thumbnailDataUrl", "enclosureImageDataUrl",
                          "fillImageDataUrl"})
    visual[key] = DataUrl(Png(600, 400, key));
  return {
      {"slotIndex", 0},
      {"name", "Gamma"},
      {"scanMode", "clock"},
      {"remapControls", true},
      {"namFolder", rig.source.string()},
      {"mappingRows", {{{"key", "Gain"}, {"name", "Drive"}, {"controlType", "knob"}}}},
      {"extraControls", {"bass"}},
      {"advancedLayout", {{"controls", {{{"index", 1}, {"responseCurve", "logarithmic"}}}}}},
      {"advancedLayers",
       {{"images",
         {{{"imageSource", DataUrl(Png(5, 5, "layer 0"))}, {"name", "L0"}},
          "not a layer",
          {{"imageSource", DataUrl(Png(5, 5, "layer 2"))}}}}}},
      {"visualState", visual},
  };
}

}  // namespace savetest
