// The standalone audio-settings requests: against a scripted host, and against the program's
// own host running without audio ("--no-io").

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "app/PluginAPPHost.h"
#include "engine/Stompforge.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/framework/FakeWebViewImpl.h"
#include "tests/web/ScriptedBackground.h"

namespace {

using nlohmann::json;
using webtest::PageScript;
using webtest::ScriptedBackground;
using webtest::WebHarness;
using AppState = plugin::PluginAPPHost::AppState;

// The answer to a settings key of the wrong JSON type. It comes without "__patch", unlike a
// refusal by the host, which carries both "__patch" and the host's own error text.
constexpr const char* kGeneric = "The requested action could not be completed.";

// Pastes `params` in as raw JSON, unescaped, so a test can send wrong types and numbers that no
// C++ integer holds, such as 1e300. The nonzero resultId makes the engine resolve the call rather
// than push a state.
std::string SetRequest(const std::string& params) {
  return R"({"name":"setStandaloneAudioSettings","resultId":1,"params":)" + params + "}";
}

const char* const kGetRequest = R"({"name":"getStandaloneAudioSettings","resultId":1})";

// Runs the engine against a scripted host. Tests may change `host` after SetUp, since the engine
// keeps a pointer to it and asks it again on each request.
class WebAudioSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Stompforge& engine = web.Start();
    engine.webServices = &host;
    auto& state = host.audio;
    state.available = true;
    state.running = true;
    state.driver = "PulseAudio";
    state.requiredInputChannels = 1;
    state.requiredOutputChannels = 2;
    state.bufferSizes = {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192};
    state.inputs = {{"Card", 4, {44100, 48000}, "Card"}, {"Mic", 1, {48000}, "Mic"}};
    state.outputs = {{"Card", 2, {44100, 48000}, "Card"}};
    // 361 / 48000 s is 7.52 ms, which the document shows as 7.5, so the expected value also checks
    // the rounding.
    state.latencyFrames = 361;  // 7.52 ms at 48000 Hz
    state.settings.audioInputDevice = "Card";
    state.settings.audioOutputDevice = "Card";
    state.settings.sampleRate = 48000;
    state.settings.bufferSize = 256;
    // Input and output start at different channels, 3 and 1, so an answer that mixed up the two
    // would fail.
    state.settings.firstInputChannel = 3;
    state.settings.lastInputChannel = 3;
    state.settings.firstOutputChannel = 1;
    state.settings.lastOutputChannel = 2;
    // The MIDI ports, MIDI channel and last channels never appear in the page's document. They are
    // set so that a test can see whether a change request loses them.
    state.settings.midiInputPort = "Keys";
    state.settings.midiOutputPort = "virtual output";
    state.settings.midiInputChannel = 5;
    state.settings.driverType = 0;
  }

  WebHarness web;
  ScriptedBackground host;
};

// Compares the whole document, so an added key fails as surely as a missing one. Only the first
// channel of each direction is shown, as "inputChannel" and "outputChannel".
TEST_F(WebAudioSettings, theDocumentShowsTheHostsDevicesAndChoices) {
  EXPECT_EQ(
      web.Answer(kGetRequest),
      json({{"available", true},
            {"running", true},
            {"driver", "PulseAudio"},
            {"note", ""},
            {"latencyMs", 7.5},
            {"stopped", ""},
            {"requiredInputChannels", 1},
            {"requiredOutputChannels", 2},
            {"bufferSizes", {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192}},
            {"inputDevices",
             {{{"name", "Card"},
               {"label", "Card"},
               {"channels", 4},
               {"sampleRates", {44100, 48000}}},
              {{"name", "Mic"}, {"label", "Mic"}, {"channels", 1}, {"sampleRates", {48000}}}}},
            {"outputDevices",
             {{{"name", "Card"},
               {"label", "Card"},
               {"channels", 2},
               {"sampleRates", {44100, 48000}}}}},
            {"settings",
             {{"inputDevice", "Card"},
              {"outputDevice", "Card"},
              {"sampleRate", 48000},
              {"bufferSize", 256},
              {"inputChannel", 3},
              {"outputChannel", 1}}}}));
}

TEST_F(WebAudioSettings, withoutAHostNothingIsAsked) {
  host.hasHost = false;
  EXPECT_EQ(web.Answer(kGetRequest), json({{"available", false}}));
  EXPECT_EQ(web.Answer(SetRequest(R"([{"bufferSize":64}])")),
            json({{"__patch", true}, {"error", "The standalone audio host is unavailable."}}));
  // The scripted host records every read as "getAudio", so an empty list proves that the engine
  // did not even ask for the settings.
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(host.applied.empty());
}

