// The request layer against the fake service over real TLS on 127.0.0.1.
#include "services/HttpTransport.h"
#include "services/NetworkSettings.h"
#include "services/RequestFlags.h"
#include "services/Tone3000Request.h"

#include "tests/services/FakeClock.h"
#include "tests/services/FakeTone3000.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Each test has its own fake process, so routes and log entries do not carry over between tests. A
// test that changes settings passes them to SetNetworkSettings again before its next request.
class HttpRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = fake.Settings();
    SetNetworkSettings(settings);
    // json::array is spelled out because nlohmann reads a brace list of string-led pairs as an
    // object; a route needs a list of answers.
    fake.Route("/api/v1/echo", json::array({{{"status", 200}, {"json", {{"ok", true}}}}}));
  }
  std::string Url(const std::string& path) const { return fake.Base() + path; }
  // For the addresses that Url cannot give: the second TLS port, which is another origin on the
  // same host, and the plain port.
  std::string PortUrl(int port, const std::string& path, const char* scheme = "https") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
  }

  FakeTone3000 fake;
  NetworkSettings settings;
};

TEST_F(HttpRequest, ARequestCarriesTheUserAgentTheBearerAndItsBodyWithTheContentType) {
  // The body holds & and %20 so that the comparison with the log also shows that it is sent byte
  // for byte, without a second round of escaping.
  const HttpResult result = Request(Url("/api/v1/echo"), "POST", "tok-123", "a=1&b=%20",
                                    "application/x-www-form-urlencoded");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(json::parse(result.body), json({{"ok", true}}));
  const json log = fake.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["bearer"], "tok-123");
  EXPECT_EQ(log[0]["body"], "a=1&b=%20");
  EXPECT_EQ(log[0]["contentType"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0]["userAgent"], "Stompforge/1.0.6");
}

// Both methods are tried because a POST without a body is the case where a content type could slip
// in. The empty token also has to leave out the bearer, which the log shows as null.
TEST_F(HttpRequest, AnEmptyBodySendsNoContentTypeWhateverTheCallerGives) {
  EXPECT_EQ(Request(Url("/api/v1/echo"), "GET", "", "", "application/json").status, 200);
  EXPECT_EQ(Request(Url("/api/v1/echo"), "POST", "", "", "application/json").status, 200);
  const json log = fake.Log();
  ASSERT_EQ(log.size(), 2u);
  for (const json& entry : log) {
    EXPECT_TRUE(entry["contentType"].is_null()) << entry.dump();
    EXPECT_TRUE(entry["bearer"].is_null()) << entry.dump();
  }
  EXPECT_EQ(log[1]["method"], "POST");
}

TEST_F(HttpRequest, AnAnswerSlowerThanTheTimeOutEndsWithStatusZero) {
  // The limit is 1 s, the answer comes after 8 s and the test allows 6 s. A pass therefore means
  // that the time-out ended the request, not the late answer.
  settings.requestTimeoutMs = 1000;
  SetNetworkSettings(settings);
  fake.Route("/slow", json::array({{{"status", 200}, {"delayMs", 8000}, {"body", "late"}}}));
  const auto start = Clock::now();
  const HttpResult result = Request(Url("/slow"), "GET", "", "", "");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.body.empty());
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(6000));
}

TEST_F(HttpRequest, ACancelWhileTheBodyArrivesEndsTheRequestAtOnce) {
  fake.Route("/drip", json::array({{{"status", 200}, {"bodyBytes", 200 * 1024}, {"dripMs", 50}}}));
  std::atomic<bool> canceled{false};
  // The status starts at -1, so the 0 expected below can only have come from the request.
  HttpResult result{-1, 0, ""};
  Clock::time_point returned{};
  std::thread worker([&] {
    // The flag is set on the thread that makes the request, and reset there before the thread
    // ends, so no pointer to this test's local variable stays behind.
    gOperationCanceled = &canceled;
    result = Request(Url("/drip"), "GET", "", "", "");
    returned = Clock::now();
    gOperationCanceled = nullptr;
  });
  // Cancel once the fake has the request and drips the body.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  // Only this thread talks to the fake's command pipe; the worker reaches it over the network. The
  // 20 s bound keeps a request that never arrives from hanging the loop.
  while (fake.Log().empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The log shows only that the request arrived. The extra 200 ms gives the body time to start, so
  // that the cancel hits a transfer under way.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Taken before the flag is set, so the measured span covers the whole reaction. The worker's
  // plain variables are read only after join, which orders the accesses.
  const auto canceledAt = Clock::now();
  canceled = true;
  worker.join();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.body.empty());
  // The layer looks every 50 ms; the margin is for loaded sanitizer runs.
  EXPECT_LT(returned - canceledAt, std::chrono::milliseconds(400))
      << std::chrono::duration_cast<std::chrono::milliseconds>(returned - canceledAt).count()
      << " ms";
}

