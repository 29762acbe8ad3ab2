// Token refresh against the fake service.
#include "services/NetworkSettings.h"
#include "services/Tone3000Json.h"
#include "services/Tone3000TokenStore.h"

#include "tests/services/FakeTone3000.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Milliseconds since the epoch as a double, the same unit and type as expiresAt, so the two can be
// compared directly.
double NowMs() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

const char* const kTokenPath = "/api/v1/oauth/token";

// Each test stores tokens with a chosen time left, sets the answer of the token endpoint, calls
// StoredToken and then looks at what was returned, stored and requested.
class StoredTokenRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::UseHome(home.path());
    settings = fake.Settings();
    // The space and the slash show that the id is escaped in the form body.
    settings.clientId = "client id/1";
    SetNetworkSettings(settings);
    Tone3000TokenStore::Clear();
  }
  // Routes the token endpoint to this one answer; a later call replaces it for the next case.
  void Answer(const json& answer) { fake.Route(kTokenPath, json::array({answer})); }

  testsupport::TempFolder home;
  FakeTone3000 fake;
  NetworkSettings settings;
};

TEST_F(StoredTokenRefresh, AUsableTokenIsReturnedWithoutARequest) {
  // An expiry of zero or less means that none is known, and the token is used as it is. 61 s left
  // is just outside the refresh margin; the next test uses 59 s, just inside it.
  for (double expiresAt : {0.0, -5.0, NowMs() + 61000}) {
    Tone3000TokenStore::Save({"access", "refresh", expiresAt});
    EXPECT_EQ(StoredToken(), "access") << expiresAt;
  }
  // 30 s are left, but a token inside the margin that can't be refreshed is not handed out.
  Tone3000TokenStore::Save({"access", "", NowMs() + 30000});  // nothing to refresh with
  EXPECT_EQ(StoredToken(), "");
  Tone3000TokenStore::Clear();
  EXPECT_EQ(StoredToken(), "");
  EXPECT_TRUE(fake.Log().empty());
}

TEST_F(StoredTokenRefresh, ATokenCloseToItsExpiryIsRefreshedThroughTheTokenEndpoint) {
  // The "+" has to reach the endpoint as "%2B", because a bare plus in a form body is read as a
  // space.
  Tone3000TokenStore::Save({"old", "refresh+1", NowMs() + 59000});
  Answer({{"status", 200},
          {"json", {{"access_token", "new"}, {"refresh_token", "r2"}, {"expires_in", 3600}}}});
  const double before = NowMs();
  EXPECT_EQ(StoredToken(), "new");
  const Tone3000Tokens stored = Tone3000TokenStore::Load();
  EXPECT_EQ(stored.accessToken, "new");
  EXPECT_EQ(stored.refreshToken, "r2");
  // The expiry is the time of the answer plus 3600 s. That time lies between "before" and now,
  // which gives the two bounds.
  EXPECT_GE(stored.expiresAt, before + 3600000);
  EXPECT_LE(stored.expiresAt, NowMs() + 3600000);

  const json log = fake.Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], kTokenPath);
  EXPECT_TRUE(log[0]["bearer"].is_null());
  EXPECT_EQ(log[0]["contentType"], "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0]["body"],
            "grant_type=refresh_token&refresh_token=refresh%2B1&client_id=client%20id%2F1");
}

