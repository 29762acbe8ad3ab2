// Writes the seed corpus of every fuzz target: small valid inputs shaped like the tests'
// fixtures, and near-valid ones (cut short, a type changed, a field missing).
//   fuzz_make_corpus <corpus folder>
// Files are named by content, so running it again adds nothing that is already there.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/IByteChunk.h"
#include "fuzz/support/FuzzPicture.h"
#include "fuzz/support/FuzzPlugin.h"
#include "tests/neural/nam_fixtures.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Set once by main before the first builder runs; Seed puts every target's folder under it.
fs::path gRoot;
// Counts the calls of Seed, not new files: a seed that is already on disk, or that repeats
// another, is counted again.
int gWritten = 0;

// Writes one input into the target's folder under the corpus root. The name comes from a hash of
// the bytes alone, so equal seeds of one target share one file. std::hash is the standard
// library's own choice, so another library may name the same bytes differently and add a second
// copy.
void Seed(const std::string& target, const std::string& bytes) {
  const fs::path folder = gRoot / target;
  fs::create_directories(folder);
  // "seed-", 16 hex digits and the NUL take 22 of the 32 bytes.
  char name[32];
  std::snprintf(name, sizeof name, "seed-%016zx", std::hash<std::string>{}(bytes));
  // The temporary stream is flushed and closed at the end of this statement. Binary mode matters
  // because many seeds hold raw bytes that must not be translated.
  std::ofstream(folder / name, std::ios::binary) << bytes;
  ++gWritten;
}

// The text whole, and cut in the middle: a near-valid twin of every valid seed.
void SeedWithCut(const std::string& target, const std::string& bytes) {
  Seed(target, bytes);
  // The cut counts bytes of the whole input, including any leading choice byte, and rounds down:
  // 81 bytes leave the first 40. It may fall inside a number, a string or a separator.
  Seed(target, bytes.substr(0, bytes.size() / 2));
}

// One reply of a script: the kind as a single raw byte, then the body. Part(10, "") is the one
// byte 0x0A, not the text "10". The targets that read scripted replies take the kind from that
// byte.
std::string Part(int kind, const std::string& body) {
  return std::string(1, static_cast<char>(kind)) + body;
}
// Joins parts with the separator line "\n--\n", with none before the first or after the last:
// {"a", "b"} gives "a\n--\nb", and a single part stays as it is. Nothing is escaped, so a part
// that held the separator itself would be read as two.
std::string Script(const std::vector<std::string>& parts) {
  std::string all;
  for (size_t i = 0; i < parts.size(); ++i) all += (i ? "\n--\n" : "") + parts[i];
  return all;
}

// Arrays nested `depth` deep: far beyond what the readers take, so the refusal of deep text
// is kept in every JSON reader's corpus.
std::string Nested(size_t depth = 10000) {
  // The brackets balance, so the text is valid JSON and only its depth can be the reason to refuse
  // it. Nested(2) is "[[]]"; the default gives 20000 bytes.
  return std::string(depth, '[') + std::string(depth, ']');
}

// Reads the file byte for byte, without translating line ends. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void PedalConfigs() {
  const std::string target = "fuzz_pedal_config";
  // One knob of each shape: a list of capture values, a min and max range, a toggle between two
  // name parts, a toggle between two folders, and a virtual volume knob. Both spellings "nam_key"
  // and "namKey" occur, and each knob has its own dawParameter from 1 to 5.
  const json knobs = json::array(
      {{{"label", "Gain"},
        {"nam_key", "Gain"},
        {"dawParameter", 1},
        {"namValues", {"1", "5", "10"}}},
       {{"label", "Tone"}, {"namKey", "Tone"}, {"dawParameter", 2}, {"min", 1}, {"max", 5}},
       {{"label", "Mode"},
        {"toggle", true},
        {"toggle_key_0", "Low"},
        {"toggle_key_1", "High"},
        {"nam_key", "drive"},
        {"dawParameter", 3}},
       {{"label", "Bank"},
        {"toggle", true},
        {"toggleFolder0", "A"},
        {"toggleFolder1", "B"},
        {"dawParameter", 4}},
       {{"label", "Level"}, {"virtual", true}, {"virtualType", "volume"}, {"dawParameter", 5}}});
  const json full = {{"name", "Fuzz Box"},
                     {"displayName", "Fuzz"},
                     {"manufacturer", "M"},
                     {"category", "Drive"},
                     {"coord_origin", "CENTER"},
                     {"knob_angle", 135},
                     {"clock_scan", true},
                     {"knobs", knobs},
                     {"texts", {{{"text", "Hi"}, {"colour", "#ff8800"}, {"bold", true}}}},
                     {"tone3000", {{"id", "42"}, {"url", "https://x"}, {"title", "T"}}}};
  SeedWithCut(target, full.dump(2) + "\x10\x40\x80\xc0\xff\xfe\x00\x05");
  Seed(target, "{}");
  // Valid JSON with wrong types inside: a bare number and an empty object among the knobs, and a
  // list where the name should be text.
  Seed(target, R"({"knobs":[{"is_file_selector":true,"dawParameter":1},42,{}],"name":["x"]})");
  // The values are in neither numeric nor text order: as text "10" comes before "9", as numbers
  // after it. The scan flag is spelt "clockScan" here and "clock_scan" in the full config.
  Seed(target, R"({"knobs":[{"namValues":["9","10","11","12","1","2"],"nam_key":"Gain"}],)"
               R"("clockScan":true})");
  // Scalars out of type or range: a number as id, a boolean as angle, a negative font size, and a
  // colour written with "0x" and eight digits.
  Seed(target, R"({"id":7,"knob_angle":true,"texts":[{"fontSize":-3,"colour":"0x80ff00ff"}]})");
  Seed(target, R"({"name":"Deep","knobs":)" + Nested() + "}");
}