// A request is merged into the host's current settings, and the complete record is then applied.
// Success is answered with the full document, so the page needs no second request.
TEST_F(WebAudioSettings, onlyTheKeysSentChangeAndTheAnswerIsTheNewDocument) {
  const json answer = web.Answer(SetRequest(R"([{"bufferSize":64}])"));
  ASSERT_EQ(host.applied.size(), 1u);
  // The whole record reaches the host: MIDI, driver and last channels as they were.
  const AppState& sent = host.applied[0];
  EXPECT_EQ(sent.audioInputDevice, "Card");
  EXPECT_EQ(sent.audioOutputDevice, "Card");
  EXPECT_EQ(sent.sampleRate, 48000u);
  EXPECT_EQ(sent.bufferSize, 64u);
  EXPECT_EQ(sent.firstInputChannel, 3u);
  EXPECT_EQ(sent.lastInputChannel, 3u);
  EXPECT_EQ(sent.firstOutputChannel, 1u);
  EXPECT_EQ(sent.midiInputPort, "Keys");
  EXPECT_EQ(sent.midiOutputPort, "virtual output");
  EXPECT_EQ(sent.midiInputChannel, 5u);
  EXPECT_FALSE(answer.contains("__patch"));
  EXPECT_EQ(answer.at("settings").at("bufferSize"), 64);
  EXPECT_EQ(answer.at("available"), true);

  // The scripted host kept the first request's settings, so this one builds on them: the buffer
  // size it leaves out must still be 64 below, not the 256 of SetUp.
  web.Answer(SetRequest(R"([{"inputDevice":"Mic","outputDevice":"Card","sampleRate":44100,)"
                        R"("inputChannel":1,"outputChannel":2}])"));
  ASSERT_EQ(host.applied.size(), 2u);
  EXPECT_EQ(host.applied[1].audioInputDevice, "Mic");
  EXPECT_EQ(host.applied[1].sampleRate, 44100u);
  EXPECT_EQ(host.applied[1].firstInputChannel, 1u);
  EXPECT_EQ(host.applied[1].firstOutputChannel, 2u);
  EXPECT_EQ(host.applied[1].bufferSize, 64u);
}

// Fractions are cut toward zero and the result is held within 0 to 4294967295. So 48000.9 gives
// 48000, -5 gives 0, and 4294967296 gives 4294967295 instead of wrapping to 0.
TEST_F(WebAudioSettings, numbersSaturateIntoThirtyTwoUnsignedBits) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"-5", 0},
      {"0", 0},
      {"48000.9", 48000},
      {"-0.5", 0},
      {"4294967295", 4294967295u},
      {"4294967296", 4294967295u},
      {"18446744073709551615", 4294967295u},
      {"-9223372036854775808", 0},
      // Beyond 64 bits and out of every integer range: never converted as it stands.
      {"1e300", 4294967295u},
      {"-1e300", 0},
      {"123456789012345678901234567890", 4294967295u},
      {"true", 1},
  };
  for (const auto& [text, stored] : cases) {
    SCOPED_TRACE(text);
    for (const char* key : {"sampleRate", "bufferSize", "inputChannel", "outputChannel"}) {
      // `applied` grows with each accepted request, so it is emptied to make entry 0 the one just
      // sent.
      host.applied.clear();
      web.Call(SetRequest(std::string(R"([{")") + key + R"(":)" + text + "}]"));
      ASSERT_EQ(host.applied.size(), 1u) << key;
      const AppState& sent = host.applied[0];
      const uint32_t value = std::string(key) == "sampleRate"     ? sent.sampleRate
                             : std::string(key) == "bufferSize"   ? sent.bufferSize
                             : std::string(key) == "inputChannel" ? sent.firstInputChannel
                                                                  : sent.firstOutputChannel;
      EXPECT_EQ(value, stored) << key;
    }
  }
}

TEST_F(WebAudioSettings, refusalsAndWrongInputChangeNothing) {
  // A false verdict makes the scripted host return before it stores the settings, which is why the
  // buffer size is still 256 afterwards.
  host.verdict = [](const AppState&, std::string& error) {
    error = "The selected buffer size is not supported.";
    return false;
  };
  EXPECT_EQ(web.Answer(SetRequest(R"([{"bufferSize":100}])")),
            json({{"__patch", true}, {"error", "The selected buffer size is not supported."}}));
  EXPECT_EQ(host.audio.settings.bufferSize, 256u);
  // The refused request was recorded before the verdict was asked. Without this, the final check
  // that nothing reached the host would fail.
  host.applied.clear();

  // A wrong JSON type in a key: the generic error, nothing reaches the host.
  for (const char* params : {R"([{"sampleRate":"48000"}])", R"([{"inputDevice":5}])",
                             R"([{"bufferSize":null}])", R"([{"outputDevice":["Card"]}])"})
    EXPECT_EQ(web.Answer(SetRequest(params)), json({{"error", kGeneric}})) << params;
  // No settings object: the plain patch.
  for (const char* params : {"[]", R"(["Card"])", "[[]]", R"({"bufferSize":64})"})
    EXPECT_EQ(web.Answer(SetRequest(params)), json({{"__patch", true}})) << params;
  EXPECT_TRUE(host.applied.empty());
}

