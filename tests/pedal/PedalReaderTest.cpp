/*
 * Checks how a pedal's config.json becomes a PedalDefinition. A table pairs config texts with
 * check functions, and one test writes each text into a new folder, parses that folder and runs
 * the check on the result. Further tests cover a config.json that is a directory or a FIFO, and
 * call the colour parser and the typed JSON lookup directly. Missing or unusable input is expected
 * to give defaults, not an exception.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include "pedal/JsonValue.h"
#include "pedal/PedalReader.h"
#include "tests/support/TestFolder.h"

namespace {

using nlohmann::json;

// One row of the table: the label shown when a check fails, the text to write as config.json, and
// the expectations on the parsed pedal.
struct ReaderCase {
  const char* what;
  std::optional<std::string> config;  // nullopt: no config.json at all
  std::function<void(const PedalDefinition&)> check;
};

// Id and name fall back to the name of the pedal's folder, so this holds only for a folder called
// "Fuzz Box", as the tests here create it.
void ExpectAllDefaults(const PedalDefinition& p) {
  EXPECT_EQ(p.id, "Fuzz Box");
  EXPECT_EQ(p.name, "Fuzz Box");
  EXPECT_EQ(p.manufacturer, "");
  EXPECT_EQ(p.category, "Other");
  EXPECT_FALSE(p.coordOriginCenter);
  EXPECT_EQ(p.knobAngle, 0.0f);
  EXPECT_FALSE(p.clockScan);
  EXPECT_FALSE(p.tone3000.present);
  EXPECT_TRUE(p.knobs.empty());
  EXPECT_TRUE(p.texts.empty());
}

// Takes the array's elements as JSON text, already separated by commas, and makes a config with no
// other key, so the rest of the pedal stays at its defaults.
std::string Knobs(const std::string& entries) {
  return R"({"knobs":[)" + entries + "]}";
}
std::string Texts(const std::string& entries) {
  return R"({"texts":[)" + entries + "]}";
}

// Built on the first call and shared afterwards. The scan mode rows rest on one rule: a number
// smaller than the number before it means a clock scan. In "9" to "12", "1", "2" the step from 12
// to 1 decides. "1", "2", "10" rises only because values are compared as numbers; as text "10"
// would come before "2". Entries that are not whole numbers in range are passed over, so "5",
// "99999999999", "2x", "3" compares 5 with 3, and " +2" still counts as 2.
const std::vector<ReaderCase>& ReaderCases() {
  static const std::vector<ReaderCase> cases = {
      {"missing file gives defaults named after the folder", std::nullopt, ExpectAllDefaults},
      {"top-level array gives defaults", "[1,2,3]", ExpectAllDefaults},
      {"invalid JSON gives defaults", "{\"name\": ", ExpectAllDefaults},
      {"comments are not JSON", "{/* c */ \"name\": \"X\"}", ExpectAllDefaults},
      {"present empty name wins over displayName", R"({"displayName":"Fuzz","name":""})",
       [](const PedalDefinition& p) { EXPECT_EQ(p.name, ""); }},
      {"null name keeps displayName", R"({"displayName":"Fuzz","name":null})",
       [](const PedalDefinition& p) { EXPECT_EQ(p.name, "Fuzz"); }},
      {"wrong types count as absent",
       R"({"id":7,"name":["x"],"category":null,"coord_origin":"CENTER","knob_angle":true,"manufacturer":"M"})",
       [](const PedalDefinition& p) {
         // The number 7 is no string, so the id falls back to the folder's name; the array given
         // as name does the same.
         EXPECT_EQ(p.id, "Fuzz Box");
         EXPECT_EQ(p.name, "Fuzz Box");
         EXPECT_EQ(p.category, "Other");
         // The origin is compared without regard to case, and below it the boolean true converts
         // to the angle 1.
         EXPECT_TRUE(p.coordOriginCenter);
         EXPECT_EQ(p.knobAngle, 1.0f);
         EXPECT_EQ(p.manufacturer, "M");
       }},
      {"tone3000 without id keeps title but is not present",
       R"({"tone3000":{"title":"T","gear":"amp"}})",
       [](const PedalDefinition& p) {
         // Only the id decides presence; the other fields are still filled in, so code using them
         // has to look at present first.
         EXPECT_FALSE(p.tone3000.present);
         EXPECT_EQ(p.tone3000.title, "T");
         EXPECT_EQ(p.tone3000.gear, "amp");
       }},
      {"tone3000 with id is present", R"({"tone3000":{"id":"42","url":"https://x","license":7}})",
       [](const PedalDefinition& p) {
         EXPECT_TRUE(p.tone3000.present);
         EXPECT_EQ(p.tone3000.url, "https://x");
         EXPECT_EQ(p.tone3000.license, "");
       }},
      {"seven knobs give five; a number entry is a default knob at its position",
       Knobs(R"({"label":"a"},42,{},{},{},{},{})"),
       [](const PedalDefinition& p) {
         // The entry 42 is not skipped: it takes up index 1 and gets that index as its slot.
         // Entries after the fifth are dropped.
         ASSERT_EQ(p.knobs.size(), 5u);
         const PedalKnob& k = p.knobs[1];
         EXPECT_EQ(k.dawParameter, 1);
         EXPECT_EQ(k.label, "");
         EXPECT_EQ(k.min, 0.0f);
         EXPECT_EQ(k.max, 1.0f);
         EXPECT_EQ(k.def, 0.5f);
         EXPECT_EQ(k.virtualType, "volume");
         EXPECT_EQ(k.responseCurve, "linear");
         EXPECT_EQ(k.x, 200);
         EXPECT_EQ(k.y, 200);
         EXPECT_EQ(k.sz, 70);
         EXPECT_EQ(p.knobs[4].dawParameter, 4);
       }},
      {"slot keys: later name wins, clamped, wrong type ignored",
       Knobs(R"({"dawParameter":3,"daw_parameter":5},{"dawParameter":0},{"dawParameter":12},)"
             R"({"dawParameter":"3"},{"daw_parameter":2.9})"),
       [](const PedalDefinition& p) {
         ASSERT_EQ(p.knobs.size(), 5u);
         // Slots count from 1 in the file and from 0 in memory, held within 0 to 7: 5 becomes 4, 0
         // stays at 0, 12 becomes 7, and 2.9 is cut to 2 and becomes 1. The string "3" is ignored,
         // so that knob keeps its own index, 3.
         EXPECT_EQ(p.knobs[0].dawParameter, 4);
         EXPECT_EQ(p.knobs[1].dawParameter, 0);
         EXPECT_EQ(p.knobs[2].dawParameter, 7);
         EXPECT_EQ(p.knobs[3].dawParameter, 3);
         EXPECT_EQ(p.knobs[4].dawParameter, 1);
       }},
      {"alternative knob keys are read in order, the last present wins",
       Knobs(
           R"({"nam_key":"gain","key":"drive","def":0.1,"default":0.9,"virtual":true,"is_virtual":false,)"
           R"("virtualType":"bass","virtual_type":"tone","is_file_selector":true,"file_selector":false,)"
           R"("toggleFolder0":"A","toggle_folder0":"B","toggle_folder_1":"C","responseCurve":"logarithmic"},)"
           R"({"namKey":"x","key":null,"fileSelector":true})"),
       [](const PedalDefinition& p) {
         ASSERT_EQ(p.knobs.size(), 2u);
         // What counts is the order in which the reader looks keys up, not their order in the
         // text: "default" is written after "def" and wins, while "virtual" is written before
         // "is_virtual" and wins too.
         EXPECT_EQ(p.knobs[0].namKey, "drive");
         EXPECT_EQ(p.knobs[0].def, 0.9f);
         EXPECT_TRUE(p.knobs[0].isVirtual);
         EXPECT_EQ(p.knobs[0].virtualType, "bass");
         EXPECT_FALSE(p.knobs[0].isFileSelector);
         EXPECT_EQ(p.knobs[0].toggleFolder0, "B");
         EXPECT_EQ(p.knobs[0].toggleFolder1, "C");
         EXPECT_EQ(p.knobs[0].responseCurve, "logarithmic");
         // A null counts as absent, so "key" does not wipe out the value read from "namKey".
         EXPECT_EQ(p.knobs[1].namKey, "x");
         EXPECT_TRUE(p.knobs[1].isFileSelector);
       }},
      {"size zero becomes one; namValues keeps strings only",
       Knobs(R"({"sz":0,"namValues":["1",2,"3",null,"Max"],"led_x":5,"led_sz":9.7})"),
       [](const PedalDefinition& p) {
         ASSERT_EQ(p.knobs.size(), 1u);
         // A size is at least 1, and fractions are cut off, not rounded: led_sz 9.7 gives 9.
         EXPECT_EQ(p.knobs[0].sz, 1);
         EXPECT_EQ(p.knobs[0].namValues, (std::vector<std::string>{"1", "3", "Max"}));
         EXPECT_EQ(p.knobs[0].ledX, 5);
         EXPECT_EQ(p.knobs[0].ledSz, 9);
       }},
      {"a switch with two toggle keys and no values gets them as values",
       Knobs(R"({"toggle":true,"toggle_key_0":"Off","toggle_key_1":"On"},)"
             R"({"toggle":true,"toggle_key_0":"Off","toggle_key_1":"On","namValues":["x"]},)"
             R"({"toggle":true,"toggle_key_0":"Off"})"),
       [](const PedalDefinition& p) {
         ASSERT_EQ(p.knobs.size(), 3u);
         // The toggle keys fill in only when both are there and the list is empty; the second knob
         // keeps its own "x" and the third, with one key, gets nothing.
         EXPECT_EQ(p.knobs[0].namValues, (std::vector<std::string>{"Off", "On"}));
         EXPECT_EQ(p.knobs[1].namValues, (std::vector<std::string>{"x"}));
         EXPECT_TRUE(p.knobs[2].namValues.empty());
       }},
      {"scan mode inferred from a descending step",
       Knobs(R"({"namValues":["9","10","11","12","1","2"]})"),
       [](const PedalDefinition& p) { EXPECT_TRUE(p.clockScan); }},
      {"scan mode stays sequential for ascending values", Knobs(R"({"namValues":["1","2","10"]})"),
       [](const PedalDefinition& p) { EXPECT_FALSE(p.clockScan); }},
      {"words are passed over by the inference", Knobs(R"({"namValues":["Min","3"," +2"]})"),
       [](const PedalDefinition& p) { EXPECT_TRUE(p.clockScan); }},
      {"values past 32 bits are not numbers for the inference",
       Knobs(R"({"namValues":["5","99999999999","2x","3"]})"),
       [](const PedalDefinition& p) { EXPECT_TRUE(p.clockScan); }},
      {"virtual knobs take no part in the inference",
       Knobs(R"({"virtual":true,"namValues":["9","10","1"]})"),
       [](const PedalDefinition& p) { EXPECT_FALSE(p.clockScan); }},
      {"an explicit scan mode is not inferred",
       R"({"scan_mode":"sequential","knobs":[{"namValues":["9","1"]}]})",
       [](const PedalDefinition& p) { EXPECT_FALSE(p.clockScan); }},
      {"scan mode clock in capitals", R"({"scan_mode":"CLOCK"})",
       [](const PedalDefinition& p) { EXPECT_TRUE(p.clockScan); }},
      {"ten texts give eight; non-objects are skipped and not counted",
       Texts(R"({"text":"0"},5,"s",{"text":"1"},{"text":"2"},{"text":"3"},{"text":"4"},)"
             R"({"text":"5"},{"text":"6"},{"text":"7"},{"text":"8"},{"text":"9"})"),
       [](const PedalDefinition& p) {
         // Unlike the knobs, the 5 and the "s" use up no place, so "1" moves to index 1 and the
         // limit of eight is reached at "7".
         ASSERT_EQ(p.texts.size(), 8u);
         EXPECT_EQ(p.texts[0].text, "0");
         EXPECT_EQ(p.texts[1].text, "1");
         EXPECT_EQ(p.texts[7].text, "7");
       }},
      {"text defaults and font size floor",
       Texts(R"({},{"font_size":-3,"visible":false,"bold":1})"),
       [](const PedalDefinition& p) {
         ASSERT_EQ(p.texts.size(), 2u);
         const auto& t = p.texts[0];
         EXPECT_EQ(t.x, 100);
         EXPECT_EQ(t.y, 100);
         EXPECT_EQ(t.fontSize, 14);
         // The top byte is alpha, so the default is opaque black.
         EXPECT_EQ(t.colour, 0xFF000000u);
         EXPECT_TRUE(t.visible);
         EXPECT_FALSE(t.bold);
         EXPECT_EQ(p.texts[1].fontSize, 1);
         EXPECT_FALSE(p.texts[1].visible);
         // The number 1 is not taken as a boolean, so bold keeps its default of false.
         EXPECT_FALSE(p.texts[1].bold);
       }},
      {"knobs that are not an array are ignored", R"({"knobs":{"a":1},"texts":"x"})",
       [](const PedalDefinition& p) {
         EXPECT_TRUE(p.knobs.empty());
         EXPECT_TRUE(p.texts.empty());
       }},
  };
  return cases;
}