TEST_F(HttpRequest, OnlyHttpsIsFetchedUnlessTheTestSwitchAllowsLoopbackHttp) {
  // The fake puts its own port number in place of {plain}, since the port is not known before it
  // starts.
  fake.Route("/to-http",
             json::array({{{"status", 302},
                           {"headers", {{"Location", "http://127.0.0.1:{plain}/api/v1/echo"}}}}}));
  fake.Route("/to-file",
             json::array({{{"status", 302}, {"headers", {{"Location", "file:///etc/passwd"}}}}}));

  EXPECT_EQ(Request(PortUrl(fake.PlainPort(), "/api/v1/echo", "http"), "GET", "", "", "").status,
            0);
  // A refused redirect target gives status 0, not the 302 that was received, so a caller cannot
  // take it for an answer.
  EXPECT_EQ(Request(Url("/to-http"), "GET", "", "", "").status, 0);
  EXPECT_EQ(Request(Url("/to-file"), "GET", "", "", "").status, 0);
  json log = fake.Log();
  ASSERT_EQ(log.size(), 2u);  // the two redirects, nothing on the plain port
  for (const json& entry : log) EXPECT_EQ(entry["port"], fake.TlsPort());

  settings.allowLoopbackHttp = true;
  SetNetworkSettings(settings);
  // The switch opens plain http on loopback only; the file target still ends with 0 in the next
  // request.
  EXPECT_EQ(Request(Url("/to-http"), "GET", "", "", "").status, 200);
  EXPECT_EQ(Request(Url("/to-file"), "GET", "", "", "").status, 0);
  log = fake.Log();
  // Entries 0 and 1 are the redirects from the first round, 2 is the second /to-http and 3 is the
  // request that followed it to the plain port.
  EXPECT_EQ(log[3]["port"], fake.PlainPort());
}

// The API origin comes from apiBase, which names the first TLS port. The second port has the same
// host but is a different origin, so it must not see the token, neither after a redirect nor when
// the caller asks for it directly.
TEST_F(HttpRequest, TheBearerGoesOnlyToTheApiOrigin) {
  fake.Route("/to-path",
             json::array({{{"status", 302}, {"headers", {{"Location", "/api/v1/echo"}}}}}));
  fake.Route("/to-other-port",
             json::array({{{"status", 307},
                           {"headers", {{"Location", "https://127.0.0.1:{tls2}/api/v1/echo"}}}}}));
  EXPECT_EQ(Request(Url("/to-path"), "GET", "tok", "", "").status, 200);
  EXPECT_EQ(Request(Url("/to-other-port"), "GET", "tok", "", "").status, 200);
  EXPECT_EQ(Request(PortUrl(fake.OtherTlsPort(), "/api/v1/echo"), "GET", "tok", "", "").status,
            200);
  const json log = fake.Log();
  // The first two calls leave two entries each, the redirect and its target, and the direct call
  // leaves one: 2 + 2 + 1 = 5.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0]["bearer"], "tok");
  EXPECT_EQ(log[1]["bearer"], "tok");  // the same origin, another path
  EXPECT_EQ(log[2]["bearer"], "tok");
  EXPECT_EQ(log[3]["port"], fake.OtherTlsPort());
  EXPECT_TRUE(log[3]["bearer"].is_null());
  EXPECT_TRUE(log[4]["bearer"].is_null());
}

