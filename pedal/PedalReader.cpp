/*
 * Turns a pedal folder's JSON document into a filled record, working from the top down: ParsePedal
 * loads the document once and hands its parts to small readers for the origin, the knobs and the
 * texts. Scalars are looked up with a default, while arrays and nested objects have their type
 * checked before use. The scan order is settled in two steps, since the knobs' capture values
 * count only when the document names no scan mode. ParseKnob and ParseColour offer the same knob
 * and colour rules to other callers.
 */
#include "pedal/PedalReader.h"

#include <cstdio>
#include <initializer_list>
#include <optional>

#include <nlohmann/json.hpp>

#include "pedal/JsonValue.h"
#include "pedal/StompforgeFileUtils.h"
#include "pedal/TextRules.h"

namespace {

using nlohmann::json;

constexpr size_t kMaxKnobs = 5;
constexpr size_t kMaxTexts = 8;

// Every start and every change of the pedal list reads it: one that is too large is said, and
// the pedal is listed by its folder's name (a save keeps the file aside before writing anew).
json ReadDocument(const std::filesystem::path& file) {
  bool isTooLarge = false;
  std::optional<json> doc = StompforgeFileUtils::TryReadJsonFile(file, &isTooLarge);
  if (isTooLarge)
    std::fprintf(stderr, "Stompforge: %s: %s\n", file.c_str(),
                 StompforgeFileUtils::RecordTooLargeText(file).c_str());
  // Without a document an empty object stands in, so the lookups find no keys and the defaults
  // apply.
  return doc ? std::move(*doc) : json::object();
}

// Alternative key names: each is read with the previous result as its default, so the
// last one present with a usable value wins.
template <typename T>
T ValueOfKeys(const json& object, std::initializer_list<const char*> keys, T fallback) {
  // With "def" at 0.2 and "default" at 0.7, the knob gets 0.7, because "default" is listed later.
  for (const char* key : keys) fallback = Value<T>(object, key, std::move(fallback));
  return fallback;
}

std::string FolderName(const std::filesystem::path& folder) {
  std::filesystem::path name = folder.filename();
  // A path with a trailing slash has an empty filename: "Pedals/Fuzz/" gives "Fuzz" through its
  // parent.
  if (name.empty()) name = folder.parent_path().filename();
  return name.string();
}

void ReadTone3000(const json& doc, PedalDefinition::Tone3000Origin& origin) {
  const auto it = doc.find("tone3000");
  if (it == doc.end() || !it->is_object()) return;
  const json& t = *it;
  origin.id = Value<std::string>(t, "id", "");
  origin.title = Value<std::string>(t, "title", "");
  origin.creator = Value<std::string>(t, "creator", "");
  origin.creatorAvatarUrl = Value<std::string>(t, "creatorAvatarUrl", "");
  origin.creatorUrl = Value<std::string>(t, "creatorUrl", "");
  origin.imageUrl = Value<std::string>(t, "imageUrl", "");
  origin.gear = Value<std::string>(t, "gear", "");
  origin.format = Value<std::string>(t, "format", "");
  origin.license = Value<std::string>(t, "license", "");
  origin.url = Value<std::string>(t, "url", "");
  // The id alone decides: an entry with a title but no id keeps its title, yet does not count as
  // present.
  origin.present = !origin.id.empty();
}

PedalKnob ReadKnob(const json& k, int32_t defaultSlot) {
  PedalKnob knob;
  int32_t slot = ValueOfKeys<int32_t>(k, {"dawParameter", "daw_parameter"}, defaultSlot);
  // The document counts slots from 1 and the record from 0. Clamping comes before the subtraction,
  // so the result stays within 0..7: 0 is stored as 0, 12 as 7.
  slot = slot < 1 ? 1 : (slot > 8 ? 8 : slot);
  knob.dawParameter = slot - 1;
  knob.label = Value<std::string>(k, "label", "");
  knob.min = Value<float>(k, "min", 0.0f);
  knob.max = Value<float>(k, "max", 1.0f);
  knob.def = ValueOfKeys<float>(k, {"def", "default"}, 0.5f);
  knob.namKey = ValueOfKeys<std::string>(k, {"nam_key", "namKey", "key"}, "");
  knob.knobImg = Value<std::string>(k, "knob_img", "");
  knob.isVirtual = ValueOfKeys<bool>(k, {"is_virtual", "virtual"}, false);
  knob.virtualType = ValueOfKeys<std::string>(k, {"virtual_type", "virtualType"}, "volume");
  knob.responseCurve = ValueOfKeys<std::string>(k, {"response_curve", "responseCurve"}, "linear");
  knob.isToggle = ValueOfKeys<bool>(k, {"is_toggle", "toggle"}, false);
  knob.isFileSelector =
      ValueOfKeys<bool>(k, {"is_file_selector", "fileSelector", "file_selector"}, false);
  knob.toggleFolder0 =
      ValueOfKeys<std::string>(k, {"toggle_folder_0", "toggleFolder0", "toggle_folder0"}, "");
  knob.toggleFolder1 =
      ValueOfKeys<std::string>(k, {"toggle_folder_1", "toggleFolder1", "toggle_folder1"}, "");
  knob.toggleKey0 = ValueOfKeys<std::string>(k, {"toggle_key_0", "toggleKey0", "toggle_key0"}, "");
  knob.toggleKey1 = ValueOfKeys<std::string>(k, {"toggle_key_1", "toggleKey1", "toggle_key1"}, "");
  knob.toggleImgOff = Value<std::string>(k, "toggle_img_off", "");
  knob.toggleImgOn = Value<std::string>(k, "toggle_img_on", "");
  knob.ledX = Value<int32_t>(k, "led_x", 0);
  knob.ledY = Value<int32_t>(k, "led_y", 0);
  knob.ledSz = Value<int32_t>(k, "led_sz", 0);
  knob.ledImgOff = Value<std::string>(k, "led_img_off", "");
  knob.ledImgOn = Value<std::string>(k, "led_img_on", "");
  knob.x = Value<int32_t>(k, "x", 200);
  knob.y = Value<int32_t>(k, "y", 200);
  knob.sz = Value<int32_t>(k, "sz", 70);
  if (knob.sz < 1) knob.sz = 1;

  if (k.is_object()) {
    const auto it = k.find("namValues");
    if (it != k.end() && it->is_array())
      for (const json& v : *it)
        if (v.is_string()) knob.namValues.push_back(v.get<std::string>());
  }
  // A toggle that lists no values of its own takes its two keys as values, key 0 first, but only
  // when both are set.
  if (knob.isToggle && knob.namValues.empty() && !knob.toggleKey0.empty() &&
      !knob.toggleKey1.empty())
    knob.namValues = {knob.toggleKey0, knob.toggleKey1};
  return knob;
}

// One descending step among a capture knob's integer values marks clock order.
bool HasDescendingStep(const std::vector<std::string>& values) {
  std::optional<int32_t> previous;
  for (const std::string& v : values) {
    const auto number = pedaltext::WholeInt32(v);
    // A value without a number is passed over and `previous` stays, so "10", "x", "5" still counts
    // as descending. Equal neighbours do not.
    if (!number) continue;
    if (previous && *number < *previous) return true;
    previous = number;
  }
  return false;
}

PedalDefinition::Text ReadText(const json& t) {
  PedalDefinition::Text text;
  text.text = Value<std::string>(t, "text", "");
  text.x = Value<int32_t>(t, "x", 100);
  text.y = Value<int32_t>(t, "y", 100);
  text.fontSize = Value<int32_t>(t, "font_size", 14);
  if (text.fontSize < 1) text.fontSize = 1;
  text.colour = ParseColour(Value<std::string>(t, "colour", "ff000000"));
  text.bold = Value<bool>(t, "bold", false);
  text.italic = Value<bool>(t, "italic", false);
  text.underline = Value<bool>(t, "underline", false);
  text.visible = Value<bool>(t, "visible", true);
  text.fontName = Value<std::string>(t, "font_name", "");
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strtoull(text, 16) without locale or errno: white space, sign, "0x", then digits up to
// the first non-digit. Empty when no digit is read or the value passes 64 bits.
std::optional<uint64_t> ParseHex64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && pedaltext::IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The prefix is skipped only when a hex digit follows it. In "0xg" the "0" is therefore read as
  // a digit and the result is 0, not empty.
  if (i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      HexDigit(s[i + 2]) >= 0)
    i += 2;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < s.size() && HexDigit(s[i]) >= 0; ++i, ++digits) {
    // If any of the top four bits is set, the next shift would lose them. Leading zeros never
    // trigger this, however many there are.
    if (value >> 60) return std::nullopt;
    value = (value << 4) | static_cast<uint64_t>(HexDigit(s[i]));
  }
  if (digits == 0) return std::nullopt;
  // Two's complement negation, as strtoull does it: "-1" gives 64 one bits.
  return negative ? (~value + 1) : value;
}

}  // namespace

