// The page's whole state document and the engine patch.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "pedal/SettingsStore.h"
#include "services/Tone3000TokenStore.h"
#include "tests/web/WebHarness.h"

namespace {

using nlohmann::json;
using webtest::WebHarness;
namespace fs = std::filesystem;

// Starts the engine through a WebHarness, asks it for getState as the page would and compares the
// JSON it answers with what the settings file, the stored tokens, folders on disk and the engine's
// own fields should give. The state tests go through State(), while the WebPatch tests also call
// MakeWebPatch() for the smaller set of live values. Several tests rewrite the settings file
// between two State() calls without a restart, so they depend on every state reading the file
// afresh. Where a bad input should be logged, stderr is captured around the call and its lines are
// counted.
json State(WebHarness& web) {
  const webtest::PageScript answer = web.Call(R"({"name":"getState","resultId":1})");
  EXPECT_EQ(answer.kind, webtest::PageScript::kResolve);
  return answer.value;
}

// The whole document is compared, so a key added to or dropped from the state fails here until
// this list follows. The version is a literal too and has to change with the one the engine
// reports.
TEST(WebState, withoutSettingsEveryKeyHasItsDefault) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // 0.35 has no exact binary form, so the expected values repeat the float arithmetic before
  // widening to double. A plain 0.35 in the list would not equal the stored 0.3499999940. The gain
  // of -3 is exact in both types and can be written directly.
  engine.modelSize.store(0.35f);
  engine.inputGainDb.store(-3.0f);
  const json state = State(web);
  const json expected = {
      {"currentPedalIndex", 0},
      {"totalPedalCount", 0},
      {"activeNamFileName", "No model loaded"},
      {"modelLoadError", ""},
      {"modelSize", static_cast<double>(0.35f)},
      {"settingsModelSize", static_cast<double>(0.35f * 100.0f)},
      {"modelSizeAvailable", false},
      {"modelSizeBreakpoints", json::array()},
      {"inputGainDb", -3.0},
      {"outputGainDb", 0.0},
      {"outputMuted", true},
      {"standaloneAudioAvailable", false},
      {"pedalsFolder", web.PedalsFolder().string()},
      {"favorites", json::array()},
      {"settingsFileProblem", ""},
      {"showDonationDisclaimer", true},
      {"appVersion", "1.0.6"},
      {"noticeConsent", ""},
      {"noticeSkippedVersion", ""},
      {"showUpdateNotices", true},
      {"showNewsNotices", true},
      {"dismissedNewsIds", json::array()},
      {"noticeSupported", true},
      {"accentColor", "neutral"},
      {"mainBackgroundUrl", ""},
      {"mainBackgroundName", "Default Background"},
      {"tone3000Status", "Not logged in"},
      {"tone3000LoginLabel", "Login"},
      {"tone3000Connected", false},
      {"quickSetupNamFiles", json::array()},
      {"quickSetupMappingRows", json::array()},
      {"systemFonts", json::array()},
      {"quickSetupNamFolder", ""},
      {"quickSetupFolderLabel", "Choose path..."},
      {"quickSetupPictureDataUrl", ""},
      {"quickSetupPictureName", ""},
      {"enclosurePictureDataUrl", ""},
      {"enclosurePictureName", ""},
      {"controlImageDataUrl", ""},
      {"controlAssets",
       {{"knob", json::array()}, {"toggle", json::array()}, {"led", json::array()}}},
      {"pedals", json::array()},
      {"audioStopped", ""},
  };
  EXPECT_EQ(state, expected);
}