TEST_F(HttpRequest, ABodyFollowsA307Or308OnlyToItsOwnOrigin) {
  // These two codes tell a client to repeat the method and the body at the new address, which is
  // how a refresh token or a sign-in code could travel to another origin.
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    // Starts the log at index 0 again for the second status. It also drops the route from SetUp,
    // which is why the echo route is set once more.
    fake.Clear();
    fake.Route("/api/v1/echo", json::array({{{"status", 200}, {"json", {{"ok", true}}}}}));
    fake.Route(
        "/to-other-port",
        json::array({{{"status", status},
                      {"headers", {{"Location", "https://127.0.0.1:{tls2}/api/v1/echo"}}}}}));
    fake.Route("/to-path",
               json::array({{{"status", status}, {"headers", {{"Location", "/api/v1/echo"}}}}}));

    // The same answer as any other failure: no status, no body, nothing sent on.
    const HttpResult away = Request(Url("/to-other-port"), "POST", "", "refresh_token=secret",
                                    "application/x-www-form-urlencoded");
    EXPECT_EQ(away.status, 0);
    EXPECT_TRUE(away.body.empty());
    EXPECT_EQ(Request(Url("/to-path"), "POST", "", "code=c&code_verifier=v",
                      "application/x-www-form-urlencoded")
                  .status,
              200);
    // Without a body there is nothing to give away.
    EXPECT_EQ(Request(Url("/to-other-port"), "GET", "", "", "").status, 200);

    const json log = fake.Log();
    // The refused POST leaves one entry (0), the POST that stays on its origin two (1 and 2), and
    // the GET two (3 and 4). A body sent on to the other port would add a sixth.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0]["path"], "/to-other-port");
    EXPECT_EQ(log[1]["path"], "/to-path");
    EXPECT_EQ(log[2]["method"], "POST");
    EXPECT_EQ(log[2]["path"], "/api/v1/echo");
    EXPECT_EQ(log[2]["body"], "code=c&code_verifier=v");
    EXPECT_EQ(log[4]["port"], fake.OtherTlsPort());
    for (const json& entry : log) {
      if (entry["port"] == fake.OtherTlsPort()) {
        EXPECT_EQ(entry["body"], "") << entry.dump();
      }
    }
  }
}

// The cap is inclusive: 1000 bytes pass and 1001 fail. Past the cap the result is status 0 with an
// empty body, because a cut body with status 200 would look complete to the caller.
TEST_F(HttpRequest, ABodyLongerThanItsCapIsAFailureNeverACutSuccess) {
  settings.maxJsonBodyBytes = 1000;
  settings.maxCaptureBodyBytes = 3000;
  SetNetworkSettings(settings);
  fake.Route("/exact", json::array({{{"status", 200}, {"bodyBytes", 1000}}}));
  fake.Route("/long", json::array({{{"status", 200}, {"bodyBytes", 1001}}}));
  fake.Route("/capture", json::array({{{"status", 200}, {"bodyBytes", 3000}}}));
  const HttpResult exact = Request(Url("/exact"), "GET", "", "", "");
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(exact.body.size(), 1000u);
  const HttpResult tooLong = Request(Url("/long"), "GET", "", "", "");
  EXPECT_EQ(tooLong.status, 0);
  EXPECT_TRUE(tooLong.body.empty());
  // The same 3000 bytes pass under the capture cap and fail under the default one in the next
  // call, so the limit follows the argument, not the path.
  EXPECT_EQ(Request(Url("/capture"), "GET", "", "", "", RequestBodyLimit::Capture).body.size(),
            3000u);
  EXPECT_EQ(Request(Url("/capture"), "GET", "", "", "").status, 0);
}

TEST_F(HttpRequest, AnUntrustedCertificateIsRefusedAndNoSecretReachesTheLog) {
  // Without the extra CA file nothing vouches for the self-signed certificate. The TLS handshake
  // fails before any HTTP is sent, which is why the fake's log must be empty.
  settings.extraCaFile.clear();
  SetNetworkSettings(settings);
  testing::internal::CaptureStderr();
  const HttpResult result =
      Request(Url("/api/v1/echo"), "POST", "secret-token-42", "refresh_token=secret-refresh",
              "application/x-www-form-urlencoded");
  // Ends the capture before the checks, so their own messages reach the console. The token and the
  // body both contain "secret", so one search covers the two.
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(fake.Log().empty());
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
}

TEST_F(HttpRequest, ATooManyRequestsAnswerIsRetriedAfterItsRetryAfter) {
  fake.Route("/busy", json::array({{{"status", 429}, {"headers", {{"Retry-After", "1"}}}},
                                   {{"status", 200}, {"body", "done"}}}));
  // The fake clock lets the wait pass without real time, while the system transport still goes to
  // the fake service. The environment is declared last and so is destroyed first, before the clock
  // and the limiter it was given.
  FakeClock clock;
  RequestRateLimiter window;
  const ScopedRequestEnvironment environment({SystemHttpTransport(), clock, window});
  const HttpResult result = Request(Url("/busy"), "GET", "", "", "");
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "done");
  // Slept adds up all sleeps, so the sum is one second even if the wait is made in slices.
  EXPECT_EQ(clock.Slept(), std::chrono::seconds(1));
  EXPECT_EQ(fake.Log().size(), 2u);
}

}  // namespace
