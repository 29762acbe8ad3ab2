// A pedal write whose file work runs on a worker thread: started by its request's handler,
// ended by the idle poll when the worker's mark comes through the result queue.

#include <cstdio>
#include <exception>
#include <utility>

#include "engine/Stompforge.h"
#include "web/WebCalls.h"

namespace {

// The worker's mark in the result queue; true when its work returned without throwing.
constexpr const char* kWriteEnded = "__pedalWriteEnded";

}  // namespace

namespace webbridge {

bool IsPedalWriteEnd(const nlohmann::json& result) {
  return result.is_object() && result.contains(kWriteEnded);
}

}  // namespace webbridge

void Stompforge::StartPedalWrite(int resultId, PedalWriteJob job) {
  // No write starts while another runs (the frame refuses it): a thread left is one that ended.
  if (pedalWriteThread.joinable()) pedalWriteThread.join();
  // The worker reaches the engine only through the result queue, which is safe from any thread.
  pedalWriteThread = std::thread([this, resultId, work = std::move(job.work)] {
    bool isDone = false;
    try {
      work([this] { return isPedalWriteStopping.load(); });
      isDone = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Stompforge: a pedal write failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "Stompforge: a pedal write failed with an unknown error\n");
    }
    QueueWebResult(resultId, {{kWriteEnded, isDone}}, false);
  });
  pedalWriteFinish = std::move(job.finish);
}

void Stompforge::FinishPedalWrite(const PendingWebResult& record) {
  if (pedalWriteThread.joinable()) pedalWriteThread.join();
  // Taken first: whatever the end brings, the next write may start after it.
  std::function<nlohmann::json()> finish = std::exchange(pedalWriteFinish, nullptr);
  nlohmann::json reply = {{"error", webbridge::kGenericError}};
  if (finish && record.result.value(kWriteEnded, false)) reply = finish();
  finish = nullptr;  // what a failed write staged goes before the answer
  const bool isRefused = reply.is_object() && reply.contains("error");
  if (record.resultId > 0)
    ResolveWebCall(record.resultId, isRefused ? reply : MakeWebState());
  else if (isRefused)
    PushWebPatch(reply);
  else
    PushWebState();
}

void Stompforge::StopPedalWrite() noexcept {
  // A quit does not wait for the rest of a long copy, which is removed all the same.
  isPedalWriteStopping = true;
  if (pedalWriteThread.joinable()) pedalWriteThread.join();
  pedalWriteFinish = nullptr;
}