void NamModels() {
  using namespace neural::testing;
  const std::string target = "fuzz_nam_model";
  SeedWithCut(target, LinearFile(4, true, 1).dump());
  Seed(target, LinearFile(3, false, 2, "fft").dump());
  Seed(target, LstmFile(3, 3).dump());
  Seed(target, LstmFile(2, 4, 2).dump());
  Seed(target, ConvNetFile(2, {1, 2}, true, "Tanh", 5).dump());
  Seed(target, ConvNetFile(3, {1, 2, 4}, false, "ReLU", 6).dump());
  // The layer array is changed before it is wrapped in the file, because WaveNetFile is given the
  // finished config.
  auto array = WaveNetLayerArray(1, 4, 2, true);
  array["dilations"] = {1, 2};
  Seed(target, WaveNetFile({{"layers", {array}}, {"head_scale", 0.5}}, 7).dump());
  // Two models of different architectures inside one file, each paired with its own number, 0.5
  // and 1.0.
  Seed(target, ContainerFile({{0.5, LinearFile(2, true, 8)}, {1.0, LstmFile(2, 9)}}).dump());
  Seed(target, WaveNetWithEveryPart("gated", 10).dump());
  // Near-valid: one weight short, a version from the future, weights as text.
  json shortFile = LinearFile(4, true, 11);
  // Drops the last weight while the config stays the same, so the count no longer fits the model.
  // The list must not be empty: size() - 1 would wrap round and erase would throw.
  shortFile["weights"].erase(shortFile["weights"].size() - 1);
  Seed(target, shortFile.dump());
  json future = LinearFile(2, true, 12);
  future["version"] = "9.0.0";
  Seed(target, future.dump());
  json textWeights = LinearFile(2, true, 13);
  // The list becomes one string. The file still parses as JSON, so the refusal has to come from
  // the check of the type.
  textWeights["weights"] = "0.1,0.2,0.3";
  Seed(target, textWeights.dump());
  // The nested text stands as the value of "config" and the object is closed after it, so
  // everything around the deep part is well formed.
  Seed(target, R"({"version":"0.5.4","architecture":"Linear","config":)" + Nested() +
                   R"(,"weights":[]})");
}

void Settings() {
  const std::string target = "fuzz_settings_json";
  // Holds every key that the settings target reads back (favourites, model size, pedals folder)
  // and a token key beside them. The size 0.5 lies inside the 0 to 1 that the target insists on.
  SeedWithCut(target, json({{"favorites", {"Fuzz", "Drive"}},
                            {"modelSize", 0.5},
                            {"pedalsFolder", "/tmp/Stompforge"},
                            {"tone3000AccessToken", "old"}})
                          .dump(2));
  // A single string where a list of favourites belongs, and "modelFull" in place of "modelSize".
  Seed(target, R"({"modelFull":false,"favorites":"Fuzz"})");
  // The size as text and the folder as a number: whatever the reader makes of them, the size must
  // still come out between 0 and 1.
  Seed(target, R"({"modelSize":"0.5","pedalsFolder":7})");
  Seed(target, R"({"favorites":)" + Nested() + "}");
  // Valid JSON but no object. The target traps unless the store's read gives an object, so this
  // and the empty file below exercise the fallback.
  Seed(target, "[]");
  Seed(target, "");
}

