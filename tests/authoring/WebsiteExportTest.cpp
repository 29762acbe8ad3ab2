// Website exports: which quicksetup.json marks one, small exports imported and compared with
// checked-in files byte for byte, and one table of the rules of the rewrite.
// STOMPFORGE_WRITE_GOLDEN=1 rewrites the checked-in files after an intended change.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "authoring/WebsiteExport.h"
#include "tests/authoring/AuthoringRig.h"

namespace {

namespace fs = std::filesystem;
using authoringtest::AuthoringRig;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The build supplies this folder. It holds one subfolder per export, with its config.json and
// quicksetup.json, and beside them the "expected-" files for the exports that are rewritten. A
// golden run writes back into this same folder, not into a scratch copy.
const fs::path kExports = STOMPFORGE_WEBSITE_EXPORTS_DIR;

// An export is old when its source is exactly "website-demo" and its version is missing or below
// 3. The version is compared as a number and not cut to an integer: 2.99 is still old, 3.0 is not,
// and 1e300 must not overflow into a small value. A record that is no object is simply not old.
TEST(WebsiteExport, OnlyOldExportsOfTheWebsiteAreRewritten) {
  const struct {
    const char* record;
    bool isOld;
  } cases[] = {
      {R"({"source":"website-demo"})", true},
      {R"({"source":"website-demo","websiteExportVersion":2})", true},
      {R"({"source":"website-demo","websiteExportVersion":2.99})", true},
      {R"({"source":"website-demo","websiteExportVersion":-1e300})", true},
      {R"({"source":"website-demo","websiteExportVersion":3})", false},
      {R"({"source":"website-demo","websiteExportVersion":3.0})", false},
      {R"({"source":"website-demo","websiteExportVersion":1e300})", false},
      {R"({"source":"Website-demo"})", false},
      {R"({"websiteExportVersion":1})", false},
      {R"([{"source":"website-demo"}])", false},
      {R"("website-demo")", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(authoring::IsOldWebsiteExport(json::parse(c.record)), c.isOld) << c.record;
  // A wrong type is an error, not a "no": the caller gets json::type_error instead of a pedal
  // silently taken as current. A null source counts as a wrong type too, unlike a missing one,
  // which gives false.
  for (const char* bad : {R"({"source":3})", R"({"source":null})",
                          R"({"source":"website-demo","websiteExportVersion":"2"})"})
    EXPECT_THROW(authoring::IsOldWebsiteExport(json::parse(bad)), json::type_error) << bad;
  // Another source's version is never read.
  EXPECT_FALSE(authoring::IsOldWebsiteExport(
      json::parse(R"({"source":"editor","websiteExportVersion":"2"})")));
}

// Takes whole exports through the import request, so both the decision to rewrite and the bytes
// that end up in the Pedals folder are covered. The second column is the folder name the imported
// pedal must get.
TEST(WebsiteExport, ImportedExportsMatchTheirCheckedInFiles) {
  // getenv gives null when the variable is unset, hence the check before the first character is
  // read. Only a value starting with "1" writes; "0" or an empty value compares as usual.
  const char* writeGolden = std::getenv("STOMPFORGE_WRITE_GOLDEN");
  const bool isWriting = writeGolden && writeGolden[0] == '1';
  AuthoringRig rig;
  rig.Start();
  const struct {
    const char* folder;
    const char* pedal;
    bool isRewritten;
  } cases[] = {
      {"version-1", "Sky Drive", true},     {"version-1-inter", "Inter Drive", true},
      {"version-2", "Second Wave", true},   {"version-3", "Third", false},
      {"other-source", "Elsewhere", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // The export is copied to a scratch source first, so an import never works on the checked-in
    // files. The picture and the capture added below are placeholder text, as only the two JSON
    // files are compared afterwards.
    const fs::path source = rig.sourceRoot / c.folder;
    for (const char* file : {"config.json", "quicksetup.json"})
      WriteFile(source / file, ReadFile(kExports / c.folder / file));
    WriteFile(source / "background.png", "picture");
    WriteFile(source / "NAM/Gain_1.nam", "{}");
    // The request carries no path. The folder has to be queued here before asking, one entry for
    // each import.
    rig.web.services.choices.push_back(source);
    ASSERT_TRUE(authoringtest::IsWholeState(rig.Ask("importPedalFolder", {})));
    for (const std::string file : {"config.json", "quicksetup.json"}) {
      const std::string imported = ReadFile(rig.web.PedalsFolder() / c.pedal / file);
      // An export that is not rewritten must arrive byte for byte, so it is compared with its own
      // source and needs no "expected-" file. Parsing and writing it again, even with equal
      // values, could fail here.
      if (!c.isRewritten) {
        EXPECT_EQ(imported, ReadFile(source / file)) << file;
        continue;
      }
      const fs::path golden = kExports / c.folder / ("expected-" + file);
      // In a golden run the next check reads back what was just written, so it cannot show a
      // difference. Look at the changed files themselves, then run again without the variable.
      if (isWriting) WriteFile(golden, imported);
      EXPECT_EQ(imported, ReadFile(golden)) << file;
    }
  }
}

// One rewrite in a scratch folder: the config.json and quicksetup.json it writes.
struct Rewritten {
  // Both files are held parsed, so the rule table checks values only; layout and key order are
  // left to the byte comparison above.
  json config;
  json record;
};

Rewritten Rewrite(const json& config, const json& record, const std::string& name = "Given") {
  testsupport::TempFolder folder;
  WriteFile(folder / "config.json", config.dump());
  EXPECT_TRUE(authoring::NormaliseWebsiteExport(folder.path(), record, name));
  return {json::parse(ReadFile(folder / "config.json")),
          json::parse(ReadFile(folder / "quicksetup.json"))};
}

// value() throws on anything but an object, so a non-object knob left in the list fails the row
// instead of showing up as an empty label.
json Labels(const json& knobs) {
  json labels = json::array();
  for (const json& knob : knobs) labels.push_back(knob.value("label", ""));
  return labels;
}

// Entries that are not objects pass through unchanged, which lets a row show that 5 or a null
// survived and where it stands.
json Texts(const json& texts) {
  json shown = json::array();
  for (const json& text : texts)
    shown.push_back(text.is_object() ? json(text.value("text", "")) : text);
  return shown;
}

// Each object has nothing but its text, so rows built from it test the order alone.
json TextList(std::initializer_list<const char*> texts) {
  json list = json::array();
  for (const char* text : texts) list.push_back({{"text", text}});
  return list;
}

// Each row runs one complete rewrite of a small config and looks at one part of the result. A new
// rule needs only a new row.
TEST(WebsiteExport, RewritesOrderControlsAndDesignsByItsRules) {
  const json v2 = {{"source", "website-demo"}, {"websiteExportVersion", 2}};
  // One unit of font size as a share of 1500. Doubles in json are compared exactly, so expected
  // sizes are written as quotients, not as rounded decimals: a size of 70 is 70 / 1500 * 100,
  // about 4.67 percent.
  constexpr double kOne = 1.0 / 1500.0;
  // The view is a plain function pointer, so a row's lambda must not capture anything.
  struct Case {
    const char* what;
    json config;
    json::json_pointer pointer;  // into {"config": ..., "record": ...}, after the rewrite
    json expected;
    // Shows the part the row is about; the whole value when null.
    json (*view)(const json&) = nullptr;
  };
  // Each group keeps its input order: B, then A and D, then C and E. E is a toggle and virtual,
  // and the virtual side wins, so it must not appear beside B as well. C and E give the two tone
  // controls of the next row.
  const json knobsByKind = json::array({{{"label", "A"}},
                                        {{"label", "B"}, {"toggle", true}},
                                        {{"label", "C"}, {"virtual", true}},
                                        7,
                                        {{"label", "D"}},
                                        {{"label", "E"}, {"toggle", true}, {"virtual", true}}});
  const std::vector<Case> cases = {
      {"knobs: toggles, capture knobs, tone controls; non-objects dropped; a toggle that is "
       "also virtual once, with the virtual knobs",
       {{"knobs", knobsByKind}},
       json::json_pointer("/config/knobs"),
       {"B", "A", "D", "C", "E"},
       Labels},
      {"a toggle that is also virtual is a tone control",
       {{"knobs", knobsByKind}},
       json::json_pointer("/record/extraControls"),
       {"volume", "volume"}},
      {"texts: title, knob labels ignoring ASCII case only, the rest",
       {{"name", "PEDAL"},
        {"knobs", {{{"label", "gain"}}, {{"label", "x"}}, {{"label", "écho"}}}},
        {"texts", TextList({"ÉCHO", "Maker", "Gain ", "Pedal", "X", "GAIN"})}},
       json::json_pointer("/config/texts"),
       {"Pedal", "GAIN", "X", "ÉCHO", "Maker", "Gain "},
       Texts},
      {"texts: the imported name stands in for a missing name",
       {{"knobs", json::array()}, {"texts", TextList({"a", "given"})}},
       json::json_pointer("/config/texts"),
       {"given", "a"},
       Texts},
      {"texts: a null taken as the title is dropped, other non-objects are kept",
       {{"name", "zz"},
        {"knobs", json::array()},
        {"texts", {nullptr, {{"text", "b"}}, 5, nullptr}}},
       json::json_pointer("/config/texts"),
       {"b", 5, nullptr},
       Texts},
      {"count from the range, rounded half away from zero",
       {{"knobs",
         {{{"min", 0}, {"max", 10}},
          {{"min", 5}, {"max", 1}},
          {{"max", 2.5}},
          {{"min", -2.5}},
          {{"namValues", {"a", "b"}}, {"max", 10}},
          {{"namValues", json::array()}, {"max", 3}},
          {{"namValues", "a"}}}}},
       json::json_pointer("/record/mappingRows"),
       {11, 1, 4, 4, 2, 4, 1},
       [](const json& rows) {
         // A range counts both ends: 0 to 10 gives 11, and a missing end is 0, so a max of 2.5
         // rounds to 3 and gives 4. A reversed range gives 1. A filled namValues list wins over
         // the range (2, despite the max of 10); an empty list or a plain string falls back to it.
         json counts = json::array();
         for (const json& row : rows) counts.push_back(row["count"]);
         return counts;
       }},
      {"a huge range saturates",
       {{"knobs", {{{"max", 1e300}}, {{"min", -1e300}, {"max", 1e300}}, {{"min", 1e300}}}}},
       json::json_pointer("/record/mappingRows"),
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 1},
       [](const json& rows) {
         // The limit has to apply before the conversion, since turning 1e300 into an int32_t is
         // undefined in C++. The third knob has only a min, so its range is hugely negative and
         // ends at 1, not at the maximum.
         json counts = json::array();
         for (const json& row : rows) counts.push_back(row["count"]);
         return counts;
       }},
      {"file selector row",
       {{"knobs", {{{"file_selector", true}, {"key", "Gain"}}}}},
       json::json_pointer("/record/mappingRows/0"),
       {{"name", "Preset"},
        {"key", "All files"},
        {"value0", ""},
        {"count", 1},
        {"readOnlyKey", true},
        {"controlType", "knob"}}},
      {"switch row by tokens, named from its positions",
       {{"knobs", {{{"toggle", true}, {"key", "Mode"}, {"toggle_key1", "B"}}}}},
       json::json_pointer("/record/mappingRows/0"),
       {{"name", "Mode / B"},
        {"key", "Mode"},
        {"value0", "B"},
        {"count", 2},
        {"readOnlyKey", false},
        {"controlType", "toggle"}}},
      {"tone controls: drywet renamed, defaults, a later label wins",
       {{"knobs",
         {{{"virtual", true}},
          {{"virtual", true}, {"virtualType", "drywet"}},
          {{"virtual", true}, {"virtualType", "drywet"}, {"label", "Blend"}}}}},
       json::json_pointer("/record"),
       {{"volume", "dryWet", "dryWet"}, {{"volume", "Volume"}, {"dryWet", "Blend"}}},
       [](const json& record) {
         // A control named twice stays twice in the list, but the labels are keyed by control, so
         // "Blend" replaces the label of the earlier dryWet knob. A virtual knob without a type is
         // a volume control.
         return json::array({record["extraControls"], record["extraControlLabels"]});
       }},
      {"colour with alpha 80",
       {{"texts", {{{"colour", "80AbCdEf"}}}}},
       json::json_pointer("/record/textDesign/title"),
       {"#AbCdEf", 128.0 / 255.0 * 100.0},
       [](const json& d) {
         // The first two of eight digits are the alpha: hex 80 is 128, and 128 / 255 * 100 is
         // about 50.2 percent. The other six keep their letter case.
         return json::array({d["colour"], d["opacity"]});
       }},
      {"colour of six digits is opaque",
       {{"texts", {{{"colour", "112233"}}}}},
       json::json_pointer("/record/textDesign/title"),
       {"#112233", 100.0},
       [](const json& d) {
         return json::array({d["colour"], d["opacity"]});
       }},
      {"a negative alpha stays at 0",
       {{"texts", {{{"colour", "-f112233"}}}}},
       json::json_pointer("/record/textDesign/title"),
       {"#112233", 0.0},
       [](const json& d) {
         // "-f" reads as -15, which would be a negative opacity without the lower limit.
         return json::array({d["colour"], d["opacity"]});
       }},
      {"an alpha without digits is opaque; a short colour is the default",
       {{"texts", {{{"colour", "zz112233"}}, {{"colour", "123"}}}}, {"knobs", json::array()}},
       json::json_pointer("/record/textDesign"),
       {"#112233", 100.0, "#2f2f34", 100.0},
       [](const json& d) {
         // The two fallbacks differ: unreadable alpha digits lose only the alpha and keep the
         // colour, while a text too short for six digits loses the colour as well. With an empty
         // knob list the second text is the company.
         return json::array({d["title"]["colour"], d["title"]["opacity"], d["company"]["colour"],
                             d["company"]["opacity"]});
       }},
      {"font size 0 is designed as 1, a huge one saturates",
       {{"texts", {{{"font_size", 0}}, {{"font_size", 1e300}}}}},
       json::json_pointer("/record/textDesign"),
       {kOne * 222.0, kOne * 100.0, 2147483647.0 / 1500.0 * 100.0},
       [](const json& d) {
         // The config has no knobs at all, yet the second text still sets the design of the knob
         // names.
         return json::array(
             {d["title"]["size"], d["title"]["sizePercent"], d["knobs"]["sizePercent"]});
       }},
      {"styles and flags",
       {{"texts",
         {{{"bold", true}, {"italic", true}, {"visible", false}, {"font_name", "Serif"}}}}},
       json::json_pointer("/record/textDesign"),
       {"Bold Italic", false, "Serif", false, "Serif"},
       [](const json& d) {
         return json::array({d["title"]["style"], d["title"]["render"], d["title"]["font"],
                             d["renderPedalName"], d["font"]});
       }},
      {"knob design from the text after the first capture knob; a missing company text",
       {{"knobs", {{{"toggle", true}, {"label", "S"}}, {{"label", "K"}}}},
        {"texts",
         {{{"text", "Title"}, {"font_size", 100}},
          {{"text", "S"}, {"font_size", 50}},
          {{"text", "K"}, {"font_size", 70}}}}},
       json::json_pointer("/record/textDesign"),
       {70.0 / 1500.0 * 100.0, false, 1.0},
       [](const json& d) {
         // Toggles come first among the knobs, so the label S at size 50 is passed over and K at
         // 70 sets the design. No text is left for the company, which is then not rendered and has
         // size 1.
         return json::array({d["knobs"]["sizePercent"], d["renderCompany"], d["company"]["size"]});
       }},
      {"without knobs the company is the last text and every list is empty",
       {{"texts",
         {{{"text", "a"}, {"visible", false}},
          {{"text", "b"}, {"visible", false}},
          {{"text", "c"}}}}},
       json::json_pointer("/record"),
       {true, json::array(), json::array(), json::object()},
       [](const json& r) {
         // Only the last text is visible, so a true here proves that "c", and not "b", was taken
         // as the company. The lists must be present though empty, as these lookups on a const
         // value need the key to exist.
         return json::array({r["textDesign"]["renderCompany"], r["mappingRows"], r["extraControls"],
                             r["extraControlLabels"]});
       }},
      {"no texts: default designs",
       json::object(),
       json::json_pointer("/record/textDesign"),
       {false, false, false, "Kirang Haerang", "#2F2F34", 0.45045045045045046, 90.0},
       [](const json& d) {
         // The comparison minds letter case: the overall default colour is in capitals, while the
         // fallback for a short colour above is in small letters. A company without a text has
         // opacity 90, not the 100 of a text whose colour is unusable.
         return json::array({d["renderPedalName"], d["renderKnobNames"], d["renderCompany"],
                             d["font"], d["colour"], d["title"]["sizePercent"],
                             d["company"]["opacity"]});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Rewritten rewritten = Rewrite(c.config, v2);
    // Joining both files lets one pointer reach either. A path the rewrite did not produce throws
    // from at() and fails the test.
    const json both = {{"config", rewritten.config}, {"record", rewritten.record}};
    const json& value = both.at(c.pointer);
    EXPECT_EQ(c.view ? c.view(value) : value, c.expected);
    // Version 3 no longer counts as old, so a rewritten pedal is not rewritten a second time.
    EXPECT_EQ(rewritten.record.at("websiteExportVersion"), 3);
  }
}

// The rewrite must read and check everything it needs before its first write; otherwise a bad key
// found late would leave a new config.json beside a missing quicksetup.json.
TEST(WebsiteExport, KeysOfTheWrongTypeEndTheRewriteBeforeAnyWrite) {
  const json v2 = {{"source", "website-demo"}, {"websiteExportVersion", 2}};
  // One key is wrong in each config and the others are valid or absent, so the error can only come
  // from that key. A label of null is an error, not a missing label.
  const json cases[] = {
      {{"knobs", {{{"toggle", "yes"}}}}},
      {{"knobs", {{{"label", nullptr}}}}, {"texts", json::array()}},
      {{"knobs", {{{"max", "10"}}}}},
      {{"knobs", {{{"virtual", true}, {"virtualType", 3}}}}},
      {{"knobs", json::array()}, {"texts", {{{"text", 1}}}}},
      {{"texts", {{{"colour", 0xff000000u}}}}},
      {{"texts", {{{"font_size", "12"}}}}},
      {{"name", 5}, {"knobs", json::array()}, {"texts", json::array()}},
  };
  for (const json& config : cases) {
    SCOPED_TRACE(config.dump());
    testsupport::TempFolder folder;
    WriteFile(folder / "config.json", config.dump());
    EXPECT_THROW(authoring::NormaliseWebsiteExport(folder.path(), v2, "N"), json::type_error);
    // The config must still hold the exact compact text written above, and no record may have
    // appeared. The folder is new for each config, so nothing left by an earlier one can hide a
    // write.
    EXPECT_EQ(ReadFile(folder / "config.json"), config.dump());
    EXPECT_FALSE(fs::exists(folder / "quicksetup.json"));
  }
  // The font of version 1 is read only where there are texts to set.
  testsupport::TempFolder folder;
  // The wrong type sits in the record this time, not in the config. Having no version, the record
  // counts as old, and the single text makes the rewrite read its textFont.
  WriteFile(folder / "config.json", R"({"texts":[{"text":"a"}]})");
  EXPECT_THROW(authoring::NormaliseWebsiteExport(
                   folder.path(), {{"source", "website-demo"}, {"textFont", 1}}, "N"),
               json::type_error);
}

}  // namespace
