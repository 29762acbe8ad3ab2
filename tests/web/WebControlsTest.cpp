// The requests of the state, the pedal list and the engine controls, as the page sends them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pedal/PedalRepository.h"
#include "pedal/SettingsStore.h"
#include "tests/support/TestFolder.h"
#include "tests/web/WebHarness.h"

namespace {

using nlohmann::json;
using webtest::PageScript;
using webtest::WebHarness;

// Makes a folder with a config.json whose "name" equals the folder's name. Both strings are pasted
// into the JSON unescaped, so `name` must need no escaping and `knobs` must be a complete JSON
// array.
void WritePedal(const std::filesystem::path& pedals, const std::string& name,
                const std::string& knobs = "[]") {
  testsupport::WriteFile(pedals / name / "config.json",
                         R"({"name":")" + name + R"(","knobs":)" + knobs + "}");
}

TEST(WebControls, selectPedalClampsToThirtySlotsNotToThePedalCount) {
  WebHarness web;
  for (const char* name : {"A", "B", "C"}) WritePedal(web.PedalsFolder(), name);
  Stompforge& engine = web.Start();
  // The bounds are 0 and 29 whatever the folder holds. With three pedals, 45 becomes 29 and -2
  // becomes 0, while 29 itself stays although no pedal stands there.
  const struct {
    int sent;
    int stored;
  } cases[] = {{45, 29}, {-2, 0}, {2, 2}, {29, 29}};
  for (const auto& c : cases) {
    // Read again in each round, so that every selection is shown to ask for exactly one reload,
    // also when the slot holds no pedal.
    const uint64_t reloads = engine.reloadRequests.load();
    const json answer = web.Answer(R"({"name":"selectPedal","resultId":1,"params":[)" +
                                   std::to_string(c.sent) + "]}");
    EXPECT_EQ(answer, json({{"__patch", true},
                            {"currentPedalIndex", c.stored},
                            {"activeNamFileName", "Loading..."}}));
    EXPECT_EQ(engine.activePedalIndex.load(), c.stored);
    EXPECT_EQ(engine.reloadRequests.load(), reloads + 1);
  }
}

TEST(WebControls, setKnobValueClampsAndReachesThePedalsParameterSlot) {
  WebHarness web;
  // Knob 1 of the first pedal drives parameter 3 (config.json counts from 1).
  WritePedal(web.PedalsFolder(), "A", R"([{"dawParameter":3},{"dawParameter":6}])");
  Stompforge& engine = web.Start();
  // `slot` and `knob` are the numbers after truncation and clamping, as the answer repeats them;
  // `parameter` is the index from 0 into the engine's knob values.
  struct Case {
    const char* params;
    int slot;
    int knob;
    int parameter;
    float value;
  };
  // Slot and knob are cut to whole numbers and clamped, the knob to 4 at most: 9 becomes 4, and
  // 2.9 and 1.9 become 2 and 1. A knob that the pedal's config maps uses that number less one, so
  // 3 drives index 2 and 6 drives index 5. Without a pedal or a mapping the knob's own number is
  // the index. The value is held between 0 and 1, even for 1e300.
  const Case cases[] = {
      {"[3,9,1.7]", 3, 4, 4, 1.0f},    // no pedal in slot 3: the knob number itself
      {"[0,0,-0.2]", 0, 0, 2, 0.0f},   // first knob of pedal A
      {"[0,1,0.3]", 0, 1, 5, 0.3f},    // second knob of pedal A
      {"[0,2,0.75]", 0, 2, 2, 0.75f},  // beyond the pedal's knobs: the knob number
      {"[-5,-1,0.5]", 0, 0, 2, 0.5f}, {"[2.9,1.9,1e300]", 2, 1, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const json answer = web.Answer(std::string(R"({"name":"setKnobValue","resultId":1,"params":)") +
                                   c.params + "}");
    // The engine stores a float, so the expected value is that float widened: 0.3 comes back as
    // the double nearest to 0.3f, not as 0.3.
    EXPECT_EQ(answer, json({{"__patch", true},
                            {"__render", false},
                            {"knobSlotIndex", c.slot},
                            {"knobIndex", c.knob},
                            {"knobValue", static_cast<double>(c.value)}}));
    EXPECT_EQ(engine.knobValues[static_cast<size_t>(c.parameter)].load(), c.value);
    // The parameter runs in percent while the stored value is a fraction, so 0.75 has to read as
    // 75 here.
    EXPECT_DOUBLE_EQ(engine.GetParam(c.parameter)->Value(), 100.0 * c.value);
  }
  // The page's own values are not echoed back.
  EXPECT_EQ(engine.dirtyParameterMask.load(), 0u);
}

TEST(WebControls, modelSizeGainsAndMutingAreStoredAndAnswered) {
  WebHarness web;
  Stompforge& engine = web.Start();
  struct SizeCase {
    double percent;
    float stored;
  };
  // The page sends percent and the engine keeps a fraction from 0 to 1: 250 is held at 1, -5 at 0,
  // and 35 is stored as 0.35f.
  for (const SizeCase& c : {SizeCase{250, 1.0f}, SizeCase{-5, 0.0f}, SizeCase{35, 0.35f}}) {
    const uint64_t reloads = engine.reloadRequests.load();
    const json answer = web.Answer(R"({"name":"setModelSize","resultId":1,"params":[)" +
                                   std::to_string(c.percent) + "]}");
    // settingsModelSize is multiplied out in float and only then widened. Doing it in double would
    // give a slightly different number for 0.35f and fail the exact comparison. Without
    // breakpoints the size counts as not available.
    EXPECT_EQ(answer, json({{"__patch", true},
                            {"modelSize", static_cast<double>(c.stored)},
                            {"settingsModelSize", static_cast<double>(c.stored * 100.0f)},
                            {"modelSizeAvailable", false},
                            {"modelSizeBreakpoints", json::array()}}));
    EXPECT_EQ(engine.modelSize.load(), c.stored);
    EXPECT_EQ(engine.reloadRequests.load(), reloads + 1);
  }
  {
    // The block ends the lock before the next request, so the mutex is not held by the test while
    // that request reads the status.
    const std::lock_guard<std::mutex> lock(engine.namEngine.statusMutex);
    engine.namEngine.hasSizeBreakpoints = true;
    engine.namEngine.sizeBreakpoints = {0.25, 0.5};
  }
  const json sized = web.Answer(R"({"name":"setModelSize","resultId":1,"params":[50]})");
  EXPECT_EQ(sized.at("modelSizeAvailable"), true);
  EXPECT_EQ(sized.at("modelSizeBreakpoints"), json({0.25, 0.5}));

  // Gains are held between -24 and 24 dB, so 30 answers 24 and -99 answers -24. `answered` is the
  // stored float widened, which is why 0.3 is expected as 0.3f.
  struct GainCase {
    const char* name;
    double sent;
    double answered;
  };
  const GainCase gains[] = {
      {"setInputGainDb", 30, 24},
      {"setInputGainDb", -6.5, -6.5},
      {"setOutputGainDb", -99, -24},
      {"setOutputGainDb", 0.3, static_cast<double>(0.3f)},
  };
  for (const GainCase& c : gains) {
    SCOPED_TRACE(c.name);
    const std::string key =
        std::string(c.name).substr(3, 1) == "I" ? "inputGainDb" : "outputGainDb";
    const json answer = web.Answer(std::string(R"({"name":")") + c.name +
                                   R"(","resultId":1,"params":[)" + std::to_string(c.sent) + "]}");
    EXPECT_EQ(answer, json({{"__patch", true}, {key, c.answered}}));
  }
  // What remains is the last row sent for each gain, so neither request has written to the other's
  // value.
  EXPECT_EQ(engine.inputGainDb.load(), -6.5f);
  EXPECT_EQ(engine.outputGainDb.load(), 0.3f);

  // The engine is muted after its start, so the request below has something to change.
  EXPECT_TRUE(engine.outputMuted.load());
  EXPECT_EQ(web.Answer(R"({"name":"setOutputMuted","resultId":1,"params":[false]})"),
            json({{"__patch", true}, {"outputMuted", false}}));
  EXPECT_FALSE(engine.outputMuted.load());
}

TEST(WebControls, toggleFavoriteAddsAndRemovesByteForByte) {
  WebHarness web;
  // The names differ only in case and each becomes a folder, so this needs a file system that
  // tells the two apart.
  for (const char* name : {"Fuzz", "fuzz"}) WritePedal(web.PedalsFolder(), name);
  web.Start();
  // Left open inside the parameter list: each call below adds the quoted name and closes the list
  // and the object.
  const std::string favorite = R"({"name":"toggleFavorite","resultId":1,"params":[)";
  EXPECT_EQ(web.Answer(favorite + R"("Fuzz"]})").at("favorites"), json({"Fuzz"}));
  EXPECT_EQ(web.Answer(favorite + R"("fuzz"]})").at("favorites"), json({"Fuzz", "fuzz"}));
  EXPECT_EQ(web.Answer(favorite + R"("Fuzz"]})").at("favorites"), json({"fuzz"}));
  EXPECT_EQ(web.Answer(favorite + R"("fuzz"]})").at("favorites"), json::array());
  // Taking out the last favourite stores an empty list; the key itself stays in the file.
  EXPECT_EQ(SettingsStore::Read(web.SettingsFile()).at("favorites"), json::array());
}

// A favourite names a listed pedal: any other name (once 100 MB, kept by every later start)
// is refused and nothing is stored. A stored name that no pedal has any more still goes.
TEST(WebControls, toggleFavoriteStoresOnlyNamesOfListedPedals) {
  WebHarness web;
  WritePedal(web.PedalsFolder(), "Fuzz");
  // One byte over the limit. The config is written by hand into the folder "Long", since
  // WritePedal would use this name for the folder too.
  const std::string longName(PedalRepository::kMaxFavoriteNameBytes + 1, 'L');
  testsupport::WriteFile(web.PedalsFolder() / "Long/config.json",
                         json({{"name", longName}}).dump());
  web.Start();
  // SaveFavorites does not ask whether a pedal has the name, which is how a favourite without a
  // pedal gets into the file.
  ASSERT_TRUE(PedalRepository::SaveFavorites({"Gone"}));
  const std::string before = testsupport::ReadFile(web.SettingsFile());
  // Built with dump() instead of pasted text, so any name is escaped properly, whatever its
  // length.
  const auto toggle = [&web](const std::string& name) {
    return web.Answer(
        json({{"name", "toggleFavorite"}, {"resultId", 1}, {"params", {name}}}).dump());
  };
  // A different case, a trailing space and 4 MiB of text: a name has to match a listed pedal
  // exactly, and the long one must not be repeated in the answer.
  for (const std::string& name :
       {std::string("FUZZ"), std::string("Fuzz "), std::string(size_t{4} << 20, 'x')}) {
    EXPECT_EQ(toggle(name), json({{"__patch", true},
                                  {"favorites", {"Gone"}},
                                  {"error", "This pedal no longer exists."}}));
    EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), before);
  }
  EXPECT_EQ(toggle("Fuzz").at("favorites"), json({"Gone", "Fuzz"}));
  // "Gone" is on no pedal and can still be removed, so the check for a listed pedal applies only
  // to adding.
  EXPECT_EQ(toggle("Gone").at("favorites"), json({"Fuzz"}));
  EXPECT_EQ(PedalRepository::LoadFavorites(), std::vector<std::string>{"Fuzz"});

  // A listed pedal too is refused past the bounds of the stored list.
  EXPECT_EQ(toggle(longName),
            json({{"__patch", true},
                  {"favorites", {"Fuzz"}},
                  {"error", "This pedal's name is too long to mark it as a favourite."}}));
  std::vector<std::string> full;
  // Fills the list exactly to its limit with "0", "1" and so on. Saving that many must still work,
  // and "Fuzz" is not among them, so toggling it would add one too many.
  for (size_t i = 0; i < PedalRepository::kMaxFavorites; ++i) full.push_back(std::to_string(i));
  ASSERT_TRUE(PedalRepository::SaveFavorites(full));
  // The list is filled from kMaxFavorites but the expected words spell out 1000, so a change of
  // the limit concerns both.
  EXPECT_EQ(toggle("Fuzz"), json({{"__patch", true},
                                  {"favorites", full},
                                  {"error", "No more than 1000 pedals can be favourites."}}));
}

