/*
 * Turns the percent positions of a request into pixels in a parsed config.json. The canvas is
 * measured first, since its size and origin decide every coordinate. Layout then optionally
 * rebuilds the knob list from the mapping rows, moves the knobs by their visual entries and
 * replaces the texts. Knobs and visual entries are paired by index alone, so both lists must keep
 * the same order.
 */
#include "authoring/SetupLayout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "authoring/QuickSetupPlan.h"
#include "authoring/RequestValues.h"
#include "base/FileStatus.h"
#include "pedal/JsonValue.h"
#include "pedal/PedalFileNames.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace authoring {

namespace {

// The result refers either into `array` or to a static object, so callers can hold it by
// reference. A missing entry then reads as one with no members, and the defaults apply.
const json& ElementOrEmpty(const json& array, size_t i) {
  static const json empty = json::object();
  return i < array.size() && array[i].is_object() ? array[i] : empty;
}

// A control without an "index" reads as -1 and matches no knob. The first match decides, and
// without one the curve is "linear".
std::string ResponseCurve(const json& request, size_t index) {
  const json layout = ObjectOr(request, "advancedLayout");
  for (const json& control : ArrayOr(layout, "controls"))
    if (control.is_object() && IntegerOr(control, "index", -1) == static_cast<int64_t>(index))
      return TextOr(control, "responseCurve", "linear");
  return "linear";
}

// Quick setup's rules, placed on this pedal's canvas, with the response curves the page chose.
json RebuildKnobs(const json& request, const json& visualKnobs, const LayoutCanvas& canvas,
                  const fs::path& captureFolder) {
  // One listing serves both the control list and each knob, so the two work from the same
  // captures.
  const std::vector<std::string> files = StompforgeFileUtils::NamFileNames(captureFolder);
  const json controls = BuildControlList(request, captureFolder, files);
  json knobs = json::array();
  for (size_t i = 0; i < controls.size(); ++i) {
    // The page may send fewer visual entries than there are controls; the rest get their default
    // place.
    const json& v = ElementOrEmpty(visualKnobs, i);
    const ControlPlace place = DefaultControlPlace(i, controls.size());
    json knob = BuildKnob(controls[i], i, v, place, captureFolder, files);
    // The builder places on quick setup's fixed canvas; a saved pedal has its own.
    knob["x"] = canvas.X(NumberOr(v, "xPercent", place.x));
    knob["y"] = canvas.Y(NumberOr(v, "yPercent", place.y));
    // At least one pixel, however small the canvas: 13.6 percent of a 1500 wide canvas is 204, of
    // a 1 wide one it rounds to 0 and becomes 1.
    knob["sz"] = std::max(1, canvas.Size(NumberOr(v, "sizePercent", 13.6)));
    const std::string kind = controls[i]["kind"].get<std::string>();
    if (kind == "toggle") {
      knob["led_x"] = canvas.X(NumberOr(v, "ledXPercent", place.ledX));
      knob["led_y"] = canvas.Y(NumberOr(v, "ledYPercent", place.ledY));
      // Unlike the control itself, an LED may have size 0.
      knob["led_sz"] = std::max(0, canvas.Size(NumberOr(v, "ledSizePercent", 5.3)));
    } else if (kind == "virtual") {
      knob["responseCurve"] = ResponseCurve(request, i);
    }
    knobs.push_back(std::move(knob));
  }
  return knobs;
}

// Whether a knob record is a switch, read as the pedal reader reads it.
bool IsSwitch(const json& knob) {
  // "toggle" is asked first; "is_toggle" only supplies the fallback.
  return Value<bool>(knob, "toggle", Value<bool>(knob, "is_toggle", false));
}

// Works on stored and freshly rebuilt knobs alike. Knobs beyond the shorter list, and pairs where
// either side is not an object, stay as they are.
void MoveKnobs(json& knobs, const json& visualKnobs, const LayoutCanvas& canvas,
               const SentSprites& sprites) {
  const size_t n = std::min(knobs.size(), visualKnobs.size());
  for (size_t j = 0; j < n; ++j) {
    const json& v = visualKnobs[j];
    json& knob = knobs[j];
    if (!v.is_object() || !knob.is_object()) continue;
    // Kept for the LED below, which falls back to the control's own position.
    const double xPercent = NumberOr(v, "xPercent", 50.0);
    const double yPercent = NumberOr(v, "yPercent", 50.0);
    knob["x"] = canvas.X(xPercent);
    knob["y"] = canvas.Y(yPercent);
    knob["sz"] = std::max(1, canvas.Size(NumberOr(v, "sizePercent", 10.0)));
    // A label typed in the editor changes no capture mapping: it needs no rebuild.
    const std::string label = TextOr(v, "label", "");
    // An empty or absent label keeps the stored one.
    if (!label.empty()) knob["label"] = label;
    // The control's own record says what it is: a switch's LED and sprite never go to a knob.
    if (!IsSwitch(knob)) {
      if (sprites.knob) knob["knob_img"] = "knob.png";
      continue;
    }
    if (sprites.toggle) {
      knob["toggle_img_off"] = "toggle.png";
      knob["toggle_img_on"] = "toggle.png";
    }
    if (sprites.led) {
      knob["led_img_off"] = "led.png";
      knob["led_img_on"] = "led.png";
    }
    // An entry that places no LED leaves the switch's LED where it is.
    if (!v.contains("ledXPercent") && !v.contains("ledYPercent") && !v.contains("ledSizePercent"))
      continue;
    // One LED member is enough to get here; the others take defaults. With only "ledSizePercent"
    // sent, the LED sits at the control's own position.
    knob["led_x"] = canvas.X(NumberOr(v, "ledXPercent", xPercent));
    knob["led_y"] = canvas.Y(NumberOr(v, "ledYPercent", yPercent));
    knob["led_sz"] = std::max(0, canvas.Size(NumberOr(v, "ledSizePercent", 0.0)));
  }
}

// Every text object, invisible ones too: the editor shows them again when switched on.
json LayOutTexts(const json& texts, const LayoutCanvas& canvas) {
  // Entries that are not objects are dropped, so the result can be shorter than `texts`. The alpha
  // has no member of its own: it goes into the first two digits of "colour".
  json out = json::array();
  for (const json& t : texts) {
    if (!t.is_object()) continue;
    out.push_back({
        {"text", TextOr(t, "text", "")},
        {"x", canvas.X(NumberOr(t, "xPercent", 50.0))},
        {"y", canvas.Y(NumberOr(t, "yPercent", 50.0))},
        {"font_size", std::max(1, canvas.Size(NumberOr(t, "fontSizePercent", 2.0)))},
        {"colour", AlphaFirstColour(TextOr(t, "colour", "#000000"), NumberOr(t, "alpha", 1.0))},
        {"bold", FlagOr(t, "bold", false)},
        {"italic", FlagOr(t, "italic", false)},
        {"underline", FlagOr(t, "underline", false)},
        {"visible", FlagOr(t, "visible", true)},
        {"font_name", TextOr(t, "fontName", "")},
    });
  }
  return out;
}

}  // namespace

