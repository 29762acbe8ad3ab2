// The bridge's background requests with the real services against the fake TONE3000 and its
// notices feed (a saved token, no sign-in): answers arrive from the services' own threads.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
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

// Waits until the services have queued something, leaving it queued for the idle poll.
bool WaitForQueued(Stompforge& engine) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      const std::lock_guard<std::mutex> lock(engine.webResultMutex);
      if (!engine.pendingWebResults.empty()) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// An answer, or a patch about a download; the page's first pass also hears the capture status.
bool IsAnswerOrDownloadPatch(const PageScript& script) {
  return script.kind == PageScript::kResolve ||
         (script.kind == PageScript::kState && script.value.contains("tone3000DownloadJobId"));
}

// Runs idle passes, as the framework's timer would, while the services' threads still work,
// until the page is answered for `resultId` (or a minute passes). Returns the answers and
// download patches the page got, in order.
std::vector<PageScript> PolledUntil(WebHarness& web, Stompforge& engine, int resultId) {
  std::vector<PageScript> bridged;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    engine.OnIdle();
    for (PageScript& script : web.Take()) {
      if (!IsAnswerOrDownloadPatch(script)) continue;
      bridged.push_back(std::move(script));
      if (bridged.back().kind == PageScript::kResolve && bridged.back().resultId == resultId)
        return bridged;
    }
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "the page got no answer for " << resultId;
  return bridged;
}

class WebOnline : public Tone3000Online {};

TEST_F(WebOnline, aSearchThenADownloadWhoseProgressComesBeforeItsResult) {
  WebHarness web;
  Stompforge& engine = web.Start();
  engine.webServices = nullptr;  // the engine's own services

  fake.Route("/api/v1/tones/search",
             Reply({{"data", json::array({json{{"id", "t1"}, {"title", "Fuzz"}}})}}));
  web.Send(R"({"name":"selectQuickSetupTone3000","resultId":4})");
  const std::vector<PageScript> found = PolledUntil(web, engine, 4);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].value.at("openTone3000Browser"), true) << found[0].value;
  EXPECT_FALSE(found[0].value.contains("quickSetupNamFiles")) << "the result alone, unmerged";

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
  ASSERT_TRUE(WaitForQueued(engine)) << "the download reported nothing";
  EXPECT_TRUE(web.TakeRaw().empty()) << "nothing reaches the page before the idle poll";
  const std::vector<PageScript> bridged = PolledUntil(web, engine, 9);

  ASSERT_GE(bridged.size(), 2u);
  const PageScript& final = bridged.back();
  ASSERT_EQ(final.kind, PageScript::kResolve);
  EXPECT_EQ(final.resultId, 9);
  for (size_t i = 0; i + 1 < bridged.size(); i++) {
    EXPECT_EQ(bridged[i].kind, PageScript::kState) << "progress comes first";
    EXPECT_EQ(bridged[i].value.at("__patch"), true) << bridged[i].value;
    EXPECT_EQ(bridged[i].value.at("tone3000DownloadJobId"), "9");
  }
  EXPECT_EQ(bridged[bridged.size() - 2].value.at("tone3000DownloadInProgress"), false);
  // The poll takes the folder for the quick setup and answers with the whole state.
  EXPECT_FALSE(final.value.contains("__toneFolder")) << final.value;
  EXPECT_FALSE(engine.quickSetupNamFolder.empty());
  EXPECT_EQ(final.value.at("quickSetupNamFolder"), engine.quickSetupNamFolder);
  EXPECT_EQ(final.value.at("quickSetupNamFiles"), json({"Clean.nam", "Dirty.nam"}));
  EXPECT_EQ(final.value.at("tone3000Downloaded"), true);
  EXPECT_EQ(final.value.at("tone3000DownloadJobId"), "9");
  EXPECT_TRUE(engine.currentDownloadJobId.empty()) << "the job is done";

  // The page's next look at the state lists the captures of that folder.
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
