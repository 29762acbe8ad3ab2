#pragma once
// One process-wide listener told whenever a web view finishes loading a page, whatever its
// owner's OnWebContentLoaded does: the standalone program times its screenshots by it.
// Main thread only.

#include <functional>

namespace plugin {

class IWebView;

using WebContentLoadedListener = std::function<void(IWebView& webView)>;

// Installs the listener (empty removes it) and returns the previous one.
WebContentLoadedListener SetWebContentLoadedListener(WebContentLoadedListener listener);
// Called by the platform part after the owner's OnWebContentLoaded.
void NotifyWebContentLoaded(IWebView& webView);

}  // namespace plugin
