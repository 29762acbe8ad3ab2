/*
 * Reads the members of a save request once just for their types, so that a wrong one throws before
 * the save starts. The checks follow the shape of the later reads: entries the layout skips are
 * skipped here, and the members of the knob rebuild count only when a rebuild is asked for. A new
 * member read by the save needs its line here as well.
 */
#include "authoring/SetupSaveRequest.h"

#include "authoring/RequestValues.h"
#include "base/JsonText.h"

using nlohmann::json;

namespace authoring {

namespace {

// The value is thrown away; only the type error matters, so the fallback has no effect.
void Texts(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) (void)TextOr(object, key, "");
}
void Numbers(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) (void)NumberOr(object, key, 0.0);
}
void Flags(const json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) (void)FlagOr(object, key, false);
}

// The members of the visual state: images, knob positions and texts.
void CheckVisualState(const json& visual) {
  Texts(visual, {"pedalColourDataUrl", "knobStyleDataUrl", "toggleStyleDataUrl",
                 "ledStyleDataUrl", "thumbnailDataUrl", "enclosureImageDataUrl",
                 "fillImageDataUrl"});
  if (visual.contains("knobs") && visual["knobs"].is_array())
    for (const json& knob : visual["knobs"]) {
      // The knob layout ignores such entries too, so they are no error.
      if (!knob.is_object()) continue;
      Numbers(knob, {"xPercent", "yPercent", "sizePercent", "dawParameter", "ledXPercent",
                     "ledYPercent", "ledSizePercent"});
      Flags(knob, {"isToggle"});
    }
  if (visual.contains("texts") && visual["texts"].is_array())
    for (const json& text : visual["texts"]) {
      if (!text.is_object()) continue;
      Texts(text, {"text", "colour", "fontName"});
      Numbers(text, {"xPercent", "yPercent", "fontSizePercent", "alpha"});
      Flags(text, {"bold", "italic", "underline", "visible"});
    }
}

// What the knob rebuild reads of the request.
void CheckRebuild(const json& request) {
  for (const json& row : ArrayOr(request, "mappingRows")) {
    if (!row.is_object()) continue;
    Texts(row, {"key", "name", "controlType"});
    // "value0" is checked for toggle rows only; in other rows it may have another type without
    // failing the request.
    if (TextOr(row, "controlType", "") == "toggle") Texts(row, {"value0"});
  }
  (void)ArrayOr(request, "extraControls");
  const json layout = ObjectOr(request, "advancedLayout");
  for (const json& control : ArrayOr(layout, "controls")) {
    if (!control.is_object()) continue;
    (void)IntegerOr(control, "index", -1);
    Texts(control, {"responseCurve"});
  }
}

}  // namespace

void CheckSaveRequestTypes(const json& request) {
  if (!request.is_object()) ThrowWrongType("a save request", request);
  (void)IntegerOr(request, "slotIndex", -1);
  Texts(request, {"name", "manufacturer", "category", "scanMode", "namFolder"});
  // Read ahead of the early return below, so a wrong type throws even without a visual state.
  const bool remap = FlagOr(request, "remapControls", false);
  if (request.contains("advancedLayers") && request["advancedLayers"].is_object()) {
    const json& layers = request["advancedLayers"];
    if (layers.contains("images") && layers["images"].is_array())
      for (const json& layer : layers["images"])
        if (layer.is_object()) Texts(layer, {"imageSource"});
  }
  // Without a visual state object the rebuild's members go unchecked too, even when `remap` is
  // true.
  if (!request.contains("visualState") || !request["visualState"].is_object()) return;
  CheckVisualState(request["visualState"]);
  if (remap) CheckRebuild(request);
}

bool IsStoredRecordTooLarge(const json& record) {
  // The limit is passed along, and a result that tests false counts as too large.
  return !basetext::IndentedJsonSize(record, kMaxStoredSetupBytes);
}

}  // namespace authoring
