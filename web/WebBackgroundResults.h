#pragma once
// The callbacks handed to the background services. They run on the services' threads, read
// nothing of the engine and only shape the result and queue it for the idle poll.

#include <string>

#include <nlohmann/json.hpp>

#include "services/NoticeService.h"
#include "services/Tone3000Service.h"

class Stompforge;

namespace webbridge {

// Answers request `resultId` with the result as it is, or merged into the whole state.
Tone3000Callback QueueAnswer(Stompforge& engine, int resultId, bool mergeState);
// The quick-setup search: adds "openTone3000Browser" (true without "error").
Tone3000Callback QueueQuickSetupSearch(Stompforge& engine, int resultId);
// A download's final result, tagged with its job and merged into the state; a finished
// download's folder travels as "__toneFolder" for the idle poll.
Tone3000Callback QueueDownloadResult(Stompforge& engine, int resultId, std::string jobId);
// A download's progress, as unsolicited patches tagged with its job.
Tone3000Progress QueueDownloadProgress(Stompforge& engine, std::string jobId);

// The progress patch, exposed for tests.
nlohmann::json DownloadProgressPatch(const std::string& jobId, int done, int total, int saved,
                                     const std::string& file);

// UI thread: starts or joins the notices fetch for request `resultId` (above 0). One fetch
// answers every request that waits for it. When the fetch cannot start, the other waiting
// requests get the generic error and the failure passes on for this one.
void FetchNoticesFor(Stompforge& engine, int resultId);

}  // namespace webbridge