// On a 1500 wide canvas 25 percent is 375, or -375 when positions are measured from the centre.
int32_t LayoutCanvas::X(double percent) const {
  return RoundToInt32(percent / 100.0 * width - (isCentred ? width * 0.5 : 0.0));
}

// On a 1275 high canvas 50 percent is 637.5, rounded to 638; with a centred origin it is 0.
int32_t LayoutCanvas::Y(double percent) const {
  return RoundToInt32(percent / 100.0 * height - (isCentred ? height * 0.5 : 0.0));
}

int32_t LayoutCanvas::Size(double percent) const {
  return RoundToInt32(percent / 100.0 * width);
}

LayoutCanvas MeasureCanvas(const fs::path& folder, std::span<const uint8_t> newEnclosure,
                           const json& config) {
  std::pair<int32_t, int32_t> size;
  const fs::path background = folder / pedalfiles::kBackground;
  if (IsRegularFileOrThrow(background, "cannot read the pedal image's status"))
    size = StompforgeFileUtils::PngSize(background);
  else if (!newEnclosure.empty())
    size = StompforgeFileUtils::PngSizeOfBytes(newEnclosure);
  else
    size = StompforgeFileUtils::PngSize(StompforgeFileUtils::PedalGeometryImage(folder));
  LayoutCanvas canvas;
  canvas.width = size.first;
  canvas.height = size.second;
  // The pedal reader takes the origin in any letter case; so must the writer.
  const auto origin = config.find("coord_origin");
  // Without a "coord_origin" string, positions count from the image's corner instead of its
  // centre.
  canvas.isCentred = origin != config.end() && origin->is_string() &&
                     StompforgeFileUtils::Lowercase(origin->get<std::string>()) == "center";
  return canvas;
}

void LayOutSetup(json& config, const json& request, const LayoutCanvas& canvas,
                 const fs::path& captureFolder, const SentSprites& sprites) {
  // `request` is const, so [] cannot add a missing member: "visualState" must be there before this
  // call.
  const json& visual = request["visualState"];
  const json visualKnobs =
      visual.contains("knobs") && visual["knobs"].is_array() ? visual["knobs"] : json::array();
  // The rebuild replaces the whole list, so it has to come before the move, which then gives the
  // new knobs their typed labels and sprites too.
  if (FlagOr(request, "remapControls", false))
    config["knobs"] = RebuildKnobs(request, visualKnobs, canvas, captureFolder);
  if (config.contains("knobs") && config["knobs"].is_array())
    MoveKnobs(config["knobs"], visualKnobs, canvas, sprites);
  // A sent list replaces the stored texts completely; without one they are kept.
  if (visual.contains("texts") && visual["texts"].is_array())
    config["texts"] = LayOutTexts(visual["texts"], canvas);
}

}  // namespace authoring
