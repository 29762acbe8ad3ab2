#pragma once
// Everything a quick setup writes, worked out from the request and the chosen capture folder
// before anything is touched: a request member of the wrong JSON type throws here, while
// the Pedals folder is still as it was. UI thread (reads the capture folder).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "authoring/LayerImages.h"

namespace authoring {

// Quick setup lays controls out on a fixed canvas of this size (the template's size).
inline constexpr double kQuickSetupCanvasWidth = 1500.0;
inline constexpr double kQuickSetupCanvasHeight = 1275.0;
inline constexpr size_t kMaxControls = 5;

struct QuickSetupImage {
  const char* target;        // file name in the pedal folder
  const char* templateFile;  // copied when the page sent no usable image; null: none
  const char* error;         // the reply when it cannot be written
  std::vector<uint8_t> bytes;
};

struct QuickSetupPlan {
  nlohmann::json config;  // "config.json"
  nlohmann::json record;  // "quicksetup.json" without its "namFolder", layers as files
  // In the order they are written.
  std::vector<QuickSetupImage> images;
  std::vector<LayerImage> layers;
  const char* refusal = nullptr;  // a picture that cannot be used or stored
};

// The ordered control list (at most five entries) of the request's rows and tone controls,
// `files` being the captures of `source` (relative names, sorted).
nlohmann::json BuildControlList(const nlohmann::json& request, const std::filesystem::path& source,
                                const std::vector<std::string>& files);

// In percent of the canvas.
struct ControlPlace {
  double x = 50.0;
  double y = 46.2;
  double ledX = 50.0;
  double ledY = 19.8;
};

// Where control `index` of `count` stands when the request gives it no place: where the page
// puts it on the template's enclosure, up to three in a row, else two rows (two in a row
// further apart), a switch's LED above it.
ControlPlace DefaultControlPlace(size_t index, size_t count);

// The knob object of control `index` of the list, with its visual entry `visual` (an object);
// what `visual` leaves out of its place comes from `place`.
nlohmann::json BuildKnob(const nlohmann::json& control, size_t index, const nlohmann::json& visual,
                         const ControlPlace& place, const std::filesystem::path& source,
                         const std::vector<std::string>& files);

// The text object of one visual text, or null when it is not visible.
nlohmann::json BuildText(const nlohmann::json& text);

// "#2F2F34" with alpha 0.5 gives "802F2F34".
std::string AlphaFirstColour(const std::string& colour, double alpha);

// The whole plan; `pedalId` becomes the config's "id".
QuickSetupPlan PlanQuickSetup(const nlohmann::json& request, const std::filesystem::path& source,
                              const std::string& pedalId);

}  // namespace authoring
