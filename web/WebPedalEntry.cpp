/*
 * Builds the JSON object from which the page draws one pedal. MakePedalEntry first finds the image
 * that sets the pedal's size, since positions and sizes go out as percentages of it, then adds
 * names, picture URLs, the quick setup record, knobs and texts. EntryFiles answers the questions
 * about picture files, and KnobEntry, TextEntry and CustomLayers build the nested parts. The
 * StateReader passed in is shared by all of these: nested readers are made from it with a prefix
 * that tells where a value stood, and unusable records are noted on it while defaults take their
 * place.
 */
#include "web/WebPedalEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <system_error>

#include "framework/PlatformPaths.h"
#include "pedal/PedalFileNames.h"
#include "pedal/StompforgeFileUtils.h"
#include "web/PictureCopies.h"
#include "web/WebJson.h"

namespace webbridge {

namespace {

// The pedal template's pictures, which quick setup copies into the pedals it makes.
fs::path TemplateFolder() {
  UtilString resources;
  plugin::BundleResourcePath(resources, nullptr);
  return fs::path(resources.Get()) / "web/template";
}

// Keeps references only, so the folder path and the reader must outlive it. MakePedalEntry makes
// one for the length of its call.
class EntryFiles {
 public:
  EntryFiles(const fs::path& folder, StateReader& reader) : folder_(folder), reader_(reader) {}

  bool IsFile(const fs::path& path) const {
    std::error_code ec;
    // The overload with an error code: a path that cannot be examined counts as no file instead of
    // throwing.
    return fs::is_regular_file(path, ec);
  }
  std::string Url(const fs::path& path) const {
    return reader_.File<std::string>(
        path, [](const fs::path& p) { return StompforgeFileUtils::FileWebUrl(p); });
  }
  // The URL of an image named in a record; empty for no name.
  std::string ImageUrl(const std::string& name) const {
    // Without the test, an empty name would give the URL of the folder itself.
    return name.empty() ? std::string() : Url(folder_ / name);
  }
  // Whether `thumb` is a byte copy of one of `pictures`: the stand-in that quick setup and
  // import leave when nothing drew the pedal, which the page draws itself instead.
  bool IsCopyOfAny(const fs::path& thumb, std::initializer_list<fs::path> pictures) const {
    return std::any_of(pictures.begin(), pictures.end(),
                       [&thumb](const fs::path& picture) { return IsByteCopy(thumb, picture); });
  }
  // At least 1.4 times as wide as high.
  bool IsSpriteStrip(const std::string& name) const {
    const auto [w, h] = StompforgeFileUtils::PngSize(folder_ / name);
    // Whole-number form of w / h >= 1.4, in 64 bits so that large sizes cannot overflow: 140 by
    // 100 passes (1400 >= 1400), 139 by 100 does not.
    return 10LL * w >= 14LL * h;
  }
  // A switch picture holds its two frames side by side when it is wide, or when it is the
  // pedal template's own switch, whose two tall frames make a square.
  bool IsSwitchStrip(const std::string& name) const {
    // The files are compared only when the shape test has failed, as it does for a square: 100 by
    // 100 gives 1000 against 1400.
    return !name.empty() &&
           (IsSpriteStrip(name) || IsByteCopy(folder_ / name, TemplateFolder() / "toggle-1.png"));
  }

