/*
 * Turns a quick setup request and its capture folder into a plan held in memory: the pedal's
 * config, the record of the request, and the pictures to write. The request's rows first become
 * one ordered list of controls; each control is then paired by position with the page's visual
 * settings and turned into a knob entry, with computed places filling the gaps. Percentages from
 * the page become canvas units measured from the centre. Nothing is written to disk here: the plan
 * carries either the data to write or the first refusal, which the caller has to check before
 * using the rest.
 */
#include "authoring/QuickSetupPlan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "authoring/PictureConversion.h"
#include "authoring/RequestValues.h"
#include "base/FileStatus.h"
#include "pedal/PedalFileNames.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace authoring {

namespace {

struct ToneRange {
  double min, max, def;
};

// Expects the config's spelling, "drywet": the request's "dryWet" would fall through to the last
// line, the range of -12 to 12 around 0 that bass and middle use.
ToneRange RangeOf(const std::string& engineType) {
  if (engineType == "tone") return {0.0, 12.0, 12.0};
  if (engineType == "volume") return {0.0, 2.0, 1.0};
  if (engineType == "drywet") return {0.0, 1.0, 1.0};
  if (engineType == "presence") return {0.0, 1.0, 0.5};
  return {-12.0, 12.0, 0.0};
}

// Takes the request's spelling ("dryWet"), so it is called with the name as it was before
// BuildKnob changes it for the config.
std::string DefaultLabel(const std::string& name) {
  if (name == "bass") return "Bass";
  if (name == "middle") return "Middle";
  if (name == "tone") return "Tone";
  if (name == "presence") return "Presence";
  if (name == "dryWet") return "Dry/Wet";
  return "Volume";
}

// This key stands for the whole list of captures instead of a word to look up in their names.
bool IsAllFiles(const std::string& key) {
  return StompforgeFileUtils::Lowercase(key) == "all files";
}

// 0 percent is the left edge and gives minus half the width, in line with the config's "center"
// origin.
int32_t CanvasX(double percent) {
  return RoundToInt32(percent / 100.0 * kQuickSetupCanvasWidth - kQuickSetupCanvasWidth / 2);
}
int32_t CanvasY(double percent) {
  return RoundToInt32(percent / 100.0 * kQuickSetupCanvasHeight - kQuickSetupCanvasHeight / 2);
}
// Sizes are a share of the width alone and are not shifted by the centre; font sizes use this too.
int32_t CanvasSize(double percent) {
  return RoundToInt32(percent / 100.0 * kQuickSetupCanvasWidth);
}

// The empty name is ruled out first: joined to the source it would lead back to the source folder
// itself, which is a directory.
bool IsSubfolder(const fs::path& source, const std::string& name) {
  return !name.empty() && StatFollowingLinks(source / name).kind == FileStatus::Kind::Directory;
}

// The lowest and the highest of a key's values ("Min" below every number, "Max" above): the
// two positions of a switch made from that key.
std::vector<std::string> SwitchEnds(std::vector<std::string> values) {
  // Groups the values before any digits are compared: "min" first, "max" last, in any letter case,
  // everything else between.
  const auto rank = [](const std::string& v) {
    const std::string lower = StompforgeFileUtils::Lowercase(v);
    return lower == "min" ? 0 : lower == "max" ? 2 : 1;
  };
  // Numbers of any length compare by their digits once leading zeros are gone.
  const auto digits = [](const std::string& v) {
    // "007" becomes "7", and "0" becomes empty, which sorts below every other number.
    const size_t first = v.find_first_not_of('0');
    return first == std::string::npos ? std::string() : v.substr(first);
  };
  // A longer run of digits is the larger number, so "9" sorts before "10" without a conversion
  // that could overflow. Values with equal digits, such as "07" and "7", fall back to plain text
  // order, which keeps the result the same whatever the input order.
  std::sort(values.begin(), values.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    const std::string da = digits(a);
    const std::string db = digits(b);
    if (da.size() != db.size()) return da.size() < db.size();
    return da != db ? da < db : a < b;
  });
  // Needs at least one value, which the caller ensures by asking for two or more. "10", "Min" and
  // "9" give "Min" and "10".
  return {values.front(), values.back()};
}

// Starts from an explicit array so that no values give [] and not null.
json TextsJson(const std::vector<std::string>& values) {
  json array = json::array();
  for (const std::string& v : values) array.push_back(v);
  return array;
}

}  // namespace