// How often the settings file was opened since the watch began.
class OpenCount {
 public:
  // Non-blocking, because Take() reads until nothing is left; on a blocking descriptor its last
  // read would hang the test.
  explicit OpenCount(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    // The watch is placed on an existing file, so the settings must be written before this object
    // is built. A missing file makes the call return -1 and fails the expectation.
    EXPECT_GE(::inotify_add_watch(fd_, file.c_str(), IN_OPEN), 0);
  }
  ~OpenCount() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close the same number a second time.
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;
  // Empties the queue of the descriptor, so the next call sees only events that arrive after this
  // one.
  int Take() {
    int opens = 0;
    // The kernel writes inotify_event records into this buffer and they are read in place, hence
    // the alignment. The buffer must hold at least one whole record, or read() fails instead of
    // returning a part.
    alignas(inotify_event) char buffer[4096];
    // One read may return several records, and more may wait behind them. The outer loop ends when
    // read() gives -1 on an empty queue, the inner one when the bytes of this read are used up.
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        opens += (event->mask & IN_OPEN) != 0;
        // Records vary in length: the header is followed by len bytes of name. Stepping by the
        // header size alone would land inside a name whenever one is present.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    return opens;
  }

 private:
  const int fd_;
};

// A state costs one reading of the settings file, however many of its keys come from there, and
// so does a start.
TEST(WebState, aStateReadsTheSettingsFileOnce) {
  WebHarness web;
  testsupport::WriteFile(web.PedalsFolder() / "Fuzz/config.json", R"({"name":"Fuzz"})");
  testsupport::WriteFile(web.SettingsFile(), R"({"favorites":["Fuzz"],"accentColor":"#112233"})");
  // Placed after the file is written and before Start(), so that what the start does with the file
  // falls inside the watch.
  OpenCount opens(web.SettingsFile());
  web.Start();
  const int atStart = opens.Take();
  // The first state also clears the sign-in keys of older versions, once per process.
  State(web);
  // The result is dropped on purpose: it belongs to the first state and its one-time clearing, and
  // would otherwise be added to the next one.
  opens.Take();
  const json state = State(web);
  EXPECT_EQ(opens.Take(), 1);
  EXPECT_EQ(state.at("favorites"), json::array({"Fuzz"}));
  EXPECT_EQ(state.at("accentColor"), "#112233");
  // The favorites list is also matched against the pedals found on disk. Folder and configured
  // name are both "Fuzz" here, so this does not show which of the two is compared.
  EXPECT_EQ(state.at("pedals").at(0).at("isFavorite"), true);
  EXPECT_EQ(atStart, 1);
}

// A settings file too large to read shows the defaults, and the state says why.
TEST(WebState, aSettingsFileTooLargeToReadIsSaidInTheState) {
  WebHarness web;
  const std::string head = R"({"accentColor":"#112233","pad":")";
  // The padding alone is as long as the limit, so the surrounding JSON pushes the file over it.
  // The text stays well-formed, which leaves its size as the only reason to refuse it.
  testsupport::WriteFile(web.SettingsFile(),
                         head + std::string(SettingsStore::kMaxFileBytes, 'x') + "\"}");
  web.Start();
  testing::internal::CaptureStderr();
  const json state = State(web);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.at("accentColor"), "neutral");
  // Only the beginning of the message is fixed. The 8 MiB in it is a literal, so a change of
  // kMaxFileBytes needs a change here as well.
  EXPECT_TRUE(state.at("settingsFileProblem").get<std::string>().starts_with(
      "settings.json is larger than 8 MiB, so it was not read"));
  // A readable file ends the problem at the next state, with the engine still running.
  testsupport::WriteFile(web.SettingsFile(), R"({"accentColor":"#112233"})");
  EXPECT_EQ(State(web).at("settingsFileProblem"), "");
}

TEST(WebState, storedSettingsAreShownAndWrongTypesCountAsAbsent) {
  WebHarness web;
  testsupport::WriteFile(web.SettingsFile(), R"({
      "hideDonationDisclaimer": true, "noticeConsent": "granted", "noticeSkippedVersion": "2.0",
      "showUpdateNotices": false, "showNewsNotices": false, "dismissedNewsIds": {"a": 1},
      "accentColor": "teal", "mainBackgroundFile": "Backgrounds/stage.png",
      "favorites": ["Fuzz"]})");
  web.Start();
  const json shown = State(web);
  // The stored key says hide and the state says show, so the value is inverted on the way.
  EXPECT_EQ(shown.at("showDonationDisclaimer"), false);
  EXPECT_EQ(shown.at("noticeConsent"), "granted");
  EXPECT_EQ(shown.at("noticeSkippedVersion"), "2.0");
  EXPECT_EQ(shown.at("showUpdateNotices"), false);
  EXPECT_EQ(shown.at("showNewsNotices"), false);
  // Passed on as stored, an object although the default is an array: this key is not replaced for
  // having another type.
  EXPECT_EQ(shown.at("dismissedNewsIds"), json({{"a", 1}}));
  EXPECT_EQ(shown.at("accentColor"), "teal");
  EXPECT_EQ(shown.at("favorites"), json({"Fuzz"}));
  // The background file is gone: no URL, the name still derived from it.
  EXPECT_EQ(shown.at("mainBackgroundUrl"), "");
  EXPECT_EQ(shown.at("mainBackgroundName"), "stage.png");

  // The relative path in the settings is resolved against the data folder, so the picture has to
  // be written there for a URL to appear.
  web.home().Write(".local/share/Stompforge/Backgrounds/stage.png", "\x89PNG");
  testsupport::WriteFile(web.SettingsFile(),
                         R"({"mainBackgroundFile": "Backgrounds/stage.png",
                             "mainBackgroundName": "Stage"})");
  const json background = State(web);
  // A stored name wins over the one derived from the file, which would be "stage.png".
  EXPECT_EQ(background.at("mainBackgroundName"), "Stage");
  EXPECT_TRUE(background.at("mainBackgroundUrl").get<std::string>().starts_with("stompforge://"));

  // Each wrong-typed value takes its default; the state is still built, with one line.
  testsupport::WriteFile(web.SettingsFile(), R"({
      "hideDonationDisclaimer": "yes", "noticeConsent": 1, "showUpdateNotices": null,
      "accentColor": ["red"], "mainBackgroundFile": "Backgrounds/stage.png",
      "mainBackgroundName": 5})");
  testing::internal::CaptureStderr();
  const json repaired = State(web);
  const std::string log = testing::internal::GetCapturedStderr();
  // The string "yes" is not taken for true. The hide flag counts as absent, and the disclaimer is
  // shown.
  EXPECT_EQ(repaired.at("showDonationDisclaimer"), true);
  EXPECT_EQ(repaired.at("noticeConsent"), "");
  EXPECT_EQ(repaired.at("showUpdateNotices"), true);
  EXPECT_EQ(repaired.at("accentColor"), "neutral");
  // With the number 5 rejected, the name falls back to the file's last path component, not to
  // "Default Background", since a background file is still set.
  EXPECT_EQ(repaired.at("mainBackgroundName"), "stage.png");
  // Several values are wrong in this one file, yet the state logs a single line for them together.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("\"accentColor\""), std::string::npos) << log;

  // A settings file that is not an object: every default, nothing reported.
  testsupport::WriteFile(web.SettingsFile(), "[1,2]");
  testing::internal::CaptureStderr();
  EXPECT_EQ(State(web).at("accentColor"), "neutral");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WebState, fileErrorsOtherThanAbsenceGiveEmptyValues) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // A link to itself: its status cannot be read (root reads everything, so no permissions).
  const fs::path loop = web.home() / "loop";
  // Resolving a link to itself fails with a loop error, which is distinct from "not found" and so
  // reaches the handling of other file errors.
  fs::create_symlink(loop, loop);
  testsupport::WriteFile(web.SettingsFile(), R"({"mainBackgroundFile": ")" + loop.string() + "\"}");
  // The path runs through the loop, so listing it fails too, while the label "inside" needs only
  // the text of the path.
  engine.quickSetupNamFolder = (loop / "inside").string();
  testing::internal::CaptureStderr();
  const json state = State(web);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(state.at("mainBackgroundUrl"), "");
  EXPECT_EQ(state.at("mainBackgroundName"), "loop");
  EXPECT_EQ(state.at("quickSetupNamFiles"), json::array());
  EXPECT_EQ(state.at("quickSetupMappingRows"), json::array());
  EXPECT_EQ(state.at("quickSetupFolderLabel"), "inside");
  // Both the background and the folder are unreadable, but only one line is expected from the
  // whole state.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(WebState, quickSetupFolderIsListed) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // The files are written with the nested one first, and the expected list still starts with
  // A.NAM. The names are relative to the folder, the extension matches in either case, and
  // notes.txt is left out.
  const std::string folder = web.home().MakeFolder("Captures/Amp");
  web.home().Write("Captures/Amp/Clean/B.nam", "{}");
  web.home().Write("Captures/Amp/A.NAM", "{}");
  web.home().Write("Captures/Amp/notes.txt", "");
  engine.quickSetupNamFolder = folder;
  engine.controlImageDataUrl = "data:image/png;base64,AA==";
  const json state = State(web);
  EXPECT_EQ(state.at("quickSetupNamFiles"), json({"A.NAM", "Clean/B.nam"}));
  EXPECT_EQ(state.at("quickSetupFolderLabel"), "Amp");
  EXPECT_EQ(state.at("quickSetupNamFolder"), folder);
  EXPECT_EQ(state.at("controlImageDataUrl"), "data:image/png;base64,AA==");
  EXPECT_TRUE(state.at("quickSetupMappingRows").is_array());
}