// ---- The program's own host, started with "--no-io" ----

class WebAudioSettingsNoIO : public ::testing::Test {
 protected:
  // The home folder is redirected before a test creates the host, so the host finds the settings
  // file the test writes there.
  WebAudioSettingsNoIO() { testsupport::UseHome(home.path()); }
  // The window is closed while the host that supplied the engine still exists; after the reset
  // `engine` must not be used. It is null when a test stopped before getting that far.
  ~WebAudioSettingsNoIO() override {
    if (engine) engine->CloseWindow();
    plugin::PluginAPPHost::sInstance.reset();
  }

  // Delivers a request as the page would, as Base64 inside a message, and returns the one script
  // it causes. The scripts are cleared afterwards so that the next call counts only its own. With
  // no script, the empty text is parsed instead of reading from an empty list.
  PageScript Call(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const json message = {
        {"msg", "SAMFUI"},
        {"msgTag", 1000},
        {"ctrlTag", -1},
        {"data", StompforgeFileUtils::Base64Encode(std::span<const uint8_t>(bytes, text.size()))}};
    page->InjectMessage(message.dump().c_str());
    EXPECT_EQ(page->scripts.size(), 1u);
    PageScript answer = webtest::ParseScript(page->scripts.empty() ? "" : page->scripts.back());
    page->scripts.clear();
    return answer;
  }

  testsupport::TempFolder home;
  stompforge_test::ScopedFakeWebViews fakes;
  // Both pointers are borrowed: the engine from the host, the page from `fakes`. They stay null
  // until the test has opened the window.
  Stompforge* engine = nullptr;
  stompforge_test::FakeWebViewImpl* page = nullptr;
};

TEST_F(WebAudioSettingsNoIO, theHostShowsItsStoredChoicesAndNoDevices) {
  // Written before the host is created. The first channels, in1=2 and out1=3, are the ones
  // expected in the document, while in2 and out2 do not show up there.
  testsupport::WriteFile(home.path() / ".config/Stompforge/settings.ini",
                         "[audio]\nindev=Studio In\noutdev=Studio Out\nsr=96000\nbuffer=128\n"
                         "in1=2\nin2=2\nout1=3\nout2=4\n");
  plugin::PluginAPPHost* host = plugin::PluginAPPHost::Create();
  ASSERT_NE(host, nullptr);
  // Must come before Init, so that the host starts without opening audio.
  host->SetNoIO(true);
  ASSERT_TRUE(host->Init());
  engine = dynamic_cast<Stompforge*>(&host->GetPlug());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->appHost, host);
  engine->OpenWindow(nullptr);
  page = fakes.last();
  page->FinishLoading();
  // Drops whatever loading the page produced, since Call expects exactly one script.
  page->scripts.clear();

  const PageScript answer = Call(kGetRequest);
  EXPECT_EQ(answer.kind, PageScript::kResolve);
  // Stored choices are shown even though no device is listed and "available" is false. The channel
  // needs and buffer sizes do not depend on running audio either.
  EXPECT_EQ(answer.value,
            json({{"available", false},
                  {"running", false},
                  {"driver", ""},
                  {"note", ""},
                  {"latencyMs", 0.0},
                  {"stopped", ""},
                  {"requiredInputChannels", 1},
                  {"requiredOutputChannels", 2},
                  {"bufferSizes", {32, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192}},
                  {"inputDevices", json::array()},
                  {"outputDevices", json::array()},
                  {"settings",
                   {{"inputDevice", "Studio In"},
                    {"outputDevice", "Studio Out"},
                    {"sampleRate", 96000},
                    {"bufferSize", 128},
                    {"inputChannel", 2},
                    {"outputChannel", 3}}}}));
  // The host refuses every change without audio.
  EXPECT_EQ(Call(SetRequest(R"([{"bufferSize":64}])")).value,
            json({{"__patch", true}, {"error", "Standalone audio is not available."}}));
  // The refused request asked for 64, and the host still holds the 128 from the file.
  EXPECT_EQ(host->GetSettings().bufferSize, 128u);
}

}  // namespace