 private:
  const fs::path& folder_;
  StateReader& reader_;
};

// 50 pixels of 200 give 25. `size` must not be zero, which is why a pedal without a geometry image
// is measured as 1 by 1.
double Percent(float pixels, float size) {
  return static_cast<double>(pixels / size * 100.0f);
}

// Horizontal places are percentages of the width and vertical ones of the height, but sizes are
// always of the width, so a knob has one scale in both directions. The shifts move coordinates
// counted from the centre to the top left corner: on a pedal 400 wide, x = -100 becomes 100, which
// is 25 percent.
json KnobEntry(int32_t index, size_t k, const PedalKnob& knob, float shiftX, float shiftY, float w,
               float h, const std::array<float, 8>& knobValues, const EntryFiles& files) {
  // Limited to the eight entries of knobValues, so an odd number in a pedal file cannot read past
  // the array.
  const size_t parameter = static_cast<size_t>(std::clamp(knob.dawParameter, 0, 7));
  // 0 means no steps and is kept for virtual knobs and empty ranges. A range from 0 to 10 gives
  // 10; one from 0 to 0.3 rounds to 0 and is raised to 1, so that it is not taken for stepless.
  int64_t steps = 0;
  if (!knob.isVirtual && knob.max > knob.min)
    steps = std::max<int64_t>(std::lround(knob.max - knob.min), 1);
  json entry = json::object();
  entry["slotIndex"] = index;
  entry["knobIndex"] = k;
  // Counted from 1 for the page: dawParameter 0 goes out as 1.
  entry["dawParameter"] = knob.dawParameter + 1;
  entry["label"] = knob.label;
  entry["value"] = Widened(knobValues[parameter]);
  entry["xPercent"] = Percent(static_cast<float>(knob.x) + shiftX, w);
  entry["yPercent"] = Percent(static_cast<float>(knob.y) + shiftY, h);
  entry["sizePercent"] = Percent(static_cast<float>(knob.sz), w);
  entry["isToggle"] = knob.isToggle;
  entry["isVirtual"] = knob.isVirtual;
  entry["isFileSelector"] = knob.isFileSelector;
  entry["virtualType"] = knob.virtualType;
  entry["responseCurve"] = knob.responseCurve;
  entry["key"] = knob.namKey;
  entry["stepCount"] = steps;
  entry["knobUrl"] = files.ImageUrl(knob.knobImg);
  entry["toggleOffUrl"] = files.ImageUrl(knob.toggleImgOff);
  entry["toggleOnUrl"] = files.ImageUrl(knob.toggleImgOn);
  // For a knob that is no switch the test stops at isToggle, and no picture is opened.
  entry["toggleSprite"] = knob.isToggle && files.IsSwitchStrip(knob.toggleImgOff);
  entry["ledXPercent"] = Percent(static_cast<float>(knob.ledX) + shiftX, w);
  entry["ledYPercent"] = Percent(static_cast<float>(knob.ledY) + shiftY, h);
  entry["ledSizePercent"] = Percent(static_cast<float>(knob.ledSz), w);
  entry["ledOffUrl"] = files.ImageUrl(knob.ledImgOff);
  entry["ledOnUrl"] = files.ImageUrl(knob.ledImgOn);
  entry["ledSprite"] = knob.isToggle && files.IsSpriteStrip(knob.ledImgOff);
  return entry;
}

json TextEntry(const PedalDefinition::Text& text, float shiftX, float shiftY, float w, float h) {
  // Room for "#", six digits and the closing zero. The mask below keeps the number to six digits.
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(text.colour & 0xFFFFFFu));
  json entry = json::object();
  entry["text"] = text.text;
  entry["xPercent"] = Percent(static_cast<float>(text.x) + shiftX, w);
  entry["yPercent"] = Percent(static_cast<float>(text.y) + shiftY, h);
  entry["fontSizePercent"] = Percent(static_cast<float>(text.fontSize), w);
  entry["fontSize"] = text.fontSize;
  entry["colour"] = colour;
  // The top byte is the opacity: 0x80FF0000 gives the colour "#ff0000" and an alpha of 128 / 255,
  // about 0.5.
  entry["alpha"] = static_cast<double>(text.colour >> 24) / 255.0;
  entry["bold"] = text.bold;
  entry["italic"] = text.italic;
  entry["underline"] = text.underline;
  entry["visible"] = text.visible;
  entry["fontName"] = text.fontName;
  return entry;
}

// A layer's picture is looked for in "sourceUrl", then "imageSource", then as a file in the
// pedal's folder. A layer with none of them is still listed, with an empty URL; only elements that
// are not objects are left out.
json CustomLayers(StateReader& qs, const EntryFiles& files) {
  json layers = json::array();
  StateReader advanced(qs.Object("advancedLayers"), qs, "\"advancedLayers\": ");
  const json images = advanced.Any("images", json::array());
  // "images" may be an array or an object; the loop walks an object's values. Anything else yields
  // no layers.
  if (!images.is_array() && !images.is_object()) return layers;
  for (const json& element : images) {
    if (!element.is_object()) continue;
    StateReader layer(element, qs, "a layer's ");
    std::string source = layer.String("sourceUrl", "");
    if (source.empty()) source = layer.String("imageSource", "");
    const std::string file = layer.String("imageFile", "");
    if (source.empty() && !file.empty()) source = files.ImageUrl(file);
    layers.push_back({{"id", layer.String("id", "")}, {"sourceUrl", source}});
  }
  return layers;
}

}  // namespace