TEST(WebControls, pedalsFolderRequestsReloadTheListAndClampTheActiveIndex) {
  WebHarness web;
  for (const char* name : {"A", "B", "C"}) WritePedal(web.PedalsFolder(), name);
  const std::string other = web.home().MakeFolder("Other");
  WritePedal(other, "Solo");
  Stompforge& engine = web.Start();
  // The last of three pedals, which is past the end of the folder "Other" with its single pedal,
  // so the index has to fall back to 0.
  engine.activePedalIndex.store(2);

  // Cancel: a plain patch, nothing saved.
  EXPECT_EQ(web.Answer(R"({"name":"choosePedalsFolder","resultId":1})"), json({{"__patch", true}}));
  ASSERT_EQ(web.services.chooserStarts.size(), 1u);
  // The chooser opens in the folder in use, and cancelling it must not even create the settings
  // file.
  EXPECT_EQ(web.services.chooserStarts[0], web.PedalsFolder());
  EXPECT_FALSE(std::filesystem::exists(web.SettingsFile()));

  web.services.choices.push_back(other);
  const uint64_t reloads = engine.reloadRequests.load();
  const json state = web.Answer(R"({"name":"choosePedalsFolder","resultId":1})");
  // A changed folder answers with the whole state and not a patch, because the pedal list the page
  // holds is replaced.
  EXPECT_FALSE(state.contains("__patch"));
  EXPECT_EQ(state.at("totalPedalCount"), 1);
  EXPECT_EQ(state.at("currentPedalIndex"), 0);
  EXPECT_EQ(state.at("pedalsFolder"), other);
  EXPECT_EQ(engine.activePedalIndex.load(), 0);
  EXPECT_EQ(engine.reloadRequests.load(), reloads + 1);
  EXPECT_EQ(SettingsStore::Read(web.SettingsFile()).at("pedalsFolder"), other);
  // The runtime configuration must have been rebuilt along with the list. The pointer is read only
  // between the acquire and the release that belongs to it.
  const Stompforge::RuntimeConfig* config = engine.AcquireRuntimeConfig();
  EXPECT_EQ(config->pedalCount, 1);
  engine.ReleaseRuntimeConfig();

  // Below the range this time: the reload also has to raise a negative index to 0.
  engine.activePedalIndex.store(-3);
  const json reset = web.Answer(R"({"name":"resetPedalsFolder","resultId":1})");
  EXPECT_EQ(reset.at("totalPedalCount"), 3);
  EXPECT_EQ(engine.activePedalIndex.load(), 0);
  // A reset removes the key instead of storing the default path.
  EXPECT_FALSE(SettingsStore::Read(web.SettingsFile()).contains("pedalsFolder"));

  // An empty folder keeps index 0.
  web.services.choices.push_back(web.home().MakeFolder("Empty"));
  // With no pedals the last index would be -1, so a plain clamp to the count less one would go
  // wrong here.
  engine.activePedalIndex.store(7);
  EXPECT_EQ(web.Answer(R"({"name":"choosePedalsFolder","resultId":1})").at("totalPedalCount"), 0);
  EXPECT_EQ(engine.activePedalIndex.load(), 0);
}

