/*
 * Shapes what the background services return and hands it to the page through
 * Stompforge::QueueWebResult. The factories return lambdas that keep the request id or job id by
 * value and the engine by reference, so the engine must outlive any call of them. Each result
 * first passes KeepObject, then gets its extra keys, then is queued. Notices work differently:
 * waiting request ids gather in noticeWaitingIds under noticeWaitMutex, and one callback answers
 * them together.
 */
#include "web/WebBackgroundResults.h"

#include <mutex>
#include <utility>
#include <vector>

#include "engine/Stompforge.h"
#include "web/WebBridgeServices.h"
#include "web/WebCalls.h"

namespace webbridge {

namespace {

constexpr const char* kAppVersion = "1.0.6";

// The services answer objects; anything else is no answer the page could read.
void KeepObject(nlohmann::json& result) {
  // Has to run before a callback adds its own keys: writing a named key into a JSON array or
  // string throws. An array result thus becomes an error object.
  if (!result.is_object()) result = {{"error", kGenericError}};
}

// Taking the ids and emptying the list happen under one lock, so an id is handed out once. The
// emptied list is also what lets the next request start a new fetch.
std::vector<int> TakeNoticeWaiters(Stompforge& engine) {
  const std::lock_guard<std::mutex> lock(engine.noticeWaitMutex);
  return std::exchange(engine.noticeWaitingIds, {});
}

}  // namespace

Tone3000Callback QueueAnswer(Stompforge& engine, int resultId, bool mergeState) {
  return [&engine, resultId, mergeState](nlohmann::json result) {
    KeepObject(result);
    engine.QueueWebResult(resultId, std::move(result), mergeState);
  };
}

Tone3000Callback QueueQuickSetupSearch(Stompforge& engine, int resultId) {
  return [&engine, resultId](nlohmann::json result) {
    KeepObject(result);
    // Read after KeepObject, so a result that was no object also gives false here.
    result["openTone3000Browser"] = !result.contains("error");
    engine.QueueWebResult(resultId, std::move(result), false);
  };
}

Tone3000Callback QueueDownloadResult(Stompforge& engine, int resultId, std::string jobId) {
  return [&engine, resultId, jobId = std::move(jobId)](nlohmann::json result) {
    KeepObject(result);
    result["tone3000DownloadJobId"] = jobId;
    if (const auto folder = result.find("quickSetupNamFolder"); folder != result.end()) {
      // Copied before the new key goes in, so the value does not depend on the iterator while the
      // object grows. The folder stays under its first key too.
      nlohmann::json copy = *folder;
      result["__toneFolder"] = std::move(copy);
      result["tone3000Downloaded"] = true;
    }
    engine.QueueWebResult(resultId, std::move(result), true);
  };
}

nlohmann::json DownloadProgressPatch(const std::string& jobId, int done, int total, int saved,
                                     const std::string& file) {
  // With 3 of 10 files done the job counts as in progress; 10 of 10 ends it, and so does 0 of 0.
  return {{"__patch", true},
          {"tone3000DownloadJobId", jobId},
          {"tone3000DownloadInProgress", done < total},
          {"tone3000DownloadCompleted", done},
          {"tone3000DownloadTotal", total},
          {"tone3000DownloadLoaded", saved},
          {"tone3000DownloadFile", file}};
}

Tone3000Progress QueueDownloadProgress(Stompforge& engine, std::string jobId) {
  return
      [&engine, jobId = std::move(jobId)](int done, int total, int saved, const std::string& file) {
        // Result id 0: the idle poll pushes it as a patch.
        engine.QueueWebResult(0, DownloadProgressPatch(jobId, done, total, saved, file), false);
      };
}

void FetchNoticesFor(Stompforge& engine, int resultId) {
  bool isRunning = false;
  {
    const std::lock_guard<std::mutex> lock(engine.noticeWaitMutex);
    // Test and insertion share one lock, so of two requests only one can find the list empty.
    // Request 7 finds it empty and fetches; request 8 then finds 7 there, adds itself and returns,
    // and the callback answers both.
    isRunning = !engine.noticeWaitingIds.empty();
    engine.noticeWaitingIds.push_back(resultId);
  }
  // The service clears its busy mark before it calls back, so a list found empty here means
  // no answer is on its way and a new fetch can start.
  if (isRunning) return;
  try {
    ServicesOf(engine).CheckNotices(engine, kAppVersion, [&engine](nlohmann::json payload) {
      KeepObject(payload);
      const std::vector<int> waiting = TakeNoticeWaiters(engine);
      for (int id : waiting) engine.QueueWebResult(id, payload, false);
    });
  } catch (...) {
    // Emptying the list here keeps later requests from waiting on a fetch that never started. This
    // request's own id is skipped because the rethrown exception reaches Stompforge::OnMessage,
    // which answers it; queueing it too would answer it twice.
    for (int id : TakeNoticeWaiters(engine))
      if (id != resultId) engine.QueueWebResult(id, {{"error", kGenericError}}, false);
    throw;
  }
}

}  // namespace webbridge