// A lone entry has no position in a list, so a missing slot counts as 1 and is stored as 0.
PedalKnob ParseKnob(const json& entry) {
  return ReadKnob(entry, 1);
}

uint32_t ParseColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  const auto value = ParseHex64(text);
  if (!value) return 0xFF000000u;
  // Only the low 32 bits are kept: "1ff112233" gives 0xFF112233.
  uint32_t colour = static_cast<uint32_t>(*value);
  // Up to six characters leave no room for alpha, so the colour is made opaque: "#336699" gives
  // 0xFF336699. Seven or more keep the alpha they spell: "1234567" gives 0x01234567.
  if (text.size() <= 6) colour |= 0xFF000000u;
  return colour;
}

PedalDefinition ParsePedal(const std::filesystem::path& folder) {
  const json doc = ReadDocument(folder / "config.json");
  const std::string folderName = FolderName(folder);

  PedalDefinition pedal;
  pedal.folder = folder;
  pedal.id = Value<std::string>(doc, "id", folderName);
  pedal.name = ValueOfKeys<std::string>(doc, {"displayName", "name"}, folderName);
  pedal.manufacturer = Value<std::string>(doc, "manufacturer", "");
  pedal.category = Value<std::string>(doc, "category", "Other");
  pedal.coordOriginCenter =
      pedaltext::Lower(Value<std::string>(doc, "coord_origin", "")) == "center";
  pedal.knobAngle = Value<float>(doc, "knob_angle", 0.0f);
  // The text is kept for the knob loop below: any non-empty mode, even an unknown one, stops the
  // knobs from deciding the scan order.
  const std::string scanText = pedaltext::Lower(Value<std::string>(doc, "scan_mode", ""));
  pedal.clockScan = scanText == "clock";
  if (doc.is_object()) ReadTone3000(doc, pedal.tone3000);

  if (doc.is_object()) {
    const auto knobs = doc.find("knobs");
    if (knobs != doc.end() && knobs->is_array()) {
      for (const json& entry : *knobs) {
        // Entries past the limit are not read at all, so their values cannot switch the pedal to
        // clock order either.
        if (pedal.knobs.size() >= kMaxKnobs) break;
        // The default slot is the entry's position: a third knob without one gets 3, stored as 2.
        // No entry is skipped, so positions match the array.
        PedalKnob knob = ReadKnob(entry, static_cast<int32_t>(pedal.knobs.size()) + 1);
        // One descending knob is enough to set clock order for the whole pedal; virtual knobs have
        // no say.
        if (scanText.empty() && !knob.isVirtual && HasDescendingStep(knob.namValues))
          pedal.clockScan = true;
        pedal.knobs.push_back(std::move(knob));
      }
    }
    const auto texts = doc.find("texts");
    if (texts != doc.end() && texts->is_array()) {
      for (const json& entry : *texts) {
        // The limit counts accepted texts, so an entry that is no object uses up none of the eight
        // places.
        if (pedal.texts.size() >= kMaxTexts) break;
        if (entry.is_object()) pedal.texts.push_back(ReadText(entry));
      }
    }
  }
  return pedal;
}
