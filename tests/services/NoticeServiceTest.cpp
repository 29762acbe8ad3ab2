// The notices fetch against the fake service.
#include "services/NetworkSettings.h"
#include "services/NoticeService.h"

#include "tests/services/Answers.h"
#include "tests/services/FakeTone3000.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

using nlohmann::json;

// Drives NoticeService end to end against a fake HTTPS server and compares the JSON its callback
// receives with exact payloads or error sentences. The fixture publishes the fake's settings
// before each test; a test that edits them has to publish them again with SetNetworkSettings
// before it checks. Answers come through a callback, so the tests wait on an Answers collector and
// then read the fake's log to see which requests arrived. The later tests cover overlapping
// checks, destruction during a fetch, a thread that fails to start and a callback that throws.
const json kManifest = {{"version", "1.2.0"}, {"notes", "n"}};
const json kUnreadable = {{"error", "The update information could not be read."}};

class NoticeFetch : public ::testing::Test {
 protected:
  // The page address is set because the success payload repeats it as updateUrl.
  void SetUp() override {
    settings = fake.Settings();
    settings.updatePageUrl = "https://example.com/download";
    SetNetworkSettings(settings);
  }
  // Turns the callback into a return value by waiting for the collector's next answer, so it suits
  // only a check that is going to be answered.
  json CheckOnce(NoticeService& service) {
    Answers answers;
    service.Check("1.0.6", answers.Callback());
    return answers.Next();
  }

  // googletest builds a new fixture for each test, so routes and log entries do not carry over;
  // the tests that count requests rely on it.
  FakeTone3000 fake;
  NetworkSettings settings;
};