TEST_F(StoredTokenRefresh, RefreshOutcomesDecideWhatIsStoredAndReturned) {
  struct Case {
    const char* name;
    double expiresInMs;  // of the stored token
    json answer;
    std::string returned;
    Tone3000Tokens
        stored;  // expiresAt: 0 means "0", 1 means "the old one", 2 means "in the future"
  };
  const json ok = {{"status", 200}, {"json", {{"access_token", "new"}}}};
  // A 2xx answer with a string access token replaces the old one, and a missing refresh token
  // keeps its old value. An expiry that is absent or not a number is stored as 0. Only
  // invalid_grant erases the tokens; other failures keep them, and the old access token is
  // returned as long as it has not expired. 30 s left is inside the margin, so a refresh is tried.
  const Case cases[] = {
      {"no refresh token or expiry in the answer", 30000, ok, "new", {"new", "refresh", 0}},
      {"a non-numeric expiry",
       30000,
       {{"status", 200}, {"json", {{"access_token", "new"}, {"expires_in", "3600"}}}},
       "new",
       {"new", "refresh", 0}},
      {"a floating expiry",
       30000,
       {{"status", 200}, {"json", {{"access_token", "new"}, {"expires_in", 1.5}}}},
       "new",
       {"new", "refresh", 2}},
      {"invalid_grant",
       30000,
       {{"status", 400}, {"json", {{"error", "invalid_grant"}}}},
       "",
       {"", "", 0}},
      {"500 before the expiry", 30000, {{"status", 500}}, "access", {"access", "refresh", 1}},
      {"500 after the expiry", -1000, {{"status", 500}}, "", {"access", "refresh", 1}},
      {"400 whose body is an array",
       30000,
       {{"status", 400}, {"json", json::array({1})}},
       "access",
       {"access", "refresh", 1}},
      {"400 whose error is no string",
       30000,
       {{"status", 400}, {"json", {{"error", 5}}}},
       "access",
       {"access", "refresh", 1}},
      {"400 with another error",
       30000,
       {{"status", 400}, {"json", {{"error", "invalid_client"}}}},
       "access",
       {"access", "refresh", 1}},
      {"2xx without an access token",
       30000,
       {{"status", 200}, {"json", {{"access_token", 7}}}},
       "access",
       {"access", "refresh", 1}},
  };
  for (const Case& c : cases) {
    // Kept in a variable because the stored value is compared for exact equality below.
    const double oldExpiry = NowMs() + c.expiresInMs;
    Tone3000TokenStore::Save({"access", "refresh", oldExpiry});
    Answer(c.answer);
    EXPECT_EQ(StoredToken(), c.returned) << c.name;
    const Tone3000Tokens stored = Tone3000TokenStore::Load();
    EXPECT_EQ(stored.accessToken, c.stored.accessToken) << c.name;
    EXPECT_EQ(stored.refreshToken, c.stored.refreshToken) << c.name;
    // For 2 the stored value is compared with itself, which leaves the decision to the check after
    // it: an "expires_in" of 1.5 must give a time still ahead, 1500 ms after the answer.
    const double wanted = c.stored.expiresAt == 0   ? 0
                          : c.stored.expiresAt == 1 ? oldExpiry
                                                    : stored.expiresAt;
    EXPECT_EQ(stored.expiresAt, wanted) << c.name;
    if (c.stored.expiresAt == 2) {
      EXPECT_GT(stored.expiresAt, NowMs()) << c.name;
    }
  }
  // One request for each case: a failed refresh, the 500 included, is not sent again.
  EXPECT_EQ(fake.Log().size(), std::size(cases));

  // No answer at all (here: one longer than the cap) keeps the tokens too.
  settings.maxJsonBodyBytes = 10;
  SetNetworkSettings(settings);
  Tone3000TokenStore::Save({"access", "refresh", NowMs() + 30000});
  Answer({{"status", 200}, {"json", {{"access_token", "a-token-longer-than-ten-bytes"}}}});
  EXPECT_EQ(StoredToken(), "access");
  EXPECT_EQ(Tone3000TokenStore::Load().refreshToken, "refresh");
}

TEST_F(StoredTokenRefresh, ADisconnectDuringTheRefreshWinsOverTheRefreshedTokens) {
  Tone3000TokenStore::Save({"old", "refresh", NowMs() + 1000});
  Answer({{"status", 200},
          {"delayMs", 1500},
          {"json", {{"access_token", "new"}, {"refresh_token", "r2"}}}});
  // Differs from "", so the check below proves that the worker did return an empty token.
  std::string returned = "unset";
  std::thread worker([&] { returned = StoredToken(); });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until the request shows in the log. The answer is held back for 1500 ms, so the Clear
  // that follows falls in the middle of the refresh.
  while (fake.Log().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  Tone3000TokenStore::Clear();
  worker.join();
  // The worker must neither return the new token nor save it, or the user would be signed in again
  // after disconnecting.
  EXPECT_EQ(returned, "");
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "");
  EXPECT_EQ(Tone3000TokenStore::Load().refreshToken, "");
}

TEST_F(StoredTokenRefresh, TwoWorkersNeedingARefreshSendOneRequestBetweenThem) {
  Tone3000TokenStore::Save({"old", "refresh", NowMs() + 1000});
  // The delay keeps the first refresh running while the second worker asks. That worker has to
  // wait and then find the new token, which has an hour left and needs no refresh.
  Answer({{"status", 200},
          {"delayMs", 500},
          {"json", {{"access_token", "new"}, {"expires_in", 3600}}}});
  std::string first;
  std::string second;
  std::thread a([&] { first = StoredToken(); });
  std::thread b([&] { second = StoredToken(); });
  a.join();
  b.join();
  EXPECT_EQ(first, "new");
  EXPECT_EQ(second, "new");
  EXPECT_EQ(fake.Log().size(), 1u);
}

TEST_F(StoredTokenRefresh, NoTokenReachesTheErrorLog) {
  // Far enough from expiry that a slow failure still returns the stored token.
  Tone3000TokenStore::Save({"secret-access", "secret-refresh", NowMs() + 30000});
  // Without the extra CA file the fake's certificate can't be verified, so the request fails
  // before an answer arrives.
  settings.extraCaFile.clear();  // the refresh fails in the TLS layer
  SetNetworkSettings(settings);
  testing::internal::CaptureStderr();
  EXPECT_EQ(StoredToken(), "secret-access");
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
}

}  // namespace