TEST(PedalReader, ReadsEveryConfigCaseOfTheTable) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.what);
    // A new folder for each row; a config.json left by an earlier row would spoil the row that
    // needs none.
    testsupport::TempFolder tmp;
    const auto folder = tmp / "Fuzz Box";
    std::filesystem::create_directories(folder);
    if (c.config) testsupport::WriteFile(folder / "config.json", *c.config);
    const PedalDefinition pedal = ParsePedal(folder);
    EXPECT_EQ(pedal.folder, folder);
    c.check(pedal);
  }
}

TEST(PedalReader, TakesAConfigThatIsNoRegularFileAsMissing) {
  testsupport::TempFolder tmp;
  std::filesystem::create_directories(tmp / "Fuzz Box/config.json");
  // Declared outside the macro so that the result can still be checked after it.
  PedalDefinition pedal;
  EXPECT_NO_THROW(pedal = ParsePedal(tmp / "Fuzz Box"));
  ExpectAllDefaults(pedal);

  // A FIFO would make a plain open wait for a writer forever.
  testsupport::TempFolder other;
  // Needs a second folder, because the name config.json is already taken by a directory in the
  // first.
  std::filesystem::create_directories(other / "Fuzz Box");
  // Has to stop the test on failure: with no FIFO in place, the next check would pass merely
  // because the file is missing.
  ASSERT_EQ(::mkfifo((other / "Fuzz Box/config.json").c_str(), 0600), 0);
  ExpectAllDefaults(ParsePedal(other / "Fuzz Box"));
}

