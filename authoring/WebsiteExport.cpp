/*
 * Brings a pedal exported by the website to export version 3, changing both its config.json and
 * its quicksetup.json record. Knobs are sorted by kind, then texts are sorted to follow the knobs,
 * and the record's rows, tone controls and text design are derived from the sorted lists. The
 * order matters: version 1 fonts go by a text's stored position, and the text design finds the
 * title, knob and company texts by index. Parts of the config that are not arrays are left alone.
 */
#include "authoring/WebsiteExport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "authoring/RequestValues.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace authoring {

namespace {

constexpr const char* kDefaultFont = "Kirang Haerang";
constexpr const char* kSplitLabel = "HP / LP";
// Alpha comes first, so `kDefaultColour + 2` is the bare "2f2f34".
constexpr const char* kDefaultColour = "ff2f2f34";
// The editor's canvas is 1500 units wide; the website drew texts 222 units to that width.
constexpr double kCanvasWidth = 1500.0;
// A font size of 75 is 75 / 1500 * 222 = 11.1 in website units.
constexpr double kWebsiteScale = 222.0;

std::string TextOf(const json& object) {
  return TextOr(object, "text", "");
}

// Version 1 exports carry no font sizes of their own: the website drew the title at 123
// (93 in "Inter") and every other text at 36, with "HP / LP" small and in the default font.
void ApplyVersionOneFonts(json& texts, const json& record) {
  const std::string textFont = TextOr(record, "textFont", kDefaultFont);
  // Index 0 stands for the title here, so this has to run before the texts are reordered.
  for (size_t i = 0; i < texts.size(); ++i) {
    json& text = texts[i];
    if (!text.is_object()) continue;
    const bool isSplit = TextOf(text) == kSplitLabel;
    if (i == 0)
      text["font_size"] = textFont == "Inter" ? 93 : 123;
    else
      text["font_size"] = isSplit ? 27 : 36;
    text["font_name"] = isSplit ? std::string(kDefaultFont) : textFont;
  }
}

// Toggles first, then the knobs that choose captures, then the tone controls. A knob that is
// both a toggle and virtual drives a tone stage (as the control list reads it), so it goes
// once, with the virtual knobs.
json OrderKnobs(const json& knobs) {
  // Within a group the knobs keep their stored order.
  std::vector<json> groups[3];
  for (const json& knob : knobs) {
    if (!knob.is_object()) continue;
    const bool isToggle = FlagOr(knob, "toggle", false);
    const bool isVirtual = FlagOr(knob, "virtual", false);
    groups[isVirtual ? 2 : (isToggle ? 0 : 1)].push_back(knob);
  }
  json ordered = json::array();
  for (const auto& group : groups)
    for (const json& knob : group) ordered.push_back(knob);
  return ordered;
}

// The title text, then the label text of each knob in knob order, then the rest.
json OrderTexts(const json& texts, const json& knobs, const json& config,
                const std::string& pedalName) {
  // Marks texts already placed, so each is used once: two knobs with the same label take two
  // different texts, in stored order.
  std::vector<bool> isTaken(texts.size(), false);
  // Compares without regard to letter case and claims the text it returns. The pointer refers into
  // `texts`, which stays unchanged here.
  const auto find = [&](const std::string& label) -> const json* {
    const std::string wanted = StompforgeFileUtils::Lowercase(label);
    for (size_t i = 0; i < texts.size(); ++i) {
      if (isTaken[i] || !texts[i].is_object()) continue;
      if (StompforgeFileUtils::Lowercase(TextOf(texts[i])) != wanted) continue;
      isTaken[i] = true;
      return &texts[i];
    }
    return nullptr;
  };
  json ordered = json::array();
  const json* title = find(TextOr(config, "name", pedalName));
  // No text bears the pedal's name, so the first one serves as the title. A null there is claimed
  // but not written, which drops it.
  if (!title && !texts.empty()) {
    isTaken[0] = true;
    title = &texts[0];
  }
  if (title && !title->is_null()) ordered.push_back(*title);
  for (const json& knob : knobs)
    if (const json* label = find(TextOr(knob, "label", ""))) ordered.push_back(*label);
  // Whatever no knob claimed follows in stored order, entries that are not objects included.
  for (size_t i = 0; i < texts.size(); ++i)
    if (!isTaken[i]) ordered.push_back(texts[i]);
  return ordered;
}

// The positions of a capture knob: its listed values, else its range in whole steps.
int32_t PositionCount(const json& knob) {
  if (const auto values = knob.find("namValues");
      values != knob.end() && values->is_array() && !values->empty())
    return static_cast<int32_t>(std::min<size_t>(values->size(), INT32_MAX));
  // Both ends count: 0 to 10 gives 11 positions. A maximum below the minimum gives 1.
  const int32_t steps = RoundToInt32(NumberOr(knob, "max", 0.0) - NumberOr(knob, "min", 0.0));
  // The saturated value is caught before the + 1, which would overflow.
  return steps >= INT32_MAX ? INT32_MAX : std::max(0, steps) + 1;
}

// The first of the keys present, else `fallback`.
std::string FirstText(const json& object, std::initializer_list<const char*> keys,
                      const std::string& fallback) {
  // Presence decides, not content: an empty string under the first key still wins over the second.
  for (const char* key : keys)
    if (object.contains(key)) return TextOr(object, key, fallback);
  return fallback;
}

// Virtual knobs become tone controls, all others mapping rows, in the order of `knobs`. The three
// members are replaced as a whole, so earlier contents of the record are lost.
void AddControls(const json& knobs, json& record) {
  json rows = json::array();
  json extraControls = json::array();
  json extraLabels = json::object();
  for (const json& knob : knobs) {
    if (FlagOr(knob, "virtual", false)) {
      std::string stage = TextOr(knob, "virtualType", "volume");
      // The record spells this stage differently from the knob; the label below is filed under the
      // new spelling.
      if (stage == "drywet") stage = "dryWet";
      extraControls.push_back(stage);
      extraLabels[stage] = TextOr(knob, "label", "Volume");
    } else if (FlagOr(knob, "toggle", false)) {
      const std::string key = TextOr(knob, "key", "");
      // The first position falls back to the knob's own key, the second to an empty string.
      // Without a label the row is named after both, such as "A / B".
      const std::string first = FirstText(knob, {"toggle_folder0", "toggle_key0"}, key);
      const std::string second = FirstText(knob, {"toggle_folder1", "toggle_key1"}, "");
      rows.push_back({{"name", TextOr(knob, "label", first + " / " + second)},
                      {"key", first},
                      {"value0", second},
                      {"count", 2},
                      {"readOnlyKey", false},
                      {"controlType", "toggle"}});
    } else {
      // A file selector has no capture key of its own: its row gets a fixed one, marked read-only.
      const bool isFileSelector = FlagOr(knob, "file_selector", false);
      const std::string key = isFileSelector ? "All files" : TextOr(knob, "key", "");
      rows.push_back({{"name", TextOr(knob, "label", isFileSelector ? "Preset" : key)},
                      {"key", key},
                      {"value0", ""},
                      {"count", PositionCount(knob)},
                      {"readOnlyKey", isFileSelector},
                      {"controlType", "knob"}});
    }
  }
  record["mappingRows"] = std::move(rows);
  record["extraControls"] = std::move(extraControls);
  record["extraControlLabels"] = std::move(extraLabels);
}

// The alpha of a stored colour ("ff2f2f34": alpha first), kept within 0..255.
int32_t AlphaOf(const std::string& colour) {
  // Too short to hold an alpha, so the colour counts as opaque.
  if (colour.size() < 8) return 255;
  const std::string digits = colour.substr(0, 2);
  char* end = nullptr;
  const long alpha = std::strtol(digits.c_str(), &end, 16);
  // Nothing was parsed, so the first two characters are no hex number; opaque again.
  if (end == digits.c_str()) return 255;
  // Two hex digits cannot exceed 255, but strtol also takes a sign: "-1" becomes 0.
  return static_cast<int32_t>(std::clamp<long>(alpha, 0, 255));
}

// Stands in where no text object exists at an index. "render" is false, so the design is there
// without asking for a text to be drawn.
json DefaultDesign() {
  return {{"render", false},
          {"font", kDefaultFont},
          {"style", "Regular"},
          {"bold", false},
          {"italic", false},
          {"size", 1.0},
          {"sizePercent", 100.0 / kWebsiteScale},  // the default size 1.0 in editor terms
          {"colour", "#2F2F34"},
          {"opacity", 90.0}};
}

json DesignOf(const json& texts, size_t index) {
  if (!texts.is_array() || index >= texts.size() || !texts[index].is_object())
    return DefaultDesign();
  const json& text = texts[index];
  const bool isBold = FlagOr(text, "bold", false);
  const bool isItalic = FlagOr(text, "italic", false);
  const char* style =
      isBold ? (isItalic ? "Bold Italic" : "Bold") : (isItalic ? "Italic" : "Regular");
  // Kept at 1 or more, so a zero or negative stored size still gives a positive one. As a double
  // it also keeps the divisions below from being integer ones.
  const double size = std::max(IntegerOr(text, "font_size", 1), 1);
  const std::string colour = TextOr(text, "colour", kDefaultColour);
  // The last six digits are the colour, whether or not an alpha precedes them: "802f2f34" gives
  // "#2f2f34", with opacity 128 / 255 * 100, about 50.2.
  const std::string rgb =
      colour.size() >= 6 ? colour.substr(colour.size() - 6) : std::string(kDefaultColour + 2);
  return {{"render", FlagOr(text, "visible", true)},
          {"font", TextOr(text, "font_name", kDefaultFont)},
          {"style", style},
          {"bold", isBold},
          {"italic", isItalic},
          {"size", size / kCanvasWidth * kWebsiteScale},
          {"sizePercent", size / kCanvasWidth * 100.0},
          {"colour", "#" + rgb},
          {"opacity", AlphaOf(colour) / 255.0 * 100.0}};
}

// Expects texts as OrderTexts leaves them: title, one label per knob, then the rest. With a toggle
// followed by two capture knobs, the knob design comes from text 2 and the company from text 4.
// These indexes fit only if each knob's label was found among the texts.
json TextDesign(const json& texts, const json& knobs) {
  size_t knobText = 1;
  size_t companyText = 0;
  if (knobs.is_array()) {
    for (size_t k = 0; k < knobs.size(); ++k) {
      // The first knob that is no toggle speaks for all knob names; if there is none, index 1
      // stays.
      if (knobs[k].is_object() && !FlagOr(knobs[k], "toggle", false)) {
        knobText = k + 1;
        break;
      }
    }
    companyText = knobs.size() + 1;
  } else if (texts.is_array() && !texts.empty()) {
    // Without a knob list the last text is taken as the company.
    companyText = texts.size() - 1;
  }
  json title = DesignOf(texts, 0);
  json knobDesign = DesignOf(texts, knobText);
  json company = DesignOf(texts, companyText);
  // Braced initialisers run left to right, so the reads of `title`, `knobDesign` and `company`
  // must stay ahead of the moves.
  return {{"renderPedalName", title["render"]}, {"renderKnobNames", knobDesign["render"]},
          {"renderCompany", company["render"]}, {"font", title["font"]},
          {"colour", title["colour"]},          {"title", std::move(title)},
          {"knobs", std::move(knobDesign)},     {"company", std::move(company)}};
}

}  // namespace

