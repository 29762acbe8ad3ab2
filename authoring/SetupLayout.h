#pragma once
// Knobs and texts of a saved setup: the page gives positions in percent of the pedal
// picture, config.json holds pixels of the pedal's geometry image. With "remapControls" the
// knobs are rebuilt from the mapping rows by quick setup's builders, on this canvas. Works on
// the parsed config.json only; reads the capture folder. UI thread.

#include <cstdint>
#include <filesystem>
#include <span>

#include <nlohmann/json.hpp>

namespace authoring {

struct LayoutCanvas {
  double width = 1.0;
  double height = 1.0;
  bool isCentred = false;  // positions measured from the centre of the image

  int32_t X(double percent) const;
  int32_t Y(double percent) const;
  int32_t Size(double percent) const;  // always scaled by the width
};

// The control sprites a save writes: "knob.png", "toggle.png", "led.png".
struct SentSprites {
  bool knob = false;
  bool toggle = false;
  bool led = false;
};

// The canvas of the pedal in `folder`: "background.png" when it is a file, else the enclosure
// image about to be written (`newEnclosure`, when not empty), else "pedal-rohling.png"; 1 by 1
// when none is a PNG. The origin is "coord_origin" of `config`, "center" in any letter case.
LayoutCanvas MeasureCanvas(const std::filesystem::path& folder,
                           std::span<const uint8_t> newEnclosure, const nlohmann::json& config);

// Lays out "knobs" (rebuilt first when the request's "remapControls" is true) and "texts" of
// `config` from the request's "visualState" object. `captureFolder` holds the captures the
// pedal will have; `sprites` tells which control sprites are written anew, which the controls
// then show (others keep the pictures their entries name).
void LayOutSetup(nlohmann::json& config, const nlohmann::json& request, const LayoutCanvas& canvas,
                 const std::filesystem::path& captureFolder, const SentSprites& sprites);

}  // namespace authoring