// Puts the opacity in front as two hex digits: "#102030" at 0.2 gives 51, which is 33 in hex, so
// "33102030". The clamp keeps the number within two digits, which is what the three-byte buffer
// holds with its terminator.
std::string AlphaFirstColour(const std::string& colour, double alpha) {
  std::string rest = colour;
  if (!rest.empty() && rest.front() == '#') rest.erase(0, 1);
  const int32_t a = std::clamp(RoundToInt32(alpha * 255.0), 0, 255);
  char prefix[3];
  std::snprintf(prefix, sizeof prefix, "%02x", static_cast<unsigned>(a));
  return prefix + rest;
}

// Lists toggles first, then mappings, then extra controls. The order is part of the result:
// PlanQuickSetup matches entry i with the page's knob i and derives its default place and
// parameter from i. The cut to kMaxControls works from the end, so extra controls go first and
// toggles last.
json BuildControlList(const json& request, const fs::path& source,
                      const std::vector<std::string>& files) {
  json rows = json::array();
  for (const json& row : ArrayOr(request, "mappingRows"))
    if (row.is_object()) rows.push_back(row);
  json list = json::array();
  for (const json& row : rows) {
    const std::string key = TextOr(row, "key", "");
    const std::string name = TextOr(row, "name", "");
    if (TextOr(row, "controlType", "") == "toggle" && (!key.empty() || !name.empty()))
      list.push_back({{"kind", "toggle"}, {"row", row}});
  }
  for (const json& row : rows) {
    const std::string key = TextOr(row, "key", "");
    // Toggles are already in the list. A mapping needs a key, since its values are looked up by
    // it.
    if (TextOr(row, "controlType", "") == "toggle" || key.empty()) continue;
    // A key without values in the capture folder would give a knob with nothing to select, so its
    // row is left out.
    if (IsAllFiles(key) || !StompforgeFileUtils::QuickSetupValuesForKey(source, key).empty())
      list.push_back({{"kind", "mapping"}, {"row", row}});
  }
  const bool hasMapping = std::any_of(list.begin(), list.end(),
                                      [](const json& c) { return c["kind"] == "mapping"; });
  // Without any usable mapping the captures would have no knob to choose them, so one over all
  // files is added, unless the folder has none.
  if (!hasMapping && !files.empty())
    list.push_back({{"kind", "mapping"},
                    {"row",
                     {{"key", "All files"},
                      {"name", "Preset"},
                      {"count", files.size()},
                      {"readOnlyKey", true},
                      {"controlType", "knob"}}}});
  const json labels = request.contains("extraControlLabels") ? request["extraControlLabels"]
                                                             : json::object();
  for (const json& extra : ArrayOr(request, "extraControls")) {
    if (!extra.is_string()) continue;
    const std::string type = extra.get<std::string>();
    json entry = {{"kind", "virtual"}, {"type", type}};
    // A label of the wrong type is ignored here, and BuildKnob then uses the default one.
    if (labels.is_object() && labels.contains(type) && labels[type].is_string())
      entry["label"] = labels[type];
    list.push_back(entry);
  }
  while (list.size() > kMaxControls) list.erase(list.size() - 1);
  return list;
}

// Up to three controls share one row; more are split in two, the upper row taking the odd one.
// Each row is centred on 50 percent, with steps of 25 for one or two controls and 15 for more.
// With five controls, index 0 is in a row of three at x = 50 - 15 = 35, y = 34, and index 3 starts
// a row of two at x = 50 - 12.5 = 37.5, y = 57. The LED sits straight above its control.
ControlPlace DefaultControlPlace(size_t index, size_t count) {
  const size_t top = count <= 3 ? count : (count + 1) / 2;
  const bool isSecondRow = index >= top;
  const size_t inRow = isSecondRow ? count - top : top;
  const double column = static_cast<double>(isSecondRow ? index - top : index);
  const double x =
      50.0 + (column - (static_cast<double>(inRow) - 1.0) / 2.0) * (inRow <= 2 ? 25.0 : 15.0);
  const double y = count <= 3 ? 46.2 : isSecondRow ? 57.0 : 34.0;
  return {x, y, x, count <= 3 ? 19.8 : y - 14.0};
}