void Profiles() {
  const std::string target = "fuzz_profile_ini";
  // The section and one key come back in another case ("[window]", "X"), next to a quoted value, a
  // hexadecimal number, hex digits for the struct read and a comment line. "0102ABFF" is also
  // longer than the target's 7-byte buffer.
  SeedWithCut(target,
              "[Window]\nx=10\ny = \"20\"\nwidth=0x40\n\n[Audio]\nDevice=hw:0,0\n"
              "Rate=48000\nBlob=0102ABFF\n; comment\n[window]\nX=-0\n");
  // Line shapes at the edge of the format: a key before any section, a section without keys, an
  // empty key, a key without "=", blanks around key and value, and a CRLF line end.
  Seed(target, "no section=1\n[Empty]\n[Keys]\n=value\nkey\n  spaced key  =  ' quoted '  \r\n");
  // The section and key that the target itself writes, present twice. After the write a read must
  // give "value 1", not "old" or "older".
  Seed(target, "[Fuzz]\nWritten=old\n[Fuzz]\nWritten=older\n");
}

void StatesAndPresets() {
  // The shapes 0 to 3 are the four settings of bits 0 and 1, which the state target reads from the
  // first byte. The higher bits stay 0, so reading starts at offset 0 and meets the chunk from its
  // beginning.
  for (int shape = 0; shape < 4; ++shape) {
    stompforge_test::TestPlugin plugin(fuzzsupport::FuzzPluginConfig((shape & 1) != 0));
    // Same order as in the target: parameters, own state, default preset. The plug-in that writes
    // the chunk then has the shape of the one that reads it.
    fuzzsupport::InitFuzzPluginParams(plugin);
    plugin.useOwnState = (shape & 2) != 0;
    plugin.MakeDefaultPreset("Default", 3);
    const std::string head(1, static_cast<char>(shape));

    plugin::IByteChunk state;
    plugin.SerializeState(state);
    // A chunk may hold NUL bytes, so the string is built from pointer and size, never from the
    // pointer alone.
    const std::string stateBytes(reinterpret_cast<const char*>(state.GetData()),
                                 static_cast<size_t>(state.Size()));
    SeedWithCut("fuzz_state_chunk", head + stateBytes);
    plugin::IByteChunk presets;
    plugin.SerializePresets(presets);
    // Goes to the same target as the state, because that target hands each input to both
    // UnserializeState and UnserializePresets.
    Seed("fuzz_state_chunk", head + std::string(reinterpret_cast<const char*>(presets.GetData()),
                                                static_cast<size_t>(presets.Size())));

    // Presets are saved to a path, not to memory, so their bytes pass through one temporary file.
    // It has to be read back before the bank is saved to the same path.
    const fs::path scratch = fs::temp_directory_path() / "stompforge-corpus-preset";
    plugin.SavePresetAsFXP(scratch.c_str());
    SeedWithCut("fuzz_preset_files", head + ReadBytes(scratch));
    plugin.SaveBankAsFXB(scratch.c_str());
    SeedWithCut("fuzz_preset_files", head + ReadBytes(scratch));
    fs::remove(scratch);
  }
}

void PageMessages() {
  const std::string target = "fuzz_page_message";
  // Well-formed messages of each kind, then the awkward ones: data that is only "=", an index of
  // 1e300 that fits no integer, and an object that breaks off after its first field.
  for (const char* message :
       {R"({"msg":"SPVFUI","paramIdx":2,"value":0.25})", R"({"msg":"BPCFUI","paramIdx":1})",
        R"({"msg":"EPCFUI","paramIdx":0})",
        R"({"msg":"SAMFUI","msgTag":1000,"ctrlTag":-1,"data":"YWJj"})",
        R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"YQ=="})",
        R"({"msg":"SAMFUI","msgTag":7,"ctrlTag":2,"data":"="})",
        R"({"msg":"SMMFUI","statusByte":144,"dataByte1":60,"dataByte2":100})",
        R"({"msg":"SKPFUI","keyCode":65,"utf8":"a","S":true,"C":false,"A":false,"isUp":false})",
        R"({"msg":"SPVFUI","paramIdx":1e300,"value":0.25})", R"({"msg":"SPVFUI",)"})
    Seed(target, message);
  Seed(target, R"({"msg":"SPVFUI","paramIdx":1,"value":)" + Nested() + "}");
}

