/*
 * Checks how RequestIn applies its rate limit, retries after 429 and follows redirects, without a
 * network or real waiting. A scripted transport hands out queued answers and records each exchange
 * with its time, and a fake clock lets the tests measure the waits exactly. With nothing queued
 * the transport answers 200, which many tests count on. A request that ends without an answer
 * shows as status 0. Cancel and stop flags reach the code through global pointers, which have to
 * be reset before the flags they point to go away.
 */
#include "services/NetworkSettings.h"
#include "services/RequestFlags.h"
#include "services/Tone3000Request.h"

#include "tests/services/ScriptedTransport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::seconds;

class RequestRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkSettings settings;
    settings.apiBase = "https://api.test";
    SetNetworkSettings(settings);
    gOperationCanceled = &canceled;
  }
  // The flag is a member of the fixture, so the pointer must be cleared before the fixture is
  // destroyed.
  void TearDown() override { gOperationCanceled = nullptr; }

  HttpResult Send() {
    return RequestIn(environment, "https://api.test/api/v1/user", "GET", "tok", "",
                     "application/json");
  }

  // Null means no header at all, as opposed to an empty header, which still sets hasRetryAfter.
  static HttpAnswer TooMany(const char* retryAfter) {
    HttpAnswer answer;
    answer.status = 429;
    answer.body = "slow down";
    if (retryAfter != nullptr) {
      answer.hasRetryAfter = true;
      answer.retryAfter = retryAfter;
    }
    return answer;
  }

  // Declared ahead of the transport and the environment because both are built from it, and
  // members are initialized in the order of declaration.
  FakeClock clock;
  ScriptedTransport transport{clock};
  RequestRateLimiter limiter;
  RequestEnvironment environment{transport, clock, limiter};
  std::atomic<bool> canceled{false};
};

TEST_F(RequestRetry, TheNinetyFirstRequestWaitsUntilTheOldestIsSixtySecondsOld) {
  const auto start = clock.Now();
  for (int i = 0; i < 90; ++i) {
    ASSERT_EQ(Send().status, 200);
    clock.Advance(10ms);
  }
  EXPECT_EQ(Send().status, 200);
  ASSERT_EQ(transport.SentList().size(), 91u);
  // The 90 requests leave at 0, 10 and so on up to 890 ms, and the clock then stands at 900 ms.
  // The window is full until the first is 60 s old, so the last one waits 59.1 s.
  EXPECT_EQ(transport.SentList().back().at, start + 60s);
  // Long waits are slept in slices of at most 100 ms, which is what lets a cancel be noticed
  // quickly.
  EXPECT_LE(clock.LongestSlice(), 100ms);
}

TEST_F(RequestRetry, ACancelWhileWaitingForTheWindowReturnsWithinASliceAndTakesNoPlace) {
  const auto start = clock.Now();
  // The clock is not advanced here, so all 90 places expire together at start + 60 s.
  for (int i = 0; i < 90; ++i) ASSERT_EQ(Send().status, 200);
  std::chrono::steady_clock::time_point canceledAt{};
  // Called from the fake clock's sleep, so the cancel lands in the middle of the wait, 5 s into
  // the 60. The test of the flag keeps the first moment only.
  clock.onSleep = [&] {
    if (clock.Now() >= start + 5s && !canceled) {
      canceled = true;
      canceledAt = clock.Now();
    }
  };
  const HttpResult result = Send();
  EXPECT_EQ(result.status, 0);
  EXPECT_LE(clock.Now() - canceledAt, 100ms);
  EXPECT_EQ(transport.SentList().size(), 90u);

  // Had the canceled request taken a place, only 89 would fit once the first 90 expire.
  std::chrono::steady_clock::duration wait{};
  for (int i = 0; i < 90; ++i) EXPECT_TRUE(limiter.TryTake(start + 60s, wait)) << i;
  EXPECT_FALSE(limiter.TryTake(start + 60s, wait));
}