json MakePedalEntry(int32_t index, const PedalDefinition& pedal,
                    const std::vector<std::string>& favorites,
                    const std::array<float, 8>& knobValues, StateReader& reader) {
  const fs::path& folder = pedal.folder;
  const EntryFiles files(folder, reader);
  const fs::path background = folder / pedalfiles::kBackground;
  const fs::path base = folder / pedalfiles::kEnclosure;
  const fs::path quickSetup = folder / "quicksetup.json";
  // Either file is enough, so a quick pedal may have an enclosure picture but no record; it then
  // gets the defaults below.
  const bool quick = files.IsFile(quickSetup) || files.IsFile(base);
  const fs::path geometry = reader.File<fs::path>(
      folder, [](const fs::path& p) { return StompforgeFileUtils::PedalGeometryImage(p); });
  const auto [width, height] =
      geometry.empty() ? std::pair<int32_t, int32_t>{1, 1} : StompforgeFileUtils::PngSize(geometry);
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const fs::path ownThumb = folder / pedalfiles::kThumbnail;
  // A thumbnail that merely copies the background or the enclosure is passed over for the geometry
  // image. That path may be empty too, which gives an empty "thumbUrl".
  const fs::path thumb =
      files.IsFile(ownThumb) && !files.IsCopyOfAny(ownThumb, {background, base}) ? ownThumb
                                                                                 : geometry;
  const float shiftX = pedal.coordOriginCenter ? w / 2.0f : 0.0f;
  const float shiftY = pedal.coordOriginCenter ? h / 2.0f : 0.0f;

  json entry = json::object();
  entry["slotIndex"] = index;
  entry["parameterIndex"] = index;
  entry["index"] = index;
  // The authoring requests' guard compares it with the page's "pedalId".
  entry["id"] = pedal.id;
  // A pedal without a name goes by its id, and the favourites are searched for this same text.
  const std::string& name = pedal.name.empty() ? pedal.id : pedal.name;
  entry["name"] = name;
  entry["manufacturer"] = pedal.manufacturer.empty() ? "ZELK AUDIO" : pedal.manufacturer;
  entry["category"] = pedal.category;
  // The key is left out altogether when the pedal has no such origin, so the page has to test for
  // it.
  if (pedal.tone3000.present) {
    const PedalDefinition::Tone3000Origin& t = pedal.tone3000;
    entry["tone3000"] = {{"id", t.id},
                         {"title", t.title},
                         {"creator", t.creator},
                         {"creatorAvatarUrl", t.creatorAvatarUrl},
                         {"creatorUrl", t.creatorUrl},
                         {"imageUrl", t.imageUrl},
                         {"gear", t.gear},
                         {"format", t.format},
                         {"license", t.license},
                         {"url", t.url}};
  }
  entry["setupMode"] = quick ? "quick" : "advanced";
  entry["isFavorite"] = std::find(favorites.begin(), favorites.end(), name) != favorites.end();
  entry["backgroundUrl"] = files.Url(background);
  entry["thumbUrl"] = thumb.empty() ? std::string() : files.Url(thumb);
  entry["knobUrl"] = files.Url(folder / "knob.png");
  entry["pedalBaseUrl"] = quick ? files.Url(base) : std::string();
  entry["pedalColourUrl"] = quick ? files.Url(folder / pedalfiles::kColour) : std::string();
  entry["pedalAddonsUrl"] =
      quick ? files.Url(folder / pedalfiles::kEnclosureAddons) : std::string();

  // A record that is not an object counts as missing.
  bool isTooLarge = false;
  // A record that is missing or cannot be read becomes an empty object, so each lookup below falls
  // back to its default. Advanced pedals do not have the file read at all.
  json record = quick ? StompforgeFileUtils::TryReadJsonFile(quickSetup, &isTooLarge)
                            .value_or(json::object())
                      : json::object();
  if (isTooLarge) reader.Note(StompforgeFileUtils::RecordTooLargeText(quickSetup));
  if (!record.is_object()) {
    reader.Note(quickSetup.string() + " is not an object");
    record = json::object();
  }
  StateReader qs(std::move(record), reader, quickSetup.string() + ": ");
  entry["finish"] = qs.String("finish", "satin");
  const std::string mode = qs.String("designMode", "solid");
  entry["pedalColourMode"] = mode;
  // Only the picture mode uses the saved percentage: 60 gives 0.6 and 130 is limited to 1. In
  // other modes the colour is opaque whatever the record says.
  double opacity = 1.0;
  if (mode == "picture") {
    opacity = qs.Number("pictureOpacity", 100.0) / 100.0;
    opacity = opacity < 0.0 ? 0.0 : std::min(opacity, 1.0);
  }
  entry["pedalColourOpacity"] = opacity;
  // Parts count as visible unless the record says otherwise, so a pedal without this object shows
  // all four.
  StateReader visibility(qs.Object("advancedVisibility"), qs, "\"advancedVisibility\": ");
  entry["pedalBaseVisible"] = visibility.Bool("enclosure", true);
  entry["pedalColourVisible"] = visibility.Bool("fill", true);
  entry["pedalAddonsVisible"] = visibility.Bool("addons", true);
  entry["pedalMirrorVisible"] = visibility.Bool("mirror", true);
  entry["customLayers"] = CustomLayers(qs, files);
  entry["knobAngle"] = Widened(pedal.knobAngle);

  json knobs = json::array();
  // `k` is the knob's position in pedal.knobs, the same index by which SetKnobValue looks a knob
  // up, so the order must be kept and no knob skipped.
  for (size_t k = 0; k < pedal.knobs.size(); k++)
    knobs.push_back(KnobEntry(index, k, pedal.knobs[k], shiftX, shiftY, w, h, knobValues, files));
  entry["knobs"] = std::move(knobs);
  json texts = json::array();
  for (const PedalDefinition::Text& text : pedal.texts)
    texts.push_back(TextEntry(text, shiftX, shiftY, w, h));
  entry["texts"] = std::move(texts);
  return entry;
}

}  // namespace webbridge
