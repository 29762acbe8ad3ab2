// The bridge's background requests with the real services against the fake TONE3000 and its
// notices feed (a saved token, no sign-in): answers arrive from the services' own threads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pedal/SettingsStore.h"
#include "tests/services/Tone3000OnlineFixture.h"
#include "tests/web/ScriptedBackground.h"

namespace {

using nlohmann::json;
using webtest::PageScript;
using webtest::TakeQueued;
using webtest::WebHarness;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A route of one answer, status 200 with this JSON body.
json Reply(const json& body) {
  return json::array({{{"status", 200}, {"json", body}}});
}

// Collects queued answers until one for `resultId` arrives (or a minute passes).
std::vector<Stompforge::PendingWebResult> QueuedUntil(Stompforge& engine, int resultId) {
  std::vector<Stompforge::PendingWebResult> all;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    for (auto& entry : TakeQueued(engine)) all.push_back(std::move(entry));
    for (const auto& entry : all)
      if (entry.resultId == resultId) return all;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "no answer for " << resultId;
  return all;
}

class WebOnline : public Tone3000Online {};

TEST_F(WebOnline, aSearchThenADownloadWhoseProgressComesBeforeItsResult) {
  WebHarness web;
  Stompforge& engine = web.Start();
  engine.webServices = nullptr;  // the engine's own services

  fake.Route("/api/v1/tones/search",
             Reply({{"data", json::array({json{{"id", "t1"}, {"title", "Fuzz"}}})}}));
  web.Send(R"({"name":"selectQuickSetupTone3000","resultId":4})");
  std::vector<Stompforge::PendingWebResult> queued = QueuedUntil(engine, 4);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].result.at("openTone3000Browser"), true) << queued[0].result;
  EXPECT_FALSE(queued[0].mergeState);

  fake.Route("/api/v1/tones/t1",
             Reply({{"id", "t1"}, {"title", "Fuzz"}, {"user", {{"username", "a"}}}}));
  json models = json::array();
  for (const char* name : {"Clean", "Dirty"}) {
    fake.Route(std::string("/files/") + name, json::array({{{"status", 200}, {"body", name}}}));
    models.push_back({{"id", name}, {"name", name}, {"model_url", fake.Base() + "/files/" + name}});
  }
  fake.Route("/api/v1/models", Reply({{"data", models}}));
  web.Send(R"({"name":"downloadTone3000","resultId":9,"params":["t1"]})");
  EXPECT_EQ(engine.currentDownloadJobId, "9");
  queued = QueuedUntil(engine, 9);
  EXPECT_TRUE(web.TakeRaw().empty()) << "nothing reaches the page before the idle poll";

  ASSERT_GE(queued.size(), 2u);
  const Stompforge::PendingWebResult& final = queued.back();
  EXPECT_EQ(final.resultId, 9);
  EXPECT_TRUE(final.mergeState);
  for (size_t i = 0; i + 1 < queued.size(); i++) {
    EXPECT_EQ(queued[i].resultId, 0) << "progress comes first";
    EXPECT_EQ(queued[i].result.at("__patch"), true);
    EXPECT_EQ(queued[i].result.at("tone3000DownloadJobId"), "9");
  }
  EXPECT_EQ(queued[queued.size() - 2].result.at("tone3000DownloadInProgress"), false);
  ASSERT_TRUE(final.result.contains("__toneFolder")) << final.result;
  EXPECT_EQ(final.result.at("__toneFolder"), final.result.at("quickSetupNamFolder"));
  EXPECT_EQ(final.result.at("tone3000Downloaded"), true);
  EXPECT_EQ(final.result.at("tone3000DownloadJobId"), "9");

  // The folder the idle poll hands to the quick setup lists the captures.
  engine.quickSetupNamFolder = final.result.at("__toneFolder").get<std::string>();
  const PageScript state = web.Call(R"({"name":"getState","resultId":1})");
  EXPECT_EQ(state.value.at("quickSetupNamFiles"), json({"Clean.nam", "Dirty.nam"}));
}

TEST_F(WebOnline, noticesFromTheFeedAnswerEveryWaitingRequest) {
  WebHarness web;
  Stompforge& engine = web.Start();
  engine.webServices = nullptr;
  ASSERT_TRUE(SettingsStore::Update(web.SettingsFile(),
                                    [](json& doc) { doc["noticeConsent"] = "granted"; }));
  fake.Route("/notices.json", Reply({{"version", "1.2.0"}, {"notes", "n"}}));
  web.Send(R"({"name":"fetchNotices","resultId":3})");
  web.Send(R"({"name":"fetchNotices","resultId":4})");
  std::vector<Stompforge::PendingWebResult> queued = QueuedUntil(engine, 3);
  if (queued.size() < 2) {
    const std::vector<Stompforge::PendingWebResult> more = QueuedUntil(engine, 4);
    queued.insert(queued.end(), more.begin(), more.end());
  }
  ASSERT_EQ(queued.size(), 2u);
  for (const auto& entry : queued) {
    EXPECT_EQ(entry.result.at("latestVersion"), "1.2.0") << entry.result;
    EXPECT_EQ(entry.result.at("updateAvailable"), true);
    EXPECT_FALSE(entry.mergeState);
  }
}

}  // namespace
