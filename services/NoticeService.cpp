/*
 * Fetches the notices feed on a background thread and hands the callback either the payload or an
 * object with an "error" text. Check admits one fetch at a time through the busy flag; FetchMain
 * runs FetchNotices, clears the flag and calls back on that same thread. The worker holds plain
 * pointers into State, which stay valid because the destructor raises stopping and then joins.
 */
#include "services/NoticeService.h"

#include "base/JsonText.h"
#include "services/HttpFetch.h"
#include "services/NetworkSettings.h"
#include "services/Tone3000Request.h"
#include "services/UrlPolicy.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

struct NoticeService::State {
  ThreadStarter starter;
  std::thread thread;
  std::atomic<bool> busy{false};
  std::atomic<bool> stopping{false};
};

namespace {

const char* const kUnreadable = "The update information could not be read.";

nlohmann::json FetchNotices(const std::atomic<bool>& stopping, const std::string& currentVersion) {
  const NetworkSettings settings = CurrentNetworkSettings();
  UrlOrigin origin;
  // Checked ahead of the fetch to give a bad address its own message; FetchFollowingRedirects
  // would only return status 0, which reads as an unreadable answer below.
  if (!ParseUrlOrigin(settings.noticesUrl, origin) ||
      !IsFetchAllowed(settings.noticesUrl, settings.allowLoopbackHttp))
    return {{"error", "The update address is invalid."}};

  HttpExchange exchange;
  exchange.url = settings.noticesUrl;
  exchange.userAgent = ServiceUserAgent();
  exchange.timeoutMs = settings.feedTimeoutMs;
  exchange.waitMs = settings.feedWaitMs;
  exchange.maxBodyBytes = settings.maxFeedBodyBytes;
  exchange.allowLoopbackHttp = settings.allowLoopbackHttp;
  exchange.extraCaFile = settings.extraCaFile;
  // Lets the destructor end a running transfer at its next poll instead of waiting out the
  // time-out.
  exchange.shouldAbort = [&stopping] { return stopping.load(); };
  // The feed never gets a token: no origin is given one.
  const HttpAnswer answer = FetchFollowingRedirects(SystemHttpTransport(), std::move(exchange), "");
  if (answer.timedOut) return {{"error", "The update server did not respond."}};
  // Said as the sign-in window says it: no network is no unreadable answer.
  if (answer.unreachable)
    return {{"error",
             "The update service cannot be reached. Check that this computer is connected to "
             "the internet, then try again."}};
  if (answer.status != 200 || answer.body.empty()) return {{"error", kUnreadable}};
  const nlohmann::json manifest = basetext::ReadJsonText(answer.body).value;
  if (manifest.is_discarded()) return {{"error", kUnreadable}};
  return NoticeService::BuildPayload(manifest, currentVersion);
}

void FetchMain(std::atomic<bool>* busy, const std::atomic<bool>* stopping, std::string version,
               NoticeService::Callback callback) {
  nlohmann::json answer;
  // An exception that left the thread's function would end the program, so each one becomes an
  // error answer.
  try {
    answer = FetchNotices(*stopping, version);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Stompforge notices error: %s\n", error.what());
    answer = {{"error", kUnreadable}};
  } catch (...) {
    std::fputs("Stompforge notices error: unknown exception\n", stderr);
    answer = {{"error", kUnreadable}};
  }
  // Cleared before the callback, so a Check from another thread is accepted meanwhile, but waits
  // in its join until the callback has returned.
  busy->store(false);
  // The owner is going away: whatever the callback would reach may already be gone.
  if (stopping->load()) return;
  try {
    callback(std::move(answer));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Stompforge notices error: the answer's callback failed: %s\n",
                 error.what());
  } catch (...) {
    std::fputs("Stompforge notices error: the answer's callback failed\n", stderr);
  }
}

}  // namespace

NoticeService::NoticeService(ThreadStarter starter) : state_(std::make_unique<State>()) {
  state_->starter = starter ? std::move(starter) : [](std::function<void()> body) {
    return std::thread(std::move(body));
  };
}

NoticeService::~NoticeService() {
  // Raised before the join, or the join would last as long as the fetch.
  state_->stopping.store(true);
  if (state_->thread.joinable()) state_->thread.join();
}

void NoticeService::Check(std::string currentVersion, Callback callback) {
  if (!callback) return;
  bool expected = false;
  // Tests and sets the flag in one step, so of two simultaneous checks one goes on; the other is
  // dropped without its callback being called.
  if (!state_->busy.compare_exchange_strong(expected, true)) return;
  try {
    // The previous worker has cleared busy but may not have been joined, and assigning over a
    // joinable std::thread ends the program.
    if (state_->thread.joinable()) state_->thread.join();
    State* state = state_.get();
    state_->thread = state_->starter(
        [state, version = std::move(currentVersion), callback = std::move(callback)]() mutable {
          FetchMain(&state->busy, &state->stopping, std::move(version), std::move(callback));
        });
  } catch (...) {
    // Without this no later check would ever run.
    state_->busy.store(false);
    // The caller learns that no thread was started; the callback is not called.
    throw;
  }
}
