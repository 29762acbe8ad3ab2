// The settings, notice, appearance and link requests, as the page sends them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/PluginAPPHost.h"
#include "engine/Stompforge.h"
#include "pedal/SettingsStore.h"
#include "pedal/StompforgeFileUtils.h"
#include "services/NetworkSettings.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/support/FileOperationFaults.h"
#include "tests/support/PngHeader.h"
#include "tests/web/ScriptedBackground.h"

namespace {

using nlohmann::json;
using webtest::OnOwnThread;
using webtest::PageScript;
using webtest::ScriptedBackground;
using webtest::TakeQueued;
using webtest::WebHarness;
namespace fs = std::filesystem;

// Sends the page's requests as JSON text through a WebHarness and checks both ends of each: the
// answer the page gets, and what is left in settings.json, settings.ini or the Appearance folder.
// Request builds the text, while Store and Stored set and read settings.json directly, without a
// request. The notice tests swap in a ScriptedBackground that holds each callback until the test
// fires it, so those answers arrive through the engine's queue. The failure tests compare the
// files before and after, because a request that fails has to leave them as they were.
constexpr const char* kGeneric = "The requested action could not be completed.";

// The params are pasted in as raw JSON, so a caller passes the text of an array:
// Request("openNoticeLink", "[1]", 5) gives {"name":"openNoticeLink","resultId":5,"params":[1]}.
// An id of 0 is used where nobody waits for the answer.
std::string Request(const std::string& name, const std::string& params = "[]", int resultId = 1) {
  return R"({"name":")" + name + R"(","resultId":)" + std::to_string(resultId) + R"(,"params":)" +
         params + "}";
}

// Reads the file anew on each call, so a test compares what reached the disk and not what the
// engine remembers.
json Stored(WebHarness& web) {
  return SettingsStore::Read(web.SettingsFile());
}

// Replaces the whole document, so no key of an earlier Store survives. A failed ASSERT in here
// leaves this helper and marks the test as failed, but the test itself runs on.
void Store(WebHarness& web, const json& settings) {
  ASSERT_TRUE(SettingsStore::Update(web.SettingsFile(), [&](json& doc) { doc = settings; }));
}

// Every entry of a folder, sorted by name.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a folder that does not exist gives an empty list instead of an
  // exception, so an empty result means either "empty" or "not there".
  for (const auto& entry : fs::directory_iterator(folder, error))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WebSettings, preferencesAreWrittenAndAnsweredFromTheFile) {
  WebHarness web;
  web.Start();
  // The answer is a patch holding just the key that changed, and the boolean sent is kept as a
  // word: false becomes "denied".
  EXPECT_EQ(web.Answer(Request("setNoticeConsent", "[false]")),
            json({{"__patch", true}, {"noticeConsent", "denied"}}));
  EXPECT_EQ(Stored(web).at("noticeConsent"), "denied");

  struct Case {
    const char* params;
    json answer;
  };
  // The cases run in this order on one file and build on each other: the first starts from the
  // "denied" written above, and the news switch turned off by the second is still off in the
  // third.
  const Case startup[] = {
      // Turning updates on grants the consent; turning them off leaves it.
      {R"(["updates",true])",
       {{"showDonationDisclaimer", true},
        {"showUpdateNotices", true},
        {"showNewsNotices", true},
        {"noticeConsent", "granted"}}},
      {R"(["news",false])",
       {{"showDonationDisclaimer", true},
        {"showUpdateNotices", true},
        {"showNewsNotices", false},
        {"noticeConsent", "granted"}}},
      {R"(["donation",false])",
       {{"showDonationDisclaimer", false},
        {"showUpdateNotices", true},
        {"showNewsNotices", false},
        {"noticeConsent", "granted"}}},
  };
  for (const Case& c : startup) {
    json expected = c.answer;
    expected["__patch"] = true;
    EXPECT_EQ(web.Answer(Request("setStartupNotice", c.params)), expected) << c.params;
  }
  // The donation note is stored the other way round from how the page sees it:
  // showDonationDisclaimer false in the answer is hideDonationDisclaimer true in the file.
  EXPECT_EQ(Stored(web), json({{"noticeConsent", "granted"},
                               {"showUpdateNotices", true},
                               {"showNewsNotices", false},
                               {"hideDonationDisclaimer", true}}));
  // A kind outside the three writes nothing.
  const std::string before = testsupport::ReadFile(web.SettingsFile());
  // The kind is compared with its case, so "Updates" is not "updates". The answer is still a
  // patch, with the error as its one other key.
  EXPECT_EQ(web.Answer(Request("setStartupNotice", R"(["Updates",true])")),
            json({{"__patch", true},
                  {"error", "There is no startup notice of this kind: the kinds are donation, "
                            "updates and news."}}));
  EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), before);

  EXPECT_EQ(web.Answer(Request("skipNoticeVersion", R"(["2.0.0"])")),
            json({{"__patch", true}, {"noticeSkippedVersion", "2.0.0"}}));
  EXPECT_EQ(web.Answer(Request("hideDonationDisclaimer")),
            json({{"__patch", true}, {"showDonationDisclaimer", false}}));
  EXPECT_EQ(Stored(web).at("noticeSkippedVersion"), "2.0.0");
  const std::string skipped = testsupport::ReadFile(web.SettingsFile());
  // A version of 65 characters is refused with the sentence for a failed save, and the version
  // skipped before stays in the file.
  EXPECT_EQ(web.Answer(Request("skipNoticeVersion", json::array({std::string(65, '9')}).dump())),
            json({{"__patch", true}, {"error", "The update preference could not be saved."}}));
  EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), skipped);

  // A wrong JSON type gets the generic error and writes nothing.
  const std::string kept = testsupport::ReadFile(web.SettingsFile());
  // Neither a string nor a number is taken for a boolean. The generic error comes without
  // "__patch", unlike a refusal that a request words itself.
  for (const char* text : {R"(["yes"])", "[1]"})
    EXPECT_EQ(web.Answer(Request("setNoticeConsent", text)), json({{"error", kGeneric}}));
  EXPECT_EQ(web.Answer(Request("setStartupNotice", R"(["news","true"])")),
            json({{"error", kGeneric}}));
  EXPECT_EQ(web.Answer(Request("setAccentColor", "[null]")), json({{"error", kGeneric}}));
  // One comparison covers all four wrongly typed requests above, as none of them may have touched
  // the file.
  EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), kept);
}