// The engine's state: every version of the current format (naming the fixture pedal "Fuzz
// Box" or none), the legacy table, and chunks cut short; the first byte is the start.
void EngineStates() {
  const std::string target = "fuzz_engine_state";
  // Appends the value's bytes as they lie in memory, so the argument's type fixes the width: 0.5f
  // adds 4 bytes, 0.5 would add 8. That is why the integers below name their type.
  const auto put = [](std::string& bytes, const auto& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  };
  for (uint32_t version = 1; version <= 3; ++version) {
    // The leading byte gives the start offset, here 0; the state proper begins after it.
    std::string bytes(1, '\0');
    put(bytes, uint32_t{0x54563038});
    put(bytes, version);
    put(bytes, int32_t{3});
    put(bytes, 0.5f);
    // Version 1 has no pedal id. Version 2 writes an empty one, which is just the length 0, and
    // version 3 writes "Fuzz Box" as the length 8 and its eight characters.
    if (version >= 2) {
      const std::string id = version == 2 ? "" : "Fuzz Box";
      put(bytes, static_cast<uint32_t>(id.size()));
      bytes += id;
    }
    // Three fields that only version 3 has, between the id and the table of doubles.
    if (version == 3) {
      put(bytes, -6.0f);
      put(bytes, 3.5f);
      put(bytes, uint32_t{1});
    }
    // Eight doubles from 0 to 87.5. The seeds come to 81, 85 and 105 bytes for versions 1 to 3;
    // version 3 is cut at byte 52, inside the second double.
    for (int i = 0; i < 8; ++i) put(bytes, 12.5 * i);
    SeedWithCut(target, bytes);
  }
  // The older layout has no leading number or version, only doubles after the start byte: two
  // single values, then 80 counting from 0 to 79. With the start byte that makes 1 + 82 * 8 = 657
  // bytes.
  std::string legacy(1, '\0');
  put(legacy, 2.0);
  put(legacy, 75.0);
  // Without the cast each entry would be a 4-byte int and the table half as long.
  for (int i = 0; i < 16 * 5; ++i) put(legacy, static_cast<double>(i));
  SeedWithCut(target, legacy);
}