// Writes the placement shared by all kinds, then branches: a virtual control takes its range from
// its type, a toggle has two positions, and a mapping steps through a list of values. A value in
// `v` wins over `place`.
json BuildKnob(const json& control, size_t index, const json& v, const ControlPlace& place,
               const fs::path& source, const std::vector<std::string>& files) {
  json knob = json::object();
  knob["x"] = CanvasX(NumberOr(v, "xPercent", place.x));
  knob["y"] = CanvasY(NumberOr(v, "yPercent", place.y));
  knob["sz"] = std::max(1, CanvasSize(NumberOr(v, "sizePercent", 13.6)));
  // Counts from 1, so the first control defaults to 1; an index of 8 or more ends at 8.
  knob["daw_parameter"] =
      std::clamp(IntegerOr(v, "dawParameter", static_cast<int32_t>(index) + 1), 1, 8);

  const std::string kind = control["kind"].get<std::string>();
  if (kind == "virtual") {
    const std::string name = TextOr(control, "type", "volume");
    const std::string type = name == "dryWet" ? "drywet" : name;
    const ToneRange range = RangeOf(type);
    knob["label"] = TextOr(control, "label", DefaultLabel(name));
    knob["virtual"] = true;
    knob["virtualType"] = type;
    knob["responseCurve"] = "linear";
    knob["min"] = range.min;
    knob["max"] = range.max;
    knob["default"] = range.def;
    knob["knob_img"] = "knob.png";
    return knob;
  }

  const json& row = control["row"];
  const std::string key = TextOr(row, "key", "");
  const std::string name = TextOr(row, "name", "");
  knob["label"] = name.empty() ? key : name;
  knob["min"] = 0.0;
  knob["default"] = 0.0;
  if (kind == "toggle") {
    const std::string second = TextOr(row, "value0", "");
    knob["max"] = 1.0;
    knob["toggle"] = true;
    knob["type"] = "int";
    // Both words must name folders for the switch to choose between folders; the key is then
    // blank. If either does not, both are stored as key words.
    if (IsSubfolder(source, key) && IsSubfolder(source, second)) {
      knob["key"] = "";
      knob["toggle_folder0"] = key;
      knob["toggle_folder1"] = second;
    } else {
      knob["key"] = key;
      knob["toggle_key0"] = key;
      knob["toggle_key1"] = second;
      // A key that carries values (Tone_3, Tone_7) switches between its lowest and highest:
      // without a second word both positions would play the same captures.
      const std::vector<std::string> values =
          second.empty() && !key.empty() ? StompforgeFileUtils::QuickSetupValuesForKey(source, key)
                         : std::vector<std::string>();
      // A single value gives no two ends to switch between, so the entry is then left with its key
      // words alone.
      if (values.size() >= 2) knob["namValues"] = TextsJson(SwitchEnds(values));
    }
    knob["toggle_img_off"] = "toggle.png";
    knob["toggle_img_on"] = "toggle.png";
    knob["led_x"] = CanvasX(NumberOr(v, "ledXPercent", place.ledX));
    knob["led_y"] = CanvasY(NumberOr(v, "ledYPercent", place.ledY));
    // May be 0, unlike the control's own size, which is at least 1.
    knob["led_sz"] = std::max(0, CanvasSize(NumberOr(v, "ledSizePercent", 5.3)));
    knob["led_img_off"] = "led.png";
    knob["led_img_on"] = "led.png";
    return knob;
  }

  std::vector<std::string> values;
  if (IsAllFiles(key)) {
    knob["key"] = "";
    knob["file_selector"] = true;
    // Here the file names themselves are the values, one step for each capture.
    values = files;
  } else {
    knob["key"] = key;
    values = StompforgeFileUtils::QuickSetupValuesForKey(source, key);
  }
  knob["type"] = "int";
  knob["namValues"] = TextsJson(values);
  // The knob's position is an index into namValues: five values give 0 to 4. The cast to signed
  // comes before the subtraction, so an empty list gives -1, raised to 0, and not a huge unsigned
  // number.
  knob["max"] = std::max<int64_t>(0, static_cast<int64_t>(values.size()) - 1);
  knob["knob_img"] = "knob.png";
  return knob;
}