TEST(WebSettings, accentColoursAreNormalised) {
  WebHarness web;
  web.Start();
  // A colour is "#" and exactly six hex digits, and is upper-cased. Other input, such as five
  // digits, a "g" or a trailing space, is no error but becomes "neutral"; so does "Neutral",
  // whatever its case.
  const std::pair<const char*, const char*> cases[] = {
      {"#a1b2c3", "#A1B2C3"}, {"#12345", "neutral"},  {"red", "neutral"},
      {"Neutral", "neutral"}, {"#12345g", "neutral"}, {"#a1b2c3 ", "neutral"},
  };
  for (const auto& [sent, stored] : cases) {
    EXPECT_EQ(web.Answer(Request("setAccentColor", json::array({sent}).dump())),
              json({{"__patch", true}, {"accentColor", stored}}))
        << sent;
    EXPECT_EQ(Stored(web).at("accentColor"), stored);
  }
}

TEST(WebSettings, newsIdsAreRememberedUpToAHundred) {
  WebHarness web;
  web.Start();
  // A stored value that is no array counts as empty.
  Store(web, {{"dismissedNewsIds", "n0"}});
  // An empty id and one of 65 characters both get this answer. The 64 characters accepted further
  // down are the limit.
  const json tooLong = {{"__patch", true}, {"error", "The notice could not be remembered."}};
  EXPECT_EQ(web.Answer(Request("markNewsItemSeen", R"([""])")), tooLong);
  EXPECT_EQ(web.Answer(Request("dismissNewsItem", json::array({std::string(65, 'x')}).dump())),
            tooLong);
  // A refused id does not even repair the wrongly typed value; the first accepted one replaces it
  // with an array.
  EXPECT_EQ(Stored(web).at("dismissedNewsIds"), "n0");

  EXPECT_EQ(web.Answer(Request("markNewsItemSeen", json::array({std::string(64, 'x')}).dump())),
            json({{"__patch", true}, {"dismissedNewsIds", {std::string(64, 'x')}}}));
  // The expected list grows beside the stored one: the id of 64 characters and n1 to n99 make
  // exactly 100, the most that is kept.
  json ids = {std::string(64, 'x')};
  for (int i = 1; i < 100; i++) {
    const std::string id = "n" + std::to_string(i);
    // Odd numbers are marked as seen and even ones dismissed, which shows that both requests fill
    // the same list in the order they arrive.
    web.Send(Request(i % 2 ? "markNewsItemSeen" : "dismissNewsItem", json::array({id}).dump()));
    ids.push_back(id);
  }
  // The loop sent its requests without reading the answers; they are taken and dropped here,
  // before the next answer is looked at.
  web.Take();
  // Already there: not added twice.
  EXPECT_EQ(web.Answer(Request("dismissNewsItem", R"(["n5"])")).at("dismissedNewsIds"), ids);
  // The 101st distinct id pushes out the oldest.
  ids.erase(ids.begin());
  // The long id came first and goes first, which leaves n1 to n100.
  ids.push_back("n100");
  EXPECT_EQ(web.Answer(Request("markNewsItemSeen", R"(["n100"])")),
            json({{"__patch", true}, {"dismissedNewsIds", ids}}));
  EXPECT_EQ(Stored(web).at("dismissedNewsIds"), ids);
}

