// The request frame with fake work: no network.
#include "services/RequestFlags.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"

#include "tests/services/Answers.h"
#include "tests/services/FakeTone3000.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Waits, bounded, until the flag behind this worker's pointer rises.
bool WaitForFlag(const std::atomic<bool>* const& flag) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // The pointer is taken by reference and read again on each pass, so one that is still null
    // counts as a flag not yet raised.
    if (flag != nullptr && flag->load()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// Counts finished workers too, until a later request removes them. The list is shared with running
// requests, hence the lock.
std::size_t WorkerCount(Tone3000Service& service) {
  std::lock_guard<std::mutex> lock(service.State().mutex);
  return service.State().workers.size();
}

// Each test builds its service as a local in the test body, so the service is created after the
// home folder is redirected and destroyed before that folder goes.
class Tone3000Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Disconnect touches the token store, whose first use cleans settings files.
    testsupport::UseHome(home.path());
  }
  testsupport::TempFolder home;
};

TEST_F(Tone3000Frame, AWorkThatThrowsIsAnsweredOnceWithItsTextAndReapedByTheNextRequest) {
  Tone3000Service service;
  Answers answers;
  testing::internal::CaptureStderr();
  service.State().Run([](const Tone3000Answer&) { throw std::runtime_error("bad member"); },
                      answers.Callback(), "");
  // Waiting here before starting the second work fixes the order of the answers, which are checked
  // by index below.
  ASSERT_TRUE(answers.WaitFor(1));
  service.State().Run([](const Tone3000Answer&) { throw 42; }, answers.Callback(), "");
  ASSERT_TRUE(answers.WaitFor(2));
  // Both answered; wait until the second marks itself finished, then a third request reaps both.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    {
      // The lock lives in an inner scope so that it is released before the sleep. An empty list
      // also counts as done, which covers workers already removed.
      std::lock_guard<std::mutex> lock(service.State().mutex);
      bool allDone = true;
      for (const auto& worker : service.State().workers)
        allDone = allDone && worker.finished->load();
      if (allDone) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(1ms);
  }
  service.State().Run(
      [](const Tone3000Answer& answer) {
        answer({{"ok", true}});
      },
      answers.Callback(), "");
  // Three works were started and the two finished ones were removed by the third request, leaving
  // one. The third stays listed even if it has already finished, because nothing has run since to
  // remove it.
  EXPECT_EQ(WorkerCount(service), 1u);
  ASSERT_TRUE(answers.WaitFor(3));
  // Joining the workers first makes sure that their log lines are complete before the captured
  // text is read.
  service.Shutdown();
  const std::string logged = testing::internal::GetCapturedStderr();

  const std::vector<json> all = answers.All();
  EXPECT_EQ(all[0], json({{"error", "Tone3000 response error: bad member"}}));
  // An int carries no message, so the answer uses a fixed text and the log says "unknown
  // exception".
  EXPECT_EQ(all[1], json({{"error", "Unexpected Tone3000 response."}}));
  EXPECT_EQ(all[2], json({{"ok", true}}));
  EXPECT_NE(logged.find("Stompforge Tone3000 error: bad member\n"), std::string::npos);
  EXPECT_NE(logged.find("Stompforge Tone3000 error: unknown exception\n"), std::string::npos);
}

TEST_F(Tone3000Frame, AnOperationIsNeverAnsweredTwice) {
  Tone3000Service service;
  Answers answers;
  std::atomic<int> throwingCalls{0};
  testing::internal::CaptureStderr();
  // Answers, then throws: the frame must not answer again.
  service.State().Run(
      [](const Tone3000Answer& answer) {
        answer({{"first", true}});
        // Dropped: only the first answer of an operation reaches the callback.
        answer({{"second", true}});
        throw std::runtime_error("after the answer");
      },
      answers.Callback(), "");
  // The callback itself throws: contained, logged, not called again.
  service.State().Run(
      [](const Tone3000Answer& answer) {
        answer({{"value", 1}});
      },
      [&throwingCalls](json) {
        ++throwingCalls;
        throw std::runtime_error("callback broke");
      },
      "");
  // No wait for answers is needed, since Shutdown returns only after both works have ended. Only
  // then are the answers, the call count and the log final.
  service.Shutdown();
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answers.All(), std::vector<json>{json({{"first", true}})});
  EXPECT_EQ(throwingCalls, 1);
  EXPECT_NE(logged.find("callback broke"), std::string::npos);
}