TEST_F(RequestRetry, RetryAfterDecidesTheDelayOfTheNextAttempt) {
  struct Case {
    const char* retryAfter;
    milliseconds minimum;
    milliseconds maximum;
  };
  // Whole seconds are used as they stand, blanks around them ignored, up to a cap of 120 s. A date
  // counts from the wall clock at 12:00:00.5 and is rounded up: 12:00:10 is 9.5 s ahead and gives
  // 10 s. Whatever cannot be used falls back to the first backoff step, 1 s plus up to 250 ms.
  const Case cases[] = {
      {"5", 5s, 5s},
      {" 7 ", 7s, 7s},
      {"600", 120s, 120s},
      {"99999999999999999999", 120s, 120s},
      {"-3", 1000ms, 1250ms},
      {"", 1000ms, 1250ms},
      {nullptr, 1000ms, 1250ms},
      {"soon", 1000ms, 1250ms},
      {"Fri, 12 Dec 2025 11:00:00 GMT", 1000ms, 1250ms},  // in the past
      {"Fri, 12 Dec 2025 12:00:30 GMT", 30s, 30s},        // 29.5 s ahead, rounded up
      {"fri, 12 dec 2025 12:00:10 GMT", 10s, 10s},
      {"Fri, 32 Dec 2025 12:00:10 GMT", 1000ms, 1250ms},
      {"Fri, 12 Dec 2025 12:00:10 UTC", 1000ms, 1250ms},
  };
  for (const Case& c : cases) {
    // Fri, 12 Dec 2025 12:00:00.5 GMT: dates are counted from a fraction of a second.
    clock.SetWall(std::chrono::system_clock::time_point(seconds(1'765'540'800)) + 500ms);
    transport.Add(TooMany(c.retryAfter));
    // Each case adds two exchanges, the queued 429 and the transport's default 200; the delay is
    // the time between them.
    const std::size_t before = transport.SentList().size();
    ASSERT_EQ(Send().status, 200);
    ASSERT_EQ(transport.SentList().size(), before + 2);
    const auto delay = transport.SentList()[before + 1].at - transport.SentList()[before].at;
    EXPECT_GE(delay, c.minimum) << (c.retryAfter ? c.retryAfter : "(none)");
    EXPECT_LE(delay, c.maximum) << (c.retryAfter ? c.retryAfter : "(none)");
    clock.Advance(60s);  // keep the window out of the way
  }
  EXPECT_LE(clock.LongestSlice(), 100ms);
}

TEST_F(RequestRetry, FourTooManyAnswersEndWithTheFourthAfterThreeGrowingWaits) {
  // One answer more than may be used: a fifth attempt would take it, and the count of four would
  // show it.
  for (int i = 0; i < 5; ++i) transport.Add(TooMany("junk"));
  const HttpResult result = Send();
  EXPECT_EQ(result.status, 429);
  EXPECT_EQ(result.body, "slow down");
  EXPECT_EQ(result.retryAfterSeconds, 0);
  const auto& sent = transport.SentList();
  ASSERT_EQ(sent.size(), 4u);
  // The header gives no usable delay, so the wait doubles with each attempt, plus up to 250 ms on
  // top.
  const milliseconds expected[] = {1000ms, 2000ms, 4000ms};
  for (int i = 0; i < 3; ++i) {
    const auto delay =
        sent[static_cast<std::size_t>(i) + 1].at - sent[static_cast<std::size_t>(i)].at;
    EXPECT_GE(delay, expected[i]);
    EXPECT_LE(delay, expected[i] + 250ms);
  }
}

TEST_F(RequestRetry, ACancelDuringTheRetryDelayEndsTheRequestWithoutAnAnswer) {
  // Asks for 60 s, so the cancel at 2 s falls well inside the delay. The 429 already received must
  // not be handed back.
  transport.Add(TooMany("60"));
  std::chrono::steady_clock::time_point canceledAt{};
  const auto start = clock.Now();
  clock.onSleep = [&] {
    if (clock.Now() >= start + 2s && !canceled) {
      canceled = true;
      canceledAt = clock.Now();
    }
  };
  const HttpResult result = Send();
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.body.empty());
  EXPECT_LE(clock.Now() - canceledAt, 100ms);
  EXPECT_EQ(transport.SentList().size(), 1u);
}

TEST_F(RequestRetry, AStoppedOrCanceledThreadSendsNothing) {
  std::atomic<bool> stopping{true};
  gRequestStopping = &stopping;
  EXPECT_EQ(Send().status, 0);
  // The flag is a local variable, so the pointer is cleared before it goes; this also lets the
  // cancel flag be tried on its own.
  gRequestStopping = nullptr;
  canceled = true;
  EXPECT_EQ(Send().status, 0);
  EXPECT_TRUE(transport.SentList().empty());
}

TEST_F(RequestRetry, RedirectsAreFollowedWithTheBearerOnlyOnTheApiOrigin) {
  // The path runs from api.test to cdn.test and back. The token is sent, left out and sent again,
  // so it is decided for each hop by its origin and not lost after the first foreign one.
  HttpAnswer moved;
  moved.status = 302;
  moved.location = "https://cdn.test/file";
  transport.Add(moved);
  moved.location = "https://api.test/back";
  transport.Add(moved);
  EXPECT_EQ(
      RequestIn(environment, "https://api.test/start", "POST", "tok", "a=1", "text/plain").status,
      200);
  const auto& sent = transport.SentList();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].exchange.bearerToken, "tok");
  EXPECT_EQ(sent[0].exchange.method, "POST");
  EXPECT_EQ(sent[1].exchange.url, "https://cdn.test/file");
  EXPECT_EQ(sent[1].exchange.bearerToken, "");
  EXPECT_EQ(sent[1].exchange.method, "GET");  // a redirected form post becomes a GET
  EXPECT_EQ(sent[1].exchange.body, "");
  EXPECT_EQ(sent[2].exchange.bearerToken, "tok");
}

TEST_F(RequestRetry, MoreThanFiveRedirectsOrARefusedHopEndWithoutAnAnswer) {
  HttpAnswer moved;
  moved.status = 307;
  moved.location = "https://api.test/again";
  // All six are used up, so none stays queued to disturb the loop below.
  for (int i = 0; i < 6; ++i) transport.Add(moved);
  EXPECT_EQ(Send().status, 0);
  EXPECT_EQ(transport.SentList().size(), 6u);  // the first request and five hops

  for (const char* target :
       {"http://api.test/plain", "file:///etc/passwd", "http://127.0.0.1:9/x"}) {
    moved.location = target;
    transport.Add(moved);
    // Only the first request may be added: the target is turned down before anything goes to it,
    // even plain HTTP on the API's own host.
    const std::size_t before = transport.SentList().size();
    EXPECT_EQ(Send().status, 0) << target;
    EXPECT_EQ(transport.SentList().size(), before + 1) << target;
  }
}

// The same scheme rule holds for the first address and not just for redirect targets.
TEST_F(RequestRetry, AUrlThatIsNotHttpsIsNeverSent) {
  EXPECT_EQ(RequestIn(environment, "http://api.test/x", "GET", "tok", "", "").status, 0);
  EXPECT_EQ(RequestIn(environment, "file:///etc/passwd", "GET", "tok", "", "").status, 0);
  EXPECT_TRUE(transport.SentList().empty());
}

}  // namespace
