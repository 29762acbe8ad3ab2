/*
 * Turns the page's TONE3000 requests into calls of the bridge services. A handler reads its
 * parameters by position, fills in defaults for optional ones, and either hands the service a
 * callback tied to the request's result id or, for disconnecting and canceling, fills the reply at
 * once. The downloads share engine.currentDownloadJobId, which DownloadTone3000 sets and
 * CancelTone3000Download clears.
 */
#include "web/WebTone3000Calls.h"

#include <string>

#include "engine/Stompforge.h"
#include "web/WebBackgroundResults.h"
#include "web/WebBridgeServices.h"
#include "web/WebJson.h"

namespace webbridge {

namespace {

// Optional parameters: absent ones take their default, present ones keep their type rule.
std::string StringOr(const WebRequest& request, size_t index, std::string fallback) {
  // Indexes start at 0: with two parameters, index 1 is read and index 2 takes the fallback.
  return ParamCount(request.params) > index ? ParamString(request.params, index)
                                            : std::move(fallback);
}

int IntOr(const WebRequest& request, size_t index, int fallback) {
  return ParamCount(request.params) > index ? ParamInt(request.params, index) : fallback;
}

}  // namespace

void LoginTone3000(Stompforge& engine, WebRequest& request) {
  ServicesOf(engine).Tone3000Login(engine, QueueAnswer(engine, request.resultId, true));
}

void DisconnectTone3000(Stompforge& engine, WebRequest& request) {
  ServicesOf(engine).Tone3000Disconnect(engine);
  // The same keys and values that AddSignInKeys gives when no token is stored; keep the two in
  // step.
  request.reply["tone3000Status"] = "Not logged in";
  request.reply["tone3000LoginLabel"] = "Login";
  request.reply["tone3000Connected"] = false;
}

void SelectQuickSetupTone3000(Stompforge& engine, WebRequest& request) {
  // The search that SearchTone3000 makes without parameters, but its result goes to the
  // quick-setup callback.
  ServicesOf(engine).Tone3000Search(engine, "", 1, "trending",
                                    QueueQuickSetupSearch(engine, request.resultId));
}

void SearchTone3000(Stompforge& engine, WebRequest& request) {
  std::string query = StringOr(request, 0, "");
  const int page = IntOr(request, 1, 1);
  std::string sort = StringOr(request, 2, "trending");
  ServicesOf(engine).Tone3000Search(engine, std::move(query), page, std::move(sort),
                                    QueueAnswer(engine, request.resultId, false));
}

void ListTone3000(Stompforge& engine, WebRequest& request) {
  // The library has no default here, unlike the page number.
  std::string library = ParamString(request.params, 0);
  const int page = IntOr(request, 1, 1);
  ServicesOf(engine).Tone3000List(engine, std::move(library), page,
                                  QueueAnswer(engine, request.resultId, false));
}

void SelectTone3000(Stompforge& engine, WebRequest& request) {
  ServicesOf(engine).Tone3000Select(engine, QueueAnswer(engine, request.resultId, false));
}

void CancelTone3000Authorization(Stompforge& engine, WebRequest& request) {
  ServicesOf(engine).Tone3000CancelAuthorization(engine);
  request.reply["tone3000AuthorizationCanceled"] = true;
}

void Tone3000Details(Stompforge& engine, WebRequest& request) {
  std::string toneId = ParamString(request.params, 0);
  ServicesOf(engine).Tone3000Details(engine, std::move(toneId),
                                     QueueAnswer(engine, request.resultId, false));
}

void DownloadTone3000(Stompforge& engine, WebRequest& request) {
  std::string toneId = ParamString(request.params, 0);
  std::string architecture = StringOr(request, 1, "");
  std::string modelId = StringOr(request, 2, "");
  // An empty job id could never be canceled: it counts as absent.
  std::string jobId = StringOr(request, 3, "");
  // A request with result id 42 and no job id runs as job "42".
  if (jobId.empty()) jobId = std::to_string(request.resultId);

  WebBridgeServices& services = ServicesOf(engine);
  // One download is current at a time; a new one cancels the previous.
  if (!engine.currentDownloadJobId.empty())
    services.Tone3000CancelDownload(engine, engine.currentDownloadJobId);
  // Set after the previous job was canceled by its old id, and before the new one starts, so that
  // a cancel arriving during the download finds its match.
  engine.currentDownloadJobId = jobId;
  // jobId is copied in each place, not moved: arguments are evaluated in no fixed order, so a move
  // could empty it for the others.
  services.Tone3000Download(engine, std::move(toneId), std::move(architecture), std::move(modelId),
                            QueueDownloadResult(engine, request.resultId, jobId),
                            QueueDownloadProgress(engine, jobId), jobId);
}

void CancelTone3000Download(Stompforge& engine, WebRequest& request) {
  const std::string& jobId = ParamString(request.params, 0);
  ServicesOf(engine).Tone3000CancelDownload(engine, jobId);
  // Canceling an older job leaves the current one recorded: with "8" current, a cancel of "7"
  // clears nothing here.
  if (jobId == engine.currentDownloadJobId) engine.currentDownloadJobId.clear();
  request.reply["canceled"] = true;
}

}  // namespace webbridge