TEST(WebSettings, failedWritesAnswerTheirSentenceAndChangeNothing) {
  WebHarness web;
  web.Start();
  // A folder where settings.json belongs makes opening the file fail whatever the user's rights
  // are, and its contents can be checked afterwards.
  fs::create_directories(web.SettingsFile());
  struct Case {
    const char* name;
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {"setNoticeConsent", "[true]", "The update preference could not be saved."},
      {"setStartupNotice", R"(["news",true])", "The preference could not be saved."},
      {"markNewsItemSeen", R"(["n1"])", "The notice could not be remembered."},
      {"dismissNewsItem", R"(["n1"])", "The notice could not be remembered."},
      {"skipNoticeVersion", R"(["2.0"])", "The update preference could not be saved."},
      {"hideDonationDisclaimer", "[]", "The donation-note preference could not be saved."},
      {"setAccentColor", R"(["#000000"])", "The accent color could not be saved."},
      {"setAppearance", R"(["#000000","keep"])", "The appearance settings could not be saved."},
  };
  // Each with its cause.
  const std::string cause = ": settings.json cannot be opened (Is a directory), so it is not written over.";
  for (const Case& c : cases) {
    std::string error = c.error;
    // The full stop goes, so that the cause can follow the colon: "The accent color could not be
    // saved" and then ": settings.json cannot be opened ...".
    error.pop_back();
    EXPECT_EQ(web.Answer(Request(c.name, c.params)),
              json({{"__patch", true}, {"error", error + cause}}))
        << c.name;
  }
  EXPECT_TRUE(fs::is_directory(web.SettingsFile()));
  // The folder was neither replaced nor used for a temporary file.
  EXPECT_TRUE(Entries(web.SettingsFile()).empty());
}

// Notes the address through the base class and then reports failure, so a test can tell a link
// that was passed on and refused from one that was never passed on.
class RefusingServices : public ScriptedBackground {
 public:
  bool OpenExternalUrl(const std::string& url) override {
    ScriptedBackground::OpenExternalUrl(url);
    return false;
  }
};

TEST(WebSettings, linksOpenHttpsPagesOnly) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // The two addresses are pinned here because the list of opened pages below is compared with the
  // same literals.
  const NetworkSettings network = CurrentNetworkSettings();
  EXPECT_EQ(network.donationPageUrl, "https://stompforge.app/donate");
  EXPECT_EQ(network.websiteUrl, "https://stompforge.app/");
  // An opened link changes no state, so its patch is empty but for the marker.
  const json plain = {{"__patch", true}};
  EXPECT_EQ(web.Answer(Request("openNoticeLink", R"(["https://stompforge.app/download"])")), plain);
  EXPECT_EQ(web.Answer(Request("openDonationPage")), plain);
  EXPECT_EQ(web.Answer(Request("openWebsitePage")), plain);
  const json notHttps = {{"__patch", true}, {"error", "The download page could not be opened."}};
  for (const char* url : {"http://stompforge.app/", "HTTPS://stompforge.app/", "file:///etc/passwd",
                          " https://stompforge.app/", ""})
    EXPECT_EQ(web.Answer(Request("openNoticeLink", json::array({url}).dump())), notHttps) << url;
  // Just the three good addresses are listed, so the refused ones were turned away before they
  // reached the services.
  EXPECT_EQ(web.services.openedUrls,
            std::vector<std::string>({"https://stompforge.app/download",
                                      "https://stompforge.app/donate", "https://stompforge.app/"}));

  RefusingServices refusing;
  engine.webServices = &refusing;
  EXPECT_EQ(web.Answer(Request("openNoticeLink", R"(["https://stompforge.app/download"])")),
            notHttps);
  EXPECT_EQ(web.Answer(Request("openDonationPage")),
            json({{"__patch", true}, {"error", "The donation page could not be opened."}}));
  EXPECT_EQ(web.Answer(Request("openWebsitePage")),
            json({{"__patch", true}, {"error", "The Stompforge website could not be opened."}}));
  // All three requests did reach the services this time. A notice link refused there reads the
  // same as one that is not https, while the other two pages have sentences of their own.
  EXPECT_EQ(refusing.openedUrls.size(), 3u);
}

TEST(WebNotices, aBlockedFetchIsReportedEitherWayAndStartsNothing) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  const json noConsent = {{"__patch", true},
                          {"error", "Allow checking the maker's site for updates and news first."}};
  const json switchedOff = {{"__patch", true},
                            {"error", "Update and news notices are switched off."}};
  // Without consent the answer names it, even with both kinds of notice wanted.
  const std::pair<json, json> settings[] = {
      {json::object(), noConsent},
      {{{"noticeConsent", "denied"}, {"showUpdateNotices", true}, {"showNewsNotices", true}},
       noConsent},
      {{{"noticeConsent", "granted"}, {"showUpdateNotices", false}, {"showNewsNotices", false}},
       switchedOff},
  };
  // Nothing stored at all counts as no consent, just as "denied" does. Consent is looked at before
  // the two switches.
  for (const auto& [stored, blocked] : settings) {
    Store(web, stored);
    EXPECT_EQ(web.Answer(Request("fetchNotices", "[]", 5)), blocked) << stored;
    // With id 0 there is no request to answer, so the same error object reaches the page as a
    // state push instead of being lost.
    const PageScript pushed = web.Call(Request("fetchNotices", "[]", 0));
    EXPECT_EQ(pushed.kind, PageScript::kState);
    EXPECT_EQ(pushed.value, blocked);
  }
  // Allowed, but nobody waits: nothing starts.
  Store(web, {{"noticeConsent", "granted"}, {"showNewsNotices", false}});
  // The update switch is not stored here and counts as on; otherwise the answer would say that
  // notices are switched off.
  EXPECT_EQ(web.Call(Request("fetchNotices", "[]", 0)).value, json({{"__patch", true}}));
  // The list covers the whole test: neither the blocked requests nor the allowed one with id 0
  // started a check.
  EXPECT_TRUE(services.calls.empty());
}

TEST(WebNotices, oneFetchAnswersEveryRequestWaitingForIt) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  Store(web, {{"noticeConsent", "granted"}});

  web.Send(Request("fetchNotices", "[]", 3));
  web.Send(Request("fetchNotices", "[]", 4));
  // Nothing goes to the page while the fetch is running, neither an answer nor an error.
  EXPECT_TRUE(web.TakeRaw().empty());
  // Two requests, one check: the second joined the fetch that the first had started.
  ASSERT_EQ(services.calls, json::array({{{"op", "check"}, {"version", "1.0.6"}}}));
  const json payload = {{"updateAvailable", false}, {"news", json::array()}};
  // The callback runs on another thread, as the end of a background fetch would, so the answers
  // have to go through the engine's queue.
  OnOwnThread([&] { services.noticeCallbacks[0](payload); });
  std::vector<Stompforge::PendingWebResult> queued = TakeQueued(engine);
  ASSERT_EQ(queued.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    // Index 0 is request 3 and index 1 is request 4: the waiting requests are answered in the
    // order they came, each with the full payload.
    EXPECT_EQ(queued[i].resultId, static_cast<int>(i) + 3);
    EXPECT_EQ(queued[i].result, payload);
    EXPECT_FALSE(queued[i].mergeState);
  }

  // Answered: the next request starts a fetch of its own.
  web.Send(Request("fetchNotices", "[]", 5));
  ASSERT_EQ(services.calls.size(), 2u);
  // Index 1 is the callback of the second fetch. An error from it is handed on to the page word
  // for word.
  OnOwnThread([&] {
    services.noticeCallbacks[1]({{"error", "The update server did not respond."}});
  });
  queued = TakeQueued(engine);
  // One entry, for request 5: requests 3 and 4 were dropped from the waiting list once answered.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].resultId, 5);
  EXPECT_EQ(queued[0].result, json({{"error", "The update server did not respond."}}));
}

TEST(WebNotices, aFetchThatCannotStartIsAnsweredAndForgotten) {
  WebHarness web;
  Stompforge& engine = web.Start();
  ScriptedBackground services;
  engine.webServices = &services;
  Store(web, {{"noticeConsent", "granted"}});
  services.checkThrows = true;
  // The failed start is logged to stderr under the request's name, so the output is captured
  // around this one request.
  testing::internal::CaptureStderr();
  EXPECT_EQ(web.Answer(Request("fetchNotices", "[]", 8)), json({{"error", kGeneric}}));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Stompforge WebView request 'fetchNotices' failed"), std::string::npos) << log;
  // The generic error was the whole answer. An entry here would answer request 8 a second time.
  EXPECT_TRUE(TakeQueued(engine).empty());

  // Nothing is left waiting: the next request tries again and is answered by it.
  services.checkThrows = false;
  web.Send(Request("fetchNotices", "[]", 9));
  ASSERT_EQ(services.noticeCallbacks.size(), 1u);
  OnOwnThread([&] { services.noticeCallbacks[0]({{"news", json::array()}}); });
  const std::vector<Stompforge::PendingWebResult> queued = TakeQueued(engine);
  // Had request 8 stayed in the waiting list, this fetch would have answered it too and there
  // would be two entries.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].resultId, 9);
}

// ---- Appearance ----

// Pictures of a usable size, as their headers say.
const std::string kNewPng = testsupport::PngHeader(640, 480) + "new png";
// The length is given because the bytes contain a zero, at which a plain C string would end.
const std::string kNewJpeg =
    std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x01\xE0\x02\x80", 11) + "new jpeg";

// Starts the engine for each test and puts two pictures in the user's home, outside the program's
// folder. Their endings, "PNG" in capitals and "jpeg" in full, show what becomes of an extension
// when a picture is copied in. The Appearance folder lies beside settings.json and is not made
// here.
class WebAppearance : public ::testing::Test {
 protected:
  void SetUp() override {
    web.Start();
    program = web.SettingsFile().parent_path();
    appearance = program / "Appearance";
    png = web.home().Write("Pictures/Sunset.PNG", kNewPng);
    jpg = web.home().Write("Pictures/Night.jpeg", kNewJpeg);
  }
  // The params are the accent colour, the mode and, for "replace", the path of the picture, as in
  // ["#abcdef", "replace", "/home/x/Night.jpeg"].
  json SetAppearance(const json& params) {
    return web.Answer(Request("setAppearance", params.dump()));
  }
  // A current background in the Appearance folder, named in the settings.
  void CurrentBackground() {
    // The bytes "old" are no picture, but they are easy to tell from a new copy. The name shown to
    // the user, "Old.png", is stored apart from the name on disk.
    testsupport::WriteFile(appearance / "main-background.png", "old");
    Store(web, {{"mainBackgroundFile", "Appearance/main-background.png"},
                {"mainBackgroundName", "Old.png"},
                {"accentColor", "#111111"}});
  }

  WebHarness web;
  fs::path program;
  fs::path appearance;
  std::string png;
  std::string jpg;
};

TEST_F(WebAppearance, replacingCopiesTheImageInAndTheOldOneGoes) {
  CurrentBackground();
  json state = SetAppearance({"#abcdef", "replace", jpg});
  // A change that succeeds answers with the whole state; a refused one answers with a patch that
  // holds the error.
  EXPECT_FALSE(state.contains("__patch"));
  EXPECT_EQ(state.at("accentColor"), "#ABCDEF");
  EXPECT_EQ(state.at("mainBackgroundName"), "Night.jpeg");
  // The copy is named "main-background" plus the picture's own extension. Going from .png to .jpeg
  // therefore makes a second file, and the old one has to be deleted.
  EXPECT_EQ(state.at("mainBackgroundUrl"),
            StompforgeFileUtils::FileWebUrl(appearance / "main-background.jpeg"));
  EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.jpeg"}));
  EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.jpeg"), kNewJpeg);
  EXPECT_EQ(Stored(web), json({{"mainBackgroundFile", "Appearance/main-background.jpeg"},
                               {"mainBackgroundName", "Night.jpeg"},
                               {"accentColor", "#ABCDEF"}}));

  // The extension is lower-cased; the same place is replaced in one rename.
  state = SetAppearance({"neutral", "replace", png});
  // The second time the target already exists under the same name, so deleting "the old one" after
  // the copy would delete the new picture.
  state = SetAppearance({"neutral", "replace", png});
  EXPECT_EQ(state.at("mainBackgroundName"), "Sunset.PNG");
  EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.png"}));
  EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.png"), kNewPng);

  // The current background chosen again stays where it is.
  state = SetAppearance({"neutral", "replace", (appearance / "main-background.png").string()});
  // Source and target are the same file here, and its bytes have to survive. The shown name
  // follows the chosen path, so "Sunset.PNG" gives way to the name on disk.
  EXPECT_EQ(state.at("mainBackgroundName"), "main-background.png");
  EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.png"}));
  EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.png"), kNewPng);
}

TEST_F(WebAppearance, resetAndOtherModesTouchOnlyWhatTheySay) {
  CurrentBackground();
  json state = SetAppearance({"#222222", "keep"});
  EXPECT_EQ(state.at("mainBackgroundName"), "Old.png");
  EXPECT_EQ(Stored(web).at("accentColor"), "#222222");
  EXPECT_TRUE(fs::exists(appearance / "main-background.png"));
  // A third parameter is read for "replace" only.
  state = SetAppearance({"#333333", "keep", 5});
  // The 5 is no path and would be refused if it were read; "keep" saves the colour all the same.
  EXPECT_EQ(state.at("accentColor"), "#333333");

  state = SetAppearance({"bad", "reset"});
  EXPECT_EQ(state.at("mainBackgroundName"), "Default Background");
  EXPECT_EQ(state.at("mainBackgroundUrl"), "");
  // A reset removes both background keys instead of storing the default's name. The colour "bad"
  // is saved as "neutral" in the same request.
  EXPECT_EQ(Stored(web), json({{"accentColor", "neutral"}}));
  EXPECT_TRUE(Entries(appearance).empty());

  // A background outside the Appearance folder is never deleted.
  const std::string elsewhere = web.home().Write("Mine/bg.png", "mine");
  Store(web, {{"mainBackgroundFile", elsewhere}});
  SetAppearance({"neutral", "reset"});
  EXPECT_TRUE(fs::exists(elsewhere));
}

TEST_F(WebAppearance, aBackgroundThatIsNoImageWritesNothing) {
  CurrentBackground();
  const std::string gif = web.home().Write("Pictures/a.gif", "gif");
  const std::string before = testsupport::ReadFile(web.SettingsFile());
  const json missing = {{"__patch", true},
                        {"error", "The selected background image is no longer available."}};
  // Four ways to have no usable file: an extension that is not accepted, a path that does not
  // exist, a folder named like a picture, and no path at all. They share one answer.
  for (const json& params :
       {json{"#000000", "replace", gif}, json{"#000000", "replace", png + ".gone"},
        json{"#000000", "replace", web.home().MakeFolder("Folder.png")},
        json{"#000000", "replace"}})
    EXPECT_EQ(SetAppearance(params), missing) << params;
  // The black accent colour sent along was not saved either: a refused background refuses the
  // whole request.
  EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), before);
  EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.png"}));
}

// A background is stored only when it is a picture the page can use: the same check as every
// picture the program stores, and nothing is copied or named otherwise.
TEST_F(WebAppearance, aBackgroundTooLargeOrOfAnotherKindIsRefusedAndWritesNothing) {
  CurrentBackground();
  const std::string before = testsupport::ReadFile(web.SettingsFile());
  // Each row breaks one check. Huge.png is a tiny file whose header claims 30000 by 30000, or 900
  // megapixels, so the header is what counts. Long.png claims 4 by 4 but has its header on top of
  // 16 MiB (16777216 bytes). Gif.png has an accepted extension but not the contents to match.
  const struct {
    std::string file;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"Huge.png", testsupport::PngHeader(30000, 30000) + "109 KB",
       "The selected background image is larger than 16 MiB, 32 megapixels or 16384 pixels a "
       "side."},
      {"Long.png", testsupport::PngHeader(4, 4) + std::string((size_t{16} << 20), 'x'),
       "The selected background image is larger than 16 MiB, 32 megapixels or 16384 pixels a "
       "side."},
      {"Gif.png", "GIF89a\x05\x00\x05\x00",
       "The selected background image is not a PNG or JPEG picture."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = web.home().Write("Pictures/" + c.file, c.bytes);
    EXPECT_EQ(SetAppearance({"#000000", "replace", path}),
              json({{"__patch", true}, {"error", c.error}}));
    EXPECT_EQ(testsupport::ReadFile(web.SettingsFile()), before);
    EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.png"}));
    EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.png"), "old");
  }
}

TEST_F(WebAppearance, aFailedCopyOrWriteKeepsTheOldBackgroundShownAndNamed) {
  constexpr const char* kUnsaved =
      "The appearance settings could not be saved: settings.json cannot be opened (Is a "
      "directory), so it is not written over.";
  struct Case {
    json params;
    const char* error;
  };
  // The .png would land on the old background's own name and the .jpeg beside it, so undoing the
  // copy takes a different path in each. "reset" may not delete the file before its settings are
  // saved, and "keep" has no file to undo.
  const Case failedWrites[] = {
      {{"#000000", "replace", png}, kUnsaved},
      {{"#000000", "replace", jpg}, kUnsaved},
      {{"#000000", "reset"}, kUnsaved},
      {{"#000000", "keep"}, kUnsaved},
  };
  for (const Case& c : failedWrites) {
    SCOPED_TRACE(c.params.dump());
    CurrentBackground();
    const std::string before = testsupport::ReadFile(web.SettingsFile());
    // The settings file is set aside and a folder takes its place while the request runs.
    const fs::path settingsFile = web.SettingsFile();
    fs::rename(settingsFile, program / "kept.json");
    fs::create_directories(settingsFile);
    EXPECT_EQ(SetAppearance(c.params), json({{"__patch", true}, {"error", c.error}}));
    // This removes an empty folder only. Anything the request had left inside would make it throw
    // and fail the test.
    fs::remove(settingsFile);
    fs::rename(program / "kept.json", settingsFile);
    EXPECT_EQ(testsupport::ReadFile(settingsFile), before);
    EXPECT_EQ(Entries(appearance), std::vector<std::string>({"main-background.png"}))
        << "no temporary file is left and the old background stays";
    EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.png"), "old");
  }

  // The copy fails: "Appearance" is a file. The old background lives elsewhere.
  fs::remove_all(appearance);
  // A plain file now stands where the folder should be, so the copy fails before the settings are
  // touched. The background in use is kept outside, where its fate can be checked.
  testsupport::WriteFile(appearance, "not a folder");
  const std::string elsewhere = web.home().Write("Mine/bg.png", "mine");
  Store(web, {{"mainBackgroundFile", elsewhere}, {"mainBackgroundName", "Mine"}});
  EXPECT_EQ(SetAppearance({"#000000", "replace", png}),
            json({{"__patch", true},
                  {"error", "The background image could not be copied: its folder " +
                                appearance.string() + " cannot be made (Not a directory)."}}));
  // No accentColor has appeared: the colour is not saved when the picture cannot be copied.
  EXPECT_EQ(Stored(web), json({{"mainBackgroundFile", elsewhere}, {"mainBackgroundName", "Mine"}}));
  EXPECT_EQ(testsupport::ReadFile(elsewhere), "mine");

  // The copy cannot take the background's place: a folder of the user's holds its name.
  fs::remove(appearance);
  testsupport::WriteFile(appearance / "main-background.png/keep.txt", "the user's");
  // The folder Appearance can be used again, so this copy gets as far as its last step and fails
  // when it is put in place. The user's folder is not cleared away for it.
  EXPECT_EQ(SetAppearance({"#000000", "replace", png}),
            json({{"__patch", true},
                  {"error", "The background image could not be copied: it could not be put in "
                            "place as " +
                                (appearance / "main-background.png").string() +
                                " (Is a directory)."}}));
  EXPECT_EQ(Stored(web), json({{"mainBackgroundFile", elsewhere}, {"mainBackgroundName", "Mine"}}));
  EXPECT_EQ(testsupport::ReadFile(appearance / "main-background.png/keep.txt"), "the user's");
  // The page asks for the state anew and still gets the old background, so the engine's view
  // agrees with the file.
  const json state = web.Answer(Request("getState"));
  EXPECT_EQ(state.at("mainBackgroundUrl"), StompforgeFileUtils::FileWebUrl(elsewhere));
}

TEST_F(WebAppearance, choosingABackgroundOnlyShowsTheCandidate) {
  // No choice has been scripted yet, which stands for a dialog the user cancelled: the patch is
  // empty and no error is shown.
  EXPECT_EQ(web.Answer(Request("chooseMainBackground")), json({{"__patch", true}}));
  web.services.choices.push_back(png);
  // The page gets the picture's own address for a preview, and its path to send back later with
  // "replace".
  EXPECT_EQ(web.Answer(Request("chooseMainBackground")),
            json({{"__patch", true},
                  {"mainBackgroundCandidatePath", png},
                  {"mainBackgroundUrl", StompforgeFileUtils::FileWebUrl(png)},
                  {"mainBackgroundName", "Sunset.PNG"}}));
  EXPECT_EQ(web.services.chooserStarts, std::vector<fs::path>({fs::path(), fs::path()}));
  // Nothing was saved: settings.json has not even been created.
  EXPECT_FALSE(fs::exists(web.SettingsFile()));
}

// The program's own audio host on a fake device, as the page's engine reaches it; it writes
// settings.ini.
class AttachedHost {
 public:
  // Creates the program's one host with a single fake device of two inputs and two outputs, starts
  // audio on it and lends the engine a plain pointer. The host itself belongs to sInstance.
  explicit AttachedHost(Stompforge& engine) : engine_(engine) {
    plugin::HostAdapters adapters;
    adapters.makeAudio = [](plugin::AudioApi, plugin::AudioErrorCallback onError) {
      return std::unique_ptr<plugin::AudioAdapter>(std::make_unique<plugin::test::FakeAudioAdapter>(
          std::vector<plugin::test::FakeDevice>{{"Fake Duplex", 2, 2}}, std::move(onError)));
    };
    plugin::PluginAPPHost* host = plugin::PluginAPPHost::Create(std::move(adapters));
    EXPECT_NE(host, nullptr);
    // The checks stop at the first failure, so a host that was not created fails the test here
    // instead of being called through null.
    EXPECT_TRUE(host && host->Init() && host->TryToChangeAudio());
    engine_.appHost = host;
  }
  ~AttachedHost() {
    // The engine lets go of the pointer before the host is destroyed, so it is at no time left
    // pointing at a dead one.
    engine_.appHost = nullptr;
    plugin::PluginAPPHost::sInstance.reset();
  }
  // A copy would clear the engine's pointer and destroy the shared host a second time.
  AttachedHost(const AttachedHost&) = delete;
  AttachedHost& operator=(const AttachedHost&) = delete;

 private:
  Stompforge& engine_;
};

// How a write of a settings file is made to fail (the tests run as root, whom file modes do
// not stop). Each leaves the file's bytes (or folder) as they were.
struct Failure {
  const char* name;
  // Runs after the settings have been stored and before the request, on the file that the request
  // is going to write.
  std::function<void(const fs::path& file)> make;
  // The clause the answer's sentence ends with, for settings.json and for settings.ini.
  std::string jsonCause;
  std::string iniCause;
  // Set when nothing on disk is spoiled and the failure comes from a fault armed around the
  // request; make is then empty.
  bool isInjected = false;
};

// Every request that writes a settings file, and the sentence its failure begins with.
struct Write {
  const char* request;
  const char* params;
  // Has no full stop, because a colon and the cause follow it.
  const char* sentence;
  // Chooses settings.ini over settings.json, and with it the need for an attached host.
  bool writesIni = false;
  const char* ending = "";  // after the cause's sentence
};

// A folder has no text to read, so for a folder the comparison says no more than that it is still
// one.
std::string FileText(const fs::path& file) {
  return fs::is_directory(file) ? std::string("(a folder)") : testsupport::ReadFile(file);
}

TEST(WebSettings, aWriteThatFailsIsAnsweredWithItsCauseAndLosesNothing) {
  // Each of these 12 requests meets each of the 3 failures below, which makes 36 runs. The first
  // 11 write settings.json and the last one settings.ini.
  const std::vector<Write> writes = {
      {"setAccentColor", R"(["#112233"])", "The accent color could not be saved"},
      {"setAppearance", R"(["#112233","keep"])", "The appearance settings could not be saved"},
      {"setModelSize", "[50]", "The model size could not be saved"},
      {"toggleFavorite", R"(["Amp"])", "The favourites could not be saved"},
      {"setNoticeConsent", "[true]", "The update preference could not be saved"},
      {"setStartupNotice", R"(["updates",false])", "The preference could not be saved"},
      {"dismissNewsItem", R"(["n1"])", "The notice could not be remembered"},
      {"skipNoticeVersion", R"(["2.0"])", "The update preference could not be saved"},
      {"hideDonationDisclaimer", "[]", "The donation-note preference could not be saved"},
      {"resetPedalsFolder", "[]", "The Pedals folder could not be saved"},
      {"choosePedalsFolder", "[]", "The Pedals folder could not be saved"},
      {"setStandaloneAudioSettings", R"([{"bufferSize":1024}])",
       "The audio settings could not be saved", true, " The previous settings were restored."},
  };
  const std::vector<Failure> failures = {
      {"unparsable, and every name to keep it aside taken",
       [](const fs::path& file) {
         if (file.extension() == ".ini") {
           // Text that is no settings is never written over.
           testsupport::WriteFile(file, std::string(300 * 1024, 'x') + "\n[audio]\nbuffer=64\n");
           return;
         }
         // The text breaks off after a key, so it cannot be parsed. Such a file is first kept
         // aside under a numbered name, and with all 999 names taken the write has to give up
         // rather than lose it.
         testsupport::WriteFile(file, R"({"favorites": ["Amp"], "modelSize")");
         for (int n = 1; n <= 999; ++n)
           testsupport::WriteFile(file.string() + ".unreadable-" + std::to_string(n), "taken");
       },
       "settings.json cannot be read, and it cannot be kept aside before it is replaced: every "
       "name from settings.json.unreadable-1 to -999 is taken.",
       "settings.ini holds no settings the program can read, so it is not written over."},
      {"a folder in its place",
       [](const fs::path& file) {
         fs::remove(file);
         // The file inside keeps the folder from being removed as an empty one.
         testsupport::WriteFile(file / "mine.txt", "the user's");
       },
       "settings.json cannot be opened (Is a directory), so it is not written over.",
       "settings.ini could not be written (Is a directory)."},
      {"its replacement fails (input/output error)", [](const fs::path&) {},
       "settings.json could not be written (Input/output error).",
       "settings.ini could not be written (Input/output error).", true},
  };
  for (const Failure& failure : failures) {
    for (const Write& write : writes) {
      SCOPED_TRACE(std::string(failure.name) + ": " + write.request);
      // A new harness for every pair, since each failure spoils the settings it is given.
      WebHarness web;
      testsupport::WriteFile(web.PedalsFolder() / "amp/config.json", R"({"name":"Amp"})");
      Stompforge& engine = web.Start();
      ASSERT_TRUE(SettingsStore::Update(web.SettingsFile(), [](json& doc) {
        // Real values to lose, and different from what the requests send: the colour here is
        // #445566 and they send #112233.
        doc = {{"favorites", {"Amp"}}, {"modelSize", 0.25}, {"accentColor", "#445566"}};
      }));
      // Declared after the harness and so destroyed before it: its destructor still writes to the
      // engine.
      std::optional<AttachedHost> host;
      if (write.writesIni) host.emplace(engine);
      // Used by choosePedalsFolder, whose dialog needs a folder to return; the other requests
      // leave it alone.
      web.services.choices.push_back(web.home().MakeFolder("Other Pedals"));
      const fs::path file =
          write.writesIni ? fs::path(engine.appHost->GetSettingsPath()) : web.SettingsFile();
      failure.make(file);
      // Taken after the failure has been set up, so it is the spoiled file that has to come
      // through unchanged.
      const std::string before = FileText(file);
      std::optional<testsupport::FileOperationFaults> fault;
      // Armed this late so that the writes of the setup above go through and the request's own is
      // the one that fails.
      if (failure.isInjected) fault.emplace(FileOperationKind::kReplaceFile, 1);
      const json answer = web.Answer(Request(write.request, write.params));
      fault.reset();
      // This has to stop the run when there is no error: the answer is const, and reading a
      // missing key of a const object with [] is undefined.
      ASSERT_TRUE(answer.contains("error")) << answer.dump();
      // For the audio request and a folder in the file's place this gives "The audio settings
      // could not be saved: settings.ini could not be written (Is a directory). The previous
      // settings were restored."
      EXPECT_EQ(answer["error"], std::string(write.sentence) + ": " +
                                     (write.writesIni ? failure.iniCause : failure.jsonCause) +
                                     write.ending);
      EXPECT_EQ(FileText(file), before);
    }
  }
}

}  // namespace