TEST_F(Tone3000Frame, WorkStartedAfterShutdownSeesTheStopFlagAndAThrowIsNotAnswered) {
  Tone3000Service service;
  service.Shutdown();
  Answers answers;
  std::atomic<bool> sawStop{false};
  testing::internal::CaptureStderr();
  service.State().Run(
      [&sawStop](const Tone3000Answer&) {
        // Work is still run after a shutdown, but it finds its request already given up and can
        // leave early.
        sawStop = IsRequestGivenUp();
        throw std::runtime_error("late");
      },
      answers.Callback(), "");
  // The late work must have ended before its results are read, and before the locals it refers to
  // go away.
  service.Shutdown();
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(answers.All().empty());
}

TEST_F(Tone3000Frame, CancelDownloadFlagsEveryWorkerWithThatIdAndNoOther) {
  Tone3000Service service;
  Answers answers;
  auto waitForCancel = [](const Tone3000Answer& answer) {
    answer({{"canceled", WaitForFlag(gOperationCanceled)}});
  };
  auto quickCheck = [](const Tone3000Answer& answer) {
    // Leaves time for the three cancel calls below, so that a flag raised by mistake would be seen
    // by the read that follows.
    std::this_thread::sleep_for(300ms);
    answer({{"other", gOperationCanceled->load()}});
  };
  service.State().Run(waitForCancel, answers.Callback(), "7");
  service.State().Run(waitForCancel, answers.Callback(), "7");
  service.State().Run(quickCheck, answers.Callback(), "8");
  service.State().Run(quickCheck, answers.Callback(), "");
  // An empty id marks work that is not a download. Canceling "" must therefore not reach the
  // worker started with "", and "9" matches no worker at all.
  service.CancelDownload("");
  service.CancelDownload("9");
  // Follows the starts without a pause, so an id has to be registered by the time Run returns.
  // Otherwise the cancel would miss its worker, which would then wait out its ten seconds and
  // answer false.
  service.CancelDownload("7");
  ASSERT_TRUE(answers.WaitFor(4));
  service.Shutdown();
  int canceled = 0;
  for (const json& answer : answers.All()) {
    // The four answers can arrive in any order, so they are told apart by member name and not by
    // position.
    if (answer.contains("canceled")) canceled += answer["canceled"].get<bool>() ? 1 : 0;
    if (answer.contains("other")) {
      EXPECT_FALSE(answer["other"].get<bool>());
    }
  }
  EXPECT_EQ(canceled, 2);
}

TEST_F(Tone3000Frame, ShutdownJoinsRunningWorkAndASecondShutdownReturnsAtOnce) {
  Tone3000Service service;
  Answers answers;
  service.State().Run(
      [](const Tone3000Answer& answer) {
        // Ends early only when the stop flag rises, so a true answer shows that Shutdown raises
        // the flag before it joins. Unlike an exception, a regular answer given while stopping is
        // still delivered.
        answer({{"stopped", WaitForFlag(gRequestStopping)}});
      },
      answers.Callback(), "");
  service.Shutdown();
  EXPECT_EQ(answers.All(), std::vector<json>{json({{"stopped", true}})});
  const auto start = std::chrono::steady_clock::now();
  service.Shutdown();
  // Nothing left to join: no wait, whatever the machine's load.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(Tone3000Frame, AnEmptyCallbackIsNeverCalledAndDisconnectKeepsTheServiceConfigured) {
  Tone3000Service service;
  testing::internal::CaptureStderr();
  // Both ways of answering have to cope with an empty callback: a regular answer here and the
  // error made from an exception below.
  service.State().Run(
      [](const Tone3000Answer& answer) {
        answer({{"x", 1}});
      },
      Tone3000Callback(), "");
  service.State().Run([](const Tone3000Answer&) { throw std::runtime_error("quiet"); },
                      Tone3000Callback(), "");
  Tone3000TokenStore::Save({"access", "refresh", 0});
  EXPECT_TRUE(service.IsConfigured());
  service.Disconnect();
  // Being configured does not depend on a saved token: Disconnect clears the access token and the
  // service still reports itself as configured.
  EXPECT_TRUE(service.IsConfigured());
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "");
  service.Shutdown();
  testing::internal::GetCapturedStderr();
}

}  // namespace