// Page requests, one per part, as the page sends them; a part "#<folder or file>" is what the
// choosers answer next (folders are taken inside the target's own home: "/captures" holds two
// captures, "/Pictures/pedal.png" is a picture, "/Imports/Shared Pedal" a pedal to import).
// Every request the bridge answers is run by some seed (tests/fuzz/FuzzSeedsTest.cpp).
void WebCalls() {
  const std::string target = "fuzz_web_call";
  // A picture as the page sends it, inside the request as a data URL. The chooser seeds name a
  // picture file in the target's home instead.
  const std::string png = "data:image/png;base64," + std::string(fuzzsupport::kPngBase64);
  // `params` an array: a lone object in braces would be the object itself.
  const auto call = [](const std::string& name, const json& params, int resultId = 0) {
    json request = {{"name", name}, {"params", params}};
    // An id of 0 means none: the field is left out, so the request asks for no result. This helper
    // therefore cannot send "resultId": 0.
    if (resultId) request["resultId"] = resultId;
    return request.dump();
  };
  Seed(target, Script({R"({"name":"uiReady"})", R"({"name":"getState","resultId":1})"}));
  // Each input starts from a home with one pedal, so slot 0 and the id "Fuzz Box" both name it.
  // The calls run in this order on one engine.
  Seed(target, Script({R"({"name":"selectPedal","params":[0],"resultId":2})",
                       R"({"name":"setKnobValue","params":[0,1,0.75]})",
                       R"({"name":"toggleFavorite","params":["Fuzz Box"],"resultId":3})",
                       R"({"name":"setModelSize","params":[0.25]})",
                       R"({"name":"setInputGainDb","params":[-3.5],"resultId":4})",
                       R"({"name":"setOutputMuted","params":[true]})"}));
  Seed(target, Script({R"({"name":"setNoticeConsent","params":[true],"resultId":5})",
                       R"({"name":"fetchNotices","resultId":6})",
                       R"({"name":"markNewsItemSeen","params":["n1"]})",
                       R"({"name":"setStartupNotice","params":["n2",true]})",
                       R"({"name":"skipNoticeVersion","params":["9.9.9"]})"}));
  Seed(target, Script({R"({"name":"setAppearance","params":["#ff8800","reset"],"resultId":7})",
                       R"({"name":"setAccentColor","params":["#00ff00"]})",
                       R"({"name":"choosePedalsFolder","resultId":8})",
                       R"({"name":"resetPedalsFolder","resultId":9})",
                       R"({"name":"removeControlAsset","params":["knob","knob.png"]})",
                       R"({"name":"getStandaloneAudioSettings","resultId":10})"}));
  Seed(target, Script({R"({"name":"searchTone3000","params":["fuzz",1,"best"],"resultId":11})",
                       R"({"name":"downloadTone3000","params":["t1"],"resultId":12})",
                       R"({"name":"loginTone3000","resultId":13})",
                       R"({"name":"openNoticeLink","params":["https://example.invalid"]})"}));
  // Numbers outside what an index can hold, a fractional result id, the largest 32-bit id, a name
  // that is no text, and a request that stops before its value.
  Seed(target, Script({R"({"name":"selectPedal","params":[1e300],"resultId":2147483647})",
                       R"({"name":"setKnobValue","params":["Fuzz Box",-1,"x"],"pedalId":7})",
                       R"({"name":42})", R"({"name":"getState","resultId":-1.5})",
                       R"({"name":"setModelSize","params":)"}));
  // The std::string around the second request is needed: adding '\0' to a bare literal would be
  // pointer arithmetic. The NUL becomes part of the request, so "junk" is only seen by a reader
  // that goes by length.
  Seed(target, Script({R"({"name":"getState","resultId":1,"params":)" + Nested() + "}",
                       std::string(R"({"name":"getState","resultId":2})") + '\0' + "junk"}));

  // The rest of the player and settings screens.
  Seed(target,
       Script({call("setOutputGainDb", {-6.5}), call("dismissNewsItem", {"n1"}, 20),
               call("hideDonationDisclaimer", json::array(), 21),
               call("openDonationPage", json::array()), call("openWebsitePage", json::array(), 22),
               call("setStandaloneAudioSettings",
                    json::array({{{"inputDevice", "in"},
                                  {"outputDevice", "out"},
                                  {"sampleRate", 48000},
                                  {"bufferSize", 256},
                                  {"inputChannel", 1},
                                  {"outputChannel", 2}}}),
                    23)}));
  // TONE3000: the services answer at once, offline.
  Seed(target,
       Script({call("listTone3000", {"favorited", 2}, 30), call("tone3000Details", {"tone-1"}, 31),
               call("selectQuickSetupTone3000", json::array(), 32),
               call("selectTone3000", json::array(), 33),
               call("downloadTone3000", {"tone-1", "2", "7", "job-1"}, 34),
               call("cancelTone3000Download", {"job-1"}, 35),
               call("cancelTone3000Authorization", json::array()),
               call("disconnectTone3000", json::array(), 36)}));
  // Pictures chosen for the settings and the controls, a Pedals folder and an import chosen.
  Seed(target, Script({"#/Pictures/pedal.png", call("chooseMainBackground", json::array(), 40),
                       call("chooseControlImage", {"knob"}, 41),
                       call("removeControlAsset", {"knob", "pedal.png"}, 42),
                       call("chooseControlImage", json::array(), 43), "#/Imports/Shared Pedal",
                       call("importPedalFolder", json::array(), 44), "#/Imports",
                       call("choosePedalsFolder", json::array(), 45),
                       call("importPedalFolder", json::array(), 46), "#",
                       call("importPedalFolder", json::array(), 47)}));
  // A new pedal from a chosen capture folder, with a capture renamed before it is made.
  const json visual = {
      {"knobs", {{{"xPercent", 25}, {"yPercent", 50}, {"sizePercent", 10}, {"dawParameter", 1}}}},
      {"texts", {{{"text", "Hi"}, {"colour", "#2F2F34"}, {"bold", true}}}},
      {"thumbnailDataUrl", png},
      {"enclosureImageDataUrl", png}};
  // The folder "/captures" holds "Drive 1.nam" and "Drive 5.nam" in the target's home, and the
  // mapping row's key "Drive" matches their names. The target takes "namFolder" inside that home
  // only when the object comes first in "params".
  const json newPedal = {
      {"name", "New Box"},
      {"manufacturer", "M"},
      {"namFolder", "/captures"},
      {"mappingRows", {{{"key", "Drive"}, {"name", "Drive"}, {"controlType", "knob"}}}},
      {"extraControls", {"bass"}},
      {"visualState", visual},
      {"advancedLayers", {{"images", {{{"imageSource", png}, {"name", "L0"}}}}}}};
  // A "#" part holds until the next one, so it must stand before the calls whose chooser it
  // answers: the folder for the first call, the picture for the two after it. The rename comes
  // before the pedal is made from the same folder.
  Seed(target, Script({"#/captures", call("chooseQuickSetupNamFolder", json::array(), 50),
                       "#/Pictures/pedal.png", call("chooseQuickSetupPicture", json::array(), 51),
                       call("choosePedalEnclosureImage", json::array(), 52),
                       call("prepareQuickSetupMapping", json::array(), 53),
                       call("renameQuickSetupNamFile", {1, "Drive 9"}, 54),
                       call("quickSetupPedal", json::array({newPedal}), 55),
                       call("forgetQuickSetupNamFolder", json::array(), 56)}));
  // The editor of the pedal: its captures renamed and replaced, its look saved, then deleted.
  json edit = newPedal;
  // A copy, so newPedal stays as it was for the near-valid seed further down. It keeps "/captures"
  // as its folder, while slot 0 is the pedal that is there from the start.
  edit["slotIndex"] = 0;
  edit["name"] = "Fuzz Box";
  edit["scanMode"] = "clock";
  edit["remapControls"] = true;
  // One row for the captures the pedal already has ("Gain") and one for those of the new folder
  // ("Drive").
  edit["mappingRows"] = {{{"key", "Gain"}, {"name", "Gain"}, {"controlType", "knob"}},
                         {{"key", "Drive"}, {"value0", "Low"}, {"controlType", "toggle"}}};
  edit["advancedLayout"] = {{"controls", {{{"index", 0}, {"responseCurve", "logarithmic"}}}}};
  // The order matters: the setup is read before and after the update, and the deletion comes last
  // because the calls before it need the pedal in slot 0. "Gain_2" is none of the pedal's own
  // captures (1, 5 and 10), so the new name is free.
  Seed(target,
       Script({call("getPedalSetup", {0}, 60), call("renameQuickSetupNamFile", {0, "Gain_2"}, 61),
               call("savePedalThumbnail", {0, png}, 62),
               call("updatePedalSetup", json::array({edit}), 63), call("getPedalSetup", {0}, 64),
               call("deletePedal", {0}, 65)}));
  // The same requests near-valid: a folder outside the home, wrong types, a pedal by id.
  json outside = newPedal;
  outside["namFolder"] = "/../../../captures/../..";
  // The third request is written out by hand because call() has no way to add "pedalId". In the
  // second, "namFolder" is a number, so the target passes that request on unchanged. Slot 7 and
  // index -1 name nothing that exists.
  Seed(target,
       Script({call("quickSetupPedal", json::array({outside}), 70),
               call("updatePedalSetup", json::array({{{"slotIndex", "0"}, {"namFolder", 7}}}), 71),
               R"({"name":"updatePedalSetup","params":[{"slotIndex":0,"remapControls":true,)"
               R"("namFolder":"/.local/share/Stompforge/Pedals/Fuzz Box/NAM"}],)"
               R"("pedalId":"Fuzz Box","resultId":72})",
               call("savePedalThumbnail", {0, "data:image/png;base64,AAAA"}, 73),
               call("renameQuickSetupNamFile", {-1, "../x"}, 74), call("deletePedal", {7}, 75),
               call("getPedalSetup", {"x"}, 76)}));
}

// The files authoring reads back: "quicksetup.json" of a pedal, then (after a separator
// line) "tone3000.json" of a capture folder.
void AuthoringFiles() {
  const std::string target = "fuzz_authoring_files";
  // The capture folder named here does not exist, as after a move, and the list of images ends in
  // a bare number after its one valid entry.
  const json setup = {
      {"name", "Fuzz Box"},
      {"namFolder", "/moved/away/NAM"},
      {"manufacturer", "M"},
      {"rows", json::array({{{"label", "Gain"}, {"files", {"Drive 5.nam"}}}})},
      {"advancedLayers", {{"images", json::array({{{"imageFile", "custom-picture.png"}}, 7})}}}};
  const json origin = {{"id", "42"}, {"url", "https://x"}, {"title", "T"}, {"gear", "amp"}};
  // The setup is the longer of the two texts, so the cut falls inside it: the twin has neither a
  // separator nor a second file.
  SeedWithCut(target, Script({setup.dump(), origin.dump()}));
  Seed(target, Script({"{}", R"({"id":""})"}));
  Seed(target, Script({"[]", R"({"id":42,"url":["x"]})"}));
  // Types changed one level down: a number as folder, an object where the list of images belongs,
  // and a second file that is the JSON value null.
  Seed(target, Script({R"({"namFolder":7,"advancedLayers":{"images":{}}})", "null"}));
  Seed(target, Script({R"({"extra":)" + Nested() + "}", R"({"id":"42","url":)" + Nested() + "}"}));
}

void Tone3000Replies() {
  const std::string target = "fuzz_tone3000_replies";
  // Three entries: a complete one, one with a numeric id and its count as text, and one with an
  // empty id.
  const json page = {{"data",
                      {{{"id", "t1"},
                        {"title", "Fuzz"},
                        {"downloads_count", 5},
                        {"a2_models_count", 2},
                        {"images", {"https://x/1.png"}},
                        {"user", {{"username", "ann"}}}},
                       {{"id", 77}, {"a1_models_count", "3"}},
                       {{"id", ""}}}},
                     {"page", 1},
                     {"total_pages", 3},
                     {"total", 51}};
  const std::string user = json({{"username", "ann"}, {"avatar_url", "https://x/a.png"}}).dump();
  const std::string token =
      json({{"access_token", "new"}, {"refresh_token", "r2"}, {"expires_in", 3600}}).dump();
  const json tone = {{"id", "tone-1"},
                     {"title", "Fuzz"},
                     {"a2_models_count", 2},
                     {"models_count", "4"},
                     {"user", {{"username", "ann"}}}};
  // The models are spread over two pages, each stating the total of 2, so the details have to ask
  // twice. One id is a number, the other text.
  const json models1 = {{"data", {{{"id", 7}, {"name", "Clean"}, {"architecture_version", "a2"}}}},
                        {"total_pages", 2}};
  const json models2 = {{"data", {{{"id", "8"}, {"name", "Dirty"}}}}, {"total_pages", 2}};
  // The target takes the choice byte modulo 4: 0 is the search, 1 and 2 the two library lists. All
  // three are given a page and then the user.
  for (int op = 0; op < 3; ++op) {
    SeedWithCut(target, std::string(1, static_cast<char>(op)) +
                            Script({Part(0, page.dump()), Part(0, user)}));
    // Bit 4 makes the target store an expired sign-in, so the token reply has to come first.
    // Adding 0x10 leaves the choice modulo 4 as it was: 0x11 is 17, and 17 % 4 is 1.
    Seed(target, std::string(1, static_cast<char>(0x10 | op)) +
                     Script({Part(0, token), Part(0, page.dump()), Part(0, user)}));
  }
  // Choice 3 is the tone's details: the tone itself, then its two model pages in order.
  SeedWithCut(target,
              std::string(1, '\x03') +
                  Script({Part(0, tone.dump()), Part(0, models1.dump()), Part(0, models2.dump())}));
  // 0x13 is the details again (19 % 4 is 3) with bit 4 set, so the first reply answers the token
  // refresh, here with an error body.
  Seed(target, std::string(1, '\x13') +
                   Script({Part(6, R"({"error":"invalid_grant"})"), Part(0, tone.dump())}));
  Seed(target, std::string(1, '\x03') + Script({Part(10, ""), Part(13, ""), Part(0, tone.dump()),
                                                Part(0, R"({"data":[],"total_pages":"x"})")}));
  // std::string(1, '\x00') gives one NUL byte, where the literal "\x00" would give an empty string
  // and the script would lose its choice byte.
  Seed(target, std::string(1, '\x00') + Script({Part(7, ""), Part(0, "[]")}));
  Seed(target, std::string(1, '\x00') + Script({Part(0, R"({"data":)" + Nested() + "}")}));
}

// The download's input: the request byte, the tone's id, then the replies in the order the
// requests go out (the tone, its model pages, each capture).
void Tone3000Downloads() {
  const std::string target = "fuzz_tone3000_download";
  const std::string tone = json({{"id", "tone-1"},
                                 {"title", "Fuzz"},
                                 {"url", "https://www.tone3000.com/tones/fuzz-1"},
                                 {"gear", "pedal"},
                                 {"user", {{"username", "ann"}}}})
                               .dump();
  // The id is taken as JSON so that a seed can give it as a number or as text. The name goes into
  // the URL unescaped, so a name like a path gives a URL like one.
  const auto model = [](const json& id, const std::string& name) {
    return json({{"id", id},
                 {"name", name},
                 {"architecture_version", "2"},
                 {"model_url", "https://www.tone3000.com/models/" + name + ".nam"}});
  };
  const std::string capture =
      R"({"version":"0.5.4","architecture":"Linear","config":{"receptive_field":2,"bias":true},)"
      R"("weights":[0.5,0.25,0.0]})";
  // Two models share the name "Clean", and the target traps when a successful result's modelCount
  // differs from the number of capture files. The third name would lead out of the folder if it
  // were used as a path.
  const std::string page =
      json({{"data", {model(7, "Clean"), model("8", "Clean"), model(9, "../../Dirty")}},
            {"total_pages", 1}})
          .dump();
  // Lays out the input as the download target splits it: the choice byte, the tone's id up to the
  // first separator, then the replies. The separator is written here because the target skips the
  // id's length plus 4 bytes to find the script. Choice 2 asks for architecture "2"; 4 | 1 asks
  // for architecture "1" and model "7".
  const auto download = [&](int choice, const std::string& toneId,
                            const std::vector<std::string>& replies) {
    return std::string(1, static_cast<char>(choice)) + Script({toneId}) + "\n--\n" +
           Script(replies);
  };
  // Architecture "2": three captures, two of one name, one named like a path.
  SeedWithCut(target, download(2, "tone-1",
                               {Part(0, tone), Part(0, page), Part(0, capture), Part(0, capture),
                                Part(0, capture)}));
  // No architecture: "2" lists none, "1" one; after a token refresh.
  Seed(target, download(0x10, "tone-1",
                        {Part(0, json({{"access_token", "new"}, {"expires_in", 3600}}).dump()),
                         Part(0, tone), Part(0, R"({"data":[],"total_pages":1})"),
                         Part(0, json({{"data", {model(7, "Lead")}}}).dump()), Part(0, capture)}));
  // One model asked for, over two pages; a capture refused, then one rate limited.
  Seed(target,
       download(
           4 | 1, "tone/../1",
           {Part(0, tone), Part(0, json({{"data", {model(6, "x")}}, {"total_pages", 2}}).dump()),
            Part(0, json({{"data", {model(7, "")}}, {"total_pages", 2}}).dump()), Part(12, "")}));
  // The second of the three captures gets another kind of reply between two good ones. If the
  // download fails over it, the target demands that the first capture is gone as well.
  Seed(target,
       download(2, "tone-1",
                {Part(0, tone), Part(0, page), Part(0, capture), Part(10, ""), Part(0, capture)}));
  // Refusals: no sign-in accepted, a tone without an id, models without a URL, no tone at all.
  Seed(target, download(2, "tone-1", {Part(7, ""), Part(0, tone)}));
  // With an empty id the separator follows the choice byte directly, so the target's first part is
  // empty and the tone is asked for by no id at all.
  Seed(target, download(2, "", {Part(0, R"({"id":"","title":7})")}));
  // Choice 3 is architecture "3". The list holds a model without "model_url" and a bare number.
  Seed(target,
       download(3, "tone-1", {Part(0, tone), Part(0, R"({"data":[{"id":1,"name":"n"},7]})")}));
  Seed(target, download(0, "tone-1", {Part(0, R"({"id":"tone-1","title":)" + Nested() + "}")}));
}

void NoticeFeeds() {
  const std::string target = "fuzz_notice_feed";
  // The version has blanks and a line break around it, so a reader has to trim it before
  // comparing.
  const json manifest = {{"version", "  1.0.7\n"},
                         {"url", "https://example.com/get"},
                         {"notes", "Faster loading."},
                         {"news",
                          {{{"id", "n1"},
                            {"title", "Title"},
                            {"kicker", "New"},
                            {"body", "Body"},
                            {"url", "https://example.com/n1"},
                            {"label", "Open"}}}}};
  SeedWithCut(target, Part(0, manifest.dump()));
  // Two replies: one of another kind without a body, then the good manifest, for a reader that
  // asks again.
  Seed(target, Script({Part(0x1d, ""), Part(0, manifest.dump())}));
  // A version of four numbers, a plain http address, and text where the list of news belongs.
  Seed(target, Part(0, R"({"version":"1.0.6.1","url":"http://example.com","news":"x"})"));
  Seed(target, Part(14, ""));
  Seed(target, Part(0, R"({"version":"1.0.7","news":)" + Nested() + "}"));
}

void SignInRequests() {
  const std::string target = "fuzz_signin_request";
  Seed(target, "GET /?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1:53170\r\n\r\n");
  // The cancelled form: no code, and a state holding an escaped blank, "s%20t" for "s t".
  Seed(target, "GET /?canceled=true&state=s%20t&tone_id=42 HTTP/1.1\r\n\r\n");
  // "%zz" is no valid escape, "%C3%A9" is one character in two UTF-8 bytes, and "code" comes
  // twice. The request line ends in a lone line feed.
  Seed(target, "GET /?code=%zz&state=%C3%A9&code=second HTTP/1.0\n");
  // The name itself is escaped: "%61" is "a", so "st%61te" spells "state". Then come an empty
  // pair, a pair with neither name nor value, and "code" without "=". No line end follows; the
  // target closes its sending half, so the listener still sees the end.
  Seed(target, "GET /callback?st%61te=1&&=&code HTTP/1.1");
}

}  // namespace

int main(int argc, char** argv) {
  // Without exactly one folder nothing is written, and the exit code 2 lets a calling script
  // notice.
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus <corpus folder>\n");
    return 2;
  }
  gRoot = argv[1];
  // The builders share only the root folder and the counter, so their order does not matter. A new
  // one has to be called here or its seeds are never written.
  PedalConfigs();
  NamModels();
  Settings();
  Profiles();
  StatesAndPresets();
  PageMessages();
  EngineStates();
  WebCalls();
  AuthoringFiles();
  Tone3000Replies();
  Tone3000Downloads();
  NoticeFeeds();
  SignInRequests();
  std::printf("fuzz_make_corpus: %d seeds under %s\n", gWritten, gRoot.c_str());
  return 0;
}