TEST(WebControls, unsavedSettingsAreReportedAndChangeNothingElse) {
  WebHarness web;
  for (const char* name : {"A", "B"}) WritePedal(web.PedalsFolder(), name);
  const std::string other = web.home().MakeFolder("Other");
  Stompforge& engine = web.Start();
  // A folder where the settings file belongs: every write fails.
  std::filesystem::create_directories(web.SettingsFile());
  // Index 1 is valid among A and B but not in the empty folder chosen below, so it would drop to 0
  // if the change went through.
  engine.activePedalIndex.store(1);

  // The answer gives the favourites as they were before the request, so the page does not show one
  // that was never saved.
  EXPECT_EQ(web.Answer(R"({"name":"toggleFavorite","resultId":1,"params":["A"]})"),
            json({{"__patch", true},
                  {"favorites", json::array()},
                  {"error",
                   "The favourites could not be saved: settings.json cannot be opened (Is a "
                   "directory), so it is not written over."}}));

  web.services.choices.push_back(other);
  const uint64_t reloads = engine.reloadRequests.load();
  const json unsaved = {{"__patch", true},
                        {"error",
                         "The Pedals folder could not be saved: settings.json cannot be opened "
                         "(Is a directory), so it is not written over."}};
  EXPECT_EQ(web.Answer(R"({"name":"choosePedalsFolder","resultId":1})"), unsaved);
  EXPECT_EQ(web.Answer(R"({"name":"resetPedalsFolder","resultId":1})"), unsaved);
  // Neither the failed choice nor the failed reset asks for a reload: saving comes first, and the
  // switch follows only when it succeeds.
  EXPECT_EQ(engine.reloadRequests.load(), reloads);
  EXPECT_EQ(engine.activePedalIndex.load(), 1);
  // The pedal list is read under the repository's lock. Two pedals mean the old folder's list is
  // still in use, since "Other" has none.
  const std::lock_guard<std::mutex> lock(engine.repositoryLock);
  EXPECT_EQ(engine.repository.Pedals().size(), 2u);
}

}  // namespace