// The text is read as one hexadecimal number after an optional "#" and "0x", and short texts are
// made opaque. So "#abc" is 0xABC and not a doubled shorthand. The length of the text decides
// about alpha, not the value: "ff0000zz" stops at the first z with 0xFF0000, but its eight
// characters leave alpha at 0. Ten digits keep the low 32 bits; seventeen overflow 64 bits and
// give opaque black, as does text without digits.
TEST(PedalReader, ParsesColoursAsTheFileWritesThem) {
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {
      {"#ff0000", 0xFFFF0000u},
      {"80ff0000", 0x80FF0000u},
      {"0x00ff00", 0xFF00FF00u},
      {"#abc", 0xFF000ABCu},
      {"red", 0xFF000000u},
      {"", 0xFF000000u},
      {"ff0000zz", 0x00FF0000u},
      {"ff2F2F34", 0xFF2F2F34u},
      {"2F2F34", 0xFF2F2F34u},
      {"#0Xff000080", 0xFF000080u},
      {"11223344556677889", 0xFF000000u},
      {"1122334455", 0x22334455u},
      {" 12", 0xFF000012u},
      {"-1", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseColour(c.text), c.colour);
  }
}

// The last argument of Value is the fallback for a key that is missing, null or of an unusable
// type. It mostly differs from the converted value, so that a fallback cannot pass for a
// conversion.
TEST(PedalJsonValue, ConvertsOnlyUsableTypesAndNeverOverflows) {
  const json doc = json::parse(R"({
        "i": 7, "neg": -3, "f": 2.9, "nf": -2.9, "big": 1e20, "nbig": -1e20, "t": true,
        "wide": 4294967297, "nwide": -4294967297, "s": "x", "n": null, "huge": 1e300
    })");
  EXPECT_EQ(Value<int32_t>(doc, "i", -1), 7);
  EXPECT_EQ(Value<int32_t>(doc, "neg", -1), -3);
  EXPECT_EQ(Value<int32_t>(doc, "f", -1), 2);
  EXPECT_EQ(Value<int32_t>(doc, "nf", -1), -2);
  // A floating-point number out of range stops at the nearest limit, unlike the integers below,
  // which wrap.
  EXPECT_EQ(Value<int32_t>(doc, "big", -1), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Value<int32_t>(doc, "nbig", -1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Value<int32_t>(doc, "wide", -1), 1);  // an integer keeps its low 32 bits
  // -4294967297 is -(2^32 + 1), whose low 32 bits are all ones, hence -1. The fallback is 0 here
  // because -1 would hide a failed conversion.
  EXPECT_EQ(Value<int32_t>(doc, "nwide", 0), -1);
  EXPECT_EQ(Value<int32_t>(doc, "t", -1), 1);
  EXPECT_EQ(Value<int32_t>(doc, "s", -1), -1);
  EXPECT_EQ(Value<int32_t>(doc, "n", -1), -1);
  EXPECT_EQ(Value<int32_t>(doc, "missing", -1), -1);
  EXPECT_EQ(Value<float>(doc, "t", 5.0f), 1.0f);
  EXPECT_EQ(Value<float>(doc, "f", 5.0f), 2.9f);
  // 1e300 fits a double but not a float, and becomes infinity rather than the fallback.
  EXPECT_TRUE(std::isinf(Value<float>(doc, "huge", 5.0f)));
  EXPECT_EQ(Value<float>(doc, "s", 5.0f), 5.0f);
  EXPECT_EQ(Value<bool>(doc, "i", false), false);
  EXPECT_EQ(Value<bool>(doc, "t", false), true);
  EXPECT_EQ(Value<std::string>(doc, "s", "d"), "x");
  EXPECT_EQ(Value<std::string>(doc, "i", "d"), "d");
  // A value that is not an object has no keys to look up and gives the fallback instead of
  // throwing.
  EXPECT_EQ(Value<std::string>(json::array({1}), "s", "d"), "d");

  // NaN and infinity cannot come from parsing but can be built in memory.
  json special = json::object();
  special["nan"] = std::numeric_limits<double>::quiet_NaN();
  special["inf"] = std::numeric_limits<double>::infinity();
  special["ninf"] = -std::numeric_limits<double>::infinity();
  // Casting NaN or infinity to an integer is undefined in C++, so both need handling before the
  // cast: NaN has no nearest limit and gives the fallback, while the infinities stop at the
  // limits.
  EXPECT_EQ(Value<int32_t>(special, "nan", 9), 9);
  EXPECT_EQ(Value<int32_t>(special, "inf", 9), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(Value<int32_t>(special, "ninf", 9), std::numeric_limits<int32_t>::min());
}

}  // namespace