// The source is tested first, so the version of other records is not read. A missing version
// counts as 1; from 3 on there is nothing to do.
bool IsOldWebsiteExport(const json& record) {
  return record.is_object() && TextOr(record, "source", "") == "website-demo" &&
         IntegerOr(record, "websiteExportVersion", 1) < 3;
}

// `record` is a copy that gets amended and written back whole, so members not touched here
// survive. Returns false when either file cannot be written.
bool NormaliseWebsiteExport(const fs::path& folder, json record, const std::string& pedalName) {
  json config = StompforgeFileUtils::ReadJsonFile(folder / "config.json");
  // A missing list becomes null, which the is_array() tests below pass over.
  json texts = config.is_object() && config.contains("texts") ? config["texts"] : json();
  json knobs = config.is_object() && config.contains("knobs") ? config["knobs"] : json();

  if (IntegerOr(record, "websiteExportVersion", 1) <= 1 && texts.is_array() && !texts.empty())
    ApplyVersionOneFonts(texts, record);
  if (knobs.is_array()) knobs = OrderKnobs(knobs);
  // Comes after the knobs are sorted, because the label texts follow the knobs' new order.
  if (texts.is_array() && knobs.is_array()) texts = OrderTexts(texts, knobs, config, pedalName);

  AddControls(knobs.is_array() ? knobs : json::array(), record);
  record["textDesign"] = TextDesign(texts, knobs);
  // Keeps IsOldWebsiteExport from picking this record again.
  record["websiteExportVersion"] = 3;

  if (texts.is_array()) config["texts"] = std::move(texts);
  if (knobs.is_array()) config["knobs"] = std::move(knobs);
  // The record goes last, and only if the config was written: should that fail, the stored record
  // keeps its old version and still counts as an old export.
  return StompforgeFileUtils::WriteJsonFile(folder / "config.json", config) &&
         StompforgeFileUtils::WriteJsonFile(folder / "quicksetup.json", record);
}

}  // namespace authoring