TEST_F(NoticeFetch, TheFeedBecomesAPayloadOrAnErrorSentence) {
  struct Case {
    json answer;
    json expected;
  };
  // Version 1.2.0 against the 1.0.6 passed in gives updateAvailable true, and a feed without news
  // still yields an empty array. The 500 answer carries a good manifest, so the status alone must
  // reject it. The last expected value is a marker for the loop below, not a payload.
  const Case cases[] = {
      {{{"status", 200}, {"json", kManifest}},
       {{"latestVersion", "1.2.0"},
        {"updateUrl", "https://example.com/download"},
        {"releaseNotes", "n"},
        {"updateAvailable", true},
        {"news", json::array()}}},
      {{{"status", 500}, {"json", kManifest}}, kUnreadable},
      {{{"status", 204}}, kUnreadable},
      {{{"status", 200}, {"body", ""}}, kUnreadable},
      {{{"status", 200}, {"body", "<html>"}}, kUnreadable},
      {{{"status", 200}, {"json", json::array()}}, kUnreadable},
      {{{"status", 200}, {"bodyBytes", 300 * 1024}}, kUnreadable},  // over the 256 KiB cap
      {{{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:{plain}/notices.json"}}}},
       kUnreadable},
      {{{"status", 302}, {"headers", {{"Location", "/moved.json"}}}}, {{"moved", true}}},
  };
  // Target of the relative redirect. It stays on the origin of the feed and is followed, unlike
  // the absolute plain HTTP target, which must be refused.
  fake.Route("/moved.json", json::array({{{"status", 200}, {"json", kManifest}}}));
  NoticeService service;
  // One service runs all the cases, so this also shows that a failed check does not block the next
  // one.
  for (const Case& c : cases) {
    fake.Route("/notices.json", json::array({c.answer}));
    const json answer = CheckOnce(service);
    if (c.expected.contains("moved"))
      EXPECT_EQ(answer["latestVersion"], "1.2.0") << answer.dump();
    else
      EXPECT_EQ(answer, c.expected) << c.answer.dump();
  }
  // Covers the redirect hops too: no request may reach the plain port or carry a bearer token, and
  // the user agent holds the version given to Check.
  for (const json& entry : fake.Log()) {
    EXPECT_EQ(entry["port"], fake.TlsPort());
    EXPECT_TRUE(entry["bearer"].is_null());
    EXPECT_EQ(entry["userAgent"], "Stompforge/1.0.6");
  }
}

// The second address is well formed and points at the fake's own plain port, so a request sent
// there would show up in the log; the scheme alone has to stop it.
TEST_F(NoticeFetch, AnAddressThatIsNotHttpsIsInvalidAndNothingIsSent) {
  NoticeService service;
  for (const std::string& address :
       {std::string("not an address"),
        "http://127.0.0.1:" + std::to_string(fake.PlainPort()) + "/notices.json"}) {
    settings.noticesUrl = address;
    SetNetworkSettings(settings);
    EXPECT_EQ(CheckOnce(service), json({{"error", "The update address is invalid."}})) << address;
  }
  EXPECT_TRUE(fake.Log().empty());
}

TEST_F(NoticeFetch, ASilentServerIsReportedAfterTheWait) {
  // The fake holds its answer back for 3000 ms, beyond both limits, so the check has to end by
  // itself.
  settings.feedTimeoutMs = 600;
  settings.feedWaitMs = 800;
  SetNetworkSettings(settings);
  fake.Route("/notices.json",
             json::array({{{"status", 200}, {"delayMs", 3000}, {"json", kManifest}}}));
  NoticeService service;
  EXPECT_EQ(CheckOnce(service), json({{"error", "The update server did not respond."}}));
}

TEST_F(NoticeFetch, AServiceThatCannotBeReachedIsSaidSo) {
  // A port nobody listens on: the connection is refused, as without a network.
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(probe, 0);
  // The zeroed port makes the kernel choose a free one. getsockname reads it back in network byte
  // order, hence the ntohs below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  settings.noticesUrl = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/notices.json";
  SetNetworkSettings(settings);
  NoticeService service;
  EXPECT_EQ(CheckOnce(service),
            json({{"error", "The update service cannot be reached. Check that this computer is "
                            "connected to the internet, then try again."}}));
}

// The 1500 ms delay keeps the first fetch running while the second Check comes in, which is
// dropped rather than queued. The counts are read after the service is destroyed, so a late answer
// would be included in them.
TEST_F(NoticeFetch, ASecondCheckWhileTheFirstRunsIsNeverAnswered) {
  fake.Route("/notices.json",
             json::array({{{"status", 200}, {"delayMs", 1500}, {"json", kManifest}}}));
  Answers first;
  Answers second;
  {
    NoticeService service;
    service.Check("1.0.6", first.Callback());
    service.Check("1.0.6", second.Callback());
    ASSERT_FALSE(first.Next().is_null());
    service.Check("1.0.6", NoticeService::Callback());  // an empty callback is ignored too
  }
  EXPECT_EQ(first.Count(), 1u);
  EXPECT_EQ(second.Count(), 0u);
  EXPECT_EQ(fake.Log().size(), 1u);
}

TEST_F(NoticeFetch, DestroyingTheServiceDuringAFetchGivesItUpWithoutAnAnswer) {
  fake.Route("/notices.json",
             json::array({{{"status", 200}, {"delayMs", 5000}, {"json", kManifest}}}));
  Answers answers;
  std::chrono::steady_clock::time_point destroyed;
  {
    NoticeService service;
    service.Check("1.0.6", answers.Callback());
    // Waits until the request has reached the fake, so that the destructor meets a fetch in flight
    // and not one that has yet to start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fake.Log().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(fake.Log().size(), 1u);
    // Taken as the last step of the block, so the difference below is the time spent in the
    // destructor. The fake answers after 5000 ms, so staying under 3 s means the destructor did
    // not wait for it.
    destroyed = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - destroyed, std::chrono::seconds(3));
  EXPECT_EQ(answers.Count(), 0u);
}

TEST_F(NoticeFetch, AThreadThatCannotStartLeavesLaterChecksWorking) {
  fake.Route("/notices.json", json::array({{{"status", 200}, {"json", kManifest}}}));
  bool isFirst = true;
  // The service starts its threads through this function. The first call throws as std::thread
  // does when the system has no thread to give; Check passes that on and must not stay marked as
  // running, or the next check would be ignored.
  NoticeService service([&isFirst](std::function<void()> body) {
    if (isFirst) {
      isFirst = false;
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  });
  Answers answers;
  EXPECT_THROW(service.Check("1.0.6", answers.Callback()), std::system_error);
  EXPECT_EQ(CheckOnce(service)["latestVersion"], "1.2.0");
}

TEST_F(NoticeFetch, ACallbackThatThrowsIsContainedAndTheNextCheckRuns) {
  fake.Route("/notices.json", json::array({{{"status", 200}, {"json", kManifest}}}));
  NoticeService service;
  // Atomic because the callback may run on the service's thread while this one polls the count.
  std::atomic<int> calls{0};
  testing::internal::CaptureStderr();
  service.Check("1.0.6", [&calls](json) {
    ++calls;
    throw std::runtime_error("page gone");
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (calls == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(CheckOnce(service)["latestVersion"], "1.2.0");
  // The capture spans both checks, so the text of the thrown exception must be in it.
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 1);
  EXPECT_NE(logged.find("page gone"), std::string::npos);
}

}  // namespace