TEST(WebState, signInStatusFollowsTheStoredTokens) {
  WebHarness web;
  web.Start();
  // Milliseconds since the epoch, the unit of the expiry in the tokens. It is taken once, so the
  // offsets in the table are measured from before the first case.
  const double now = static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
  // The fields of the tokens are access token, refresh token and expiry, where an expiry of 0
  // means none is known. A refresh token is enough to count as connected, even beside an expired
  // access token. An access token alone needs time in hand: an hour will do, while 20 s left
  // already reads as expired.
  struct Case {
    const char* name;
    Tone3000Tokens tokens;
    const char* status;
    bool connected;
  };
  const Case cases[] = {
      {"nothing stored", {}, "Not logged in", false},
      {"refresh token alone", {"", "refresh", 0}, "Logged in", true},
      {"access token without expiry", {"access", "", 0}, "Logged in", true},
      {"access token for an hour", {"access", "", now + 3600000}, "Logged in", true},
      {"access token for 20 s", {"access", "", now + 20000}, "Login expired", false},
      {"expired with refresh token", {"access", "refresh", now - 1000}, "Logged in", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the tokens of the previous case, and the running engine has to notice without a
    // restart.
    Tone3000TokenStore::Save(c.tokens);
    const json state = State(web);
    EXPECT_EQ(state.at("tone3000Status"), c.status);
    EXPECT_EQ(state.at("tone3000Connected"), c.connected);
    // The label stays "Login" even when connected, so the page cannot tell the sign-in status from
    // it.
    EXPECT_EQ(state.at("tone3000LoginLabel"), "Login");
  }
  Tone3000TokenStore::Clear();
}

TEST(WebPatch, carriesTheLiveEngineValuesOnly) {
  WebHarness web;
  Stompforge& engine = web.Start();
  // The index is reported as it stands, although this engine has no pedal to match it.
  engine.activePedalIndex.store(4);
  engine.modelSize.store(0.3f);
  engine.outputGainDb.store(2.5f);
  engine.outputMuted.store(false);
  // The exact comparison also proves that no settings key slips into the patch. The size repeats
  // the float product: 0.3f * 100.0f gives about 30.0000019, not 30, so a literal 30.0 would fail.
  EXPECT_EQ(engine.MakeWebPatch(), json({{"__patch", true},
                                         {"currentPedalIndex", 4},
                                         {"activeNamFileName", "No model loaded"},
                                         {"modelLoadError", ""},
                                         {"modelSize", static_cast<double>(0.3f)},
                                         {"settingsModelSize", static_cast<double>(0.3f * 100.0f)},
                                         {"modelSizeAvailable", false},
                                         {"modelSizeBreakpoints", json::array()},
                                         {"inputGainDb", 0.0},
                                         {"outputGainDb", 2.5},
                                         {"outputMuted", false}}));
  {
    // The block releases the lock before the patch is made. std::mutex is not recursive, so
    // holding it across a call that takes it again on this thread would deadlock.
    const std::lock_guard<std::mutex> lock(engine.namEngine.statusMutex);
    engine.namEngine.loadedPath = "/captures/Clean/Amp 1.nam";
    engine.namEngine.hasSizeBreakpoints = true;
    engine.namEngine.sizeBreakpoints = {0.5};
  }
  const json patch = engine.MakeWebPatch();
  // Only the last component of the loaded path is shown. No such file exists, so the name comes
  // from the text of the path alone.
  EXPECT_EQ(patch.at("activeNamFileName"), "Amp 1.nam");
  EXPECT_EQ(patch.at("modelSizeAvailable"), true);
  EXPECT_EQ(patch.at("modelSizeBreakpoints"), json({0.5}));
  EXPECT_EQ(State(web).at("activeNamFileName"), "Amp 1.nam");
}

TEST(WebPatch, aCaptureThatFailedToLoadSendsItsReasonUntilTheNextLoad) {
  WebHarness web;
  // The pedal's one capture is no capture, and its name is not valid UTF-8.
  web.home().Write(".local/share/Stompforge/Pedals/Broken/config.json",
                   R"({"id": "broken", "name": "Broken", "knobs": []})");
  web.home().Write(".local/share/Stompforge/Pedals/Broken/NAM/Bad\xff.nam", "{}");
  // Capturing starts before the engine does, because the load is requested by the constructor and
  // may log from then on.
  testing::internal::CaptureStderr();
  Stompforge& engine = web.Start();
  web.Send(R"({"name":"uiReady"})");
  // The loader serves the constructor's request; the idle poll then pushes the engine patch.
  json pushed;
  // The load finishes at a time the test does not control, so it polls with a limit of ten seconds
  // and leaves the loop as soon as a patch arrives.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pushed.is_null() && std::chrono::steady_clock::now() < deadline) {
    engine.OnIdle();
    // Other scripts may reach the page in the same pass, so only a state carrying modelLoadError
    // is kept.
    for (const webtest::PageScript& script : web.Take())
      if (script.kind == webtest::PageScript::kState && script.value.contains("modelLoadError"))
        pushed = script.value;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Fetched before the assertion, so the capture is ended even on failure and the log can go into
  // the message.
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(pushed.is_null()) << "no engine patch; log: " << log;
  EXPECT_EQ(pushed.at("activeNamFileName"), "No model loaded");
  const std::string reason = pushed.at("modelLoadError");
  // The log's reason, on one line, the undecodable byte of the name replaced.
  EXPECT_TRUE(reason.starts_with("Bad\xef\xbf\xbd.nam could not be loaded: ")) << reason;
  // The file name contains no ": ", so the first one ends the fixed part and the rest is the
  // loader's own reason.
  const std::string why = reason.substr(reason.find(": ") + 2);
  EXPECT_NE(log.find(why), std::string::npos) << log << "\n" << reason;
  EXPECT_EQ(State(web).at("modelLoadError"), reason);
  // A clear, as for a pedal without captures, ends it in the patch and the state alike.
  engine.namEngine.Clear();
  EXPECT_EQ(engine.MakeWebPatch().at("modelLoadError"), "");
  EXPECT_EQ(State(web).at("modelLoadError"), "");
}

}  // namespace
