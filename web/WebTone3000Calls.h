#pragma once
// Handlers of the TONE3000 requests. The deferred ones start their operation only for a
// result id above 0 (the frame sees to that); their answers arrive through the callbacks of
// WebBackgroundResults.h.

#include "web/WebCalls.h"

namespace webbridge {

void LoginTone3000(Stompforge& engine, WebRequest& request);
void DisconnectTone3000(Stompforge& engine, WebRequest& request);
void SelectQuickSetupTone3000(Stompforge& engine, WebRequest& request);
void SearchTone3000(Stompforge& engine, WebRequest& request);
void ListTone3000(Stompforge& engine, WebRequest& request);
void SelectTone3000(Stompforge& engine, WebRequest& request);
void CancelTone3000Authorization(Stompforge& engine, WebRequest& request);
void Tone3000Details(Stompforge& engine, WebRequest& request);
void DownloadTone3000(Stompforge& engine, WebRequest& request);
void CancelTone3000Download(Stompforge& engine, WebRequest& request);

}  // namespace webbridge
