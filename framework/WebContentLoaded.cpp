/*
 * Keeps the one listener in a function-local static created on first use; setting swaps it and
 * hands back the old one, and notifying calls it unless it is empty.
 */
#include "framework/WebContentLoaded.h"

#include <utility>

namespace plugin {
namespace {

WebContentLoadedListener& Listener() {
  static WebContentLoadedListener listener;
  return listener;
}

}  // namespace

WebContentLoadedListener SetWebContentLoadedListener(WebContentLoadedListener listener) {
  return std::exchange(Listener(), std::move(listener));
}

void NotifyWebContentLoaded(IWebView& webView) {
  // A copy: the listener may replace itself.
  const WebContentLoadedListener listener = Listener();
  if (listener) listener(webView);
}

}  // namespace plugin