json BuildText(const json& t) {
  // A hidden text becomes null, which PlanQuickSetup leaves out of the config; that is why
  // "visible" can be written as a plain true below.
  if (!FlagOr(t, "visible", true)) return nullptr;
  return {
      {"text", TextOr(t, "text", "")},
      {"x", CanvasX(NumberOr(t, "xPercent", 50.0))},
      {"y", CanvasY(NumberOr(t, "yPercent", 50.0))},
      {"font_size", std::max(1, CanvasSize(NumberOr(t, "fontSizePercent", 2.0)))},
      {"colour", AlphaFirstColour(TextOr(t, "colour", "#000000"), NumberOr(t, "alpha", 1.0))},
      {"bold", FlagOr(t, "bold", false)},
      {"italic", FlagOr(t, "italic", false)},
      {"underline", FlagOr(t, "underline", false)},
      {"visible", true},
      {"font_name", TextOr(t, "fontName", "Kirang Haerang")},
  };
}

QuickSetupPlan PlanQuickSetup(const json& request, const fs::path& source,
                              const std::string& pedalId) {
  const json visual = ObjectOr(request, "visualState");
  const json visualKnobs = ArrayOr(visual, "knobs");
  const json visualTexts = ArrayOr(visual, "texts");
  const std::vector<std::string> files = StompforgeFileUtils::NamFileNames(source);

  QuickSetupPlan plan;
  json& config = plan.config;
  config["id"] = pedalId;
  config["name"] = TextOr(request, "name", "");
  config["manufacturer"] = TextOr(request, "manufacturer", "");
  config["category"] = TextOr(request, "category", "Other");
  config["setup_mode"] = "quick";
  config["scan_mode"] = TextOr(request, "scanMode", "sequential");
  config["coord_origin"] = "center";
  config["knob_angle"] = 0.0;
  config["knobs"] = json::array();
  config["texts"] = json::array();
  // Carried into the config only when it is an object with a non-empty text id; a file without one
  // leaves the key out.
  const json origin = StompforgeFileUtils::ReadJsonFile(source / "tone3000.json");
  if (origin.is_object() && origin.contains("id") && origin["id"].is_string() &&
      !origin["id"].get<std::string>().empty())
    config["tone3000"] = origin;

  const json controls = BuildControlList(request, source, files);
  for (size_t i = 0; i < controls.size(); ++i) {
    const json noVisual = json::object();
    // A missing or malformed entry is replaced by an empty object, so BuildKnob falls back to its
    // defaults for that control while the later ones keep their positions.
    const json& v = i < visualKnobs.size() && visualKnobs[i].is_object() ? visualKnobs[i] : noVisual;
    config["knobs"].push_back(
        BuildKnob(controls[i], i, v, DefaultControlPlace(i, controls.size()), source, files));
  }
  for (const json& t : visualTexts) {
    if (!t.is_object()) continue;
    json text = BuildText(t);
    if (!text.is_null()) config["texts"].push_back(std::move(text));
  }

  plan.record = request;
  // Left out of the record: what it says about places, texts and pictures goes into the config and
  // the image list.
  plan.record.erase("visualState");
  // May already hold a refusal; the picture loop below sets one only while there is none, so the
  // first one stands.
  plan.refusal = TakeLayerImages(plan.record, json::object(), {}, plan.layers);

  static constexpr const char* kControlImages = "The control images could not be written.";
  struct PlanImage : pedalfiles::PagePicture {
    const char* templateFile;
    const char* error;
  };
  // The second column is the bundled file that FillPedalFolder copies when the page sent no
  // picture; with nullptr nothing is written for that picture. The thumbnail falls back to the
  // pedal background.
  static constexpr PlanImage images[] = {
      {pedalfiles::kKnobPicture, "knob-1.png", kControlImages},
      {pedalfiles::kTogglePicture, "toggle-1.png", kControlImages},
      {pedalfiles::kLedPicture, "led-1.png", kControlImages},
      {pedalfiles::kThumbnailPicture, pedalfiles::kBackground, kControlImages},
      {pedalfiles::kColourPicture, nullptr, "The pedal surface could not be written."},
      {pedalfiles::kEnclosurePicture, nullptr, "The custom enclosure image could not be written."},
      {pedalfiles::kFillPicture, nullptr, "The image fill could not be written."},
  };
  for (const auto& image : images) {
    plan.images.push_back({image.file, image.templateFile, image.error,
                           StompforgeFileUtils::DecodeDataUrl(TextOr(visual, image.key, ""))});
    // Converts the planned bytes in place, so what is written later is already a PNG. Empty bytes
    // are no error: they select the bundled file.
    if (!plan.refusal && !plan.images.back().bytes.empty())
      plan.refusal = StoredAsPng(plan.images.back().bytes);
  }
  return plan;
}

}  // namespace authoring
