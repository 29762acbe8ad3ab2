#pragma once
// The view that holds a web view inside the editor window. The editor delegate creates one when
// its window opens, adds it to the host's content view and sizes it; the platform part is made
// by the factory installed with SetWebViewHelperFactory (the WebKitGTK host in the
// application). Main thread only.

#include <functional>
#include <memory>

namespace plugin {

class IWebView;

class IWebViewHelper {
 public:
  virtual ~IWebViewHelper() = default;
  // The platform view (a GtkWidget* here), or null.
  virtual void* GetView() const = 0;
  // Adds the view to the host's content view; null does nothing.
  virtual void AttachTo(void* parent) = 0;
  // The helper's frame becomes (0, 0, width, height).
  virtual void SetFrame(float width, float height) = 0;
};

using WebViewHelperFactory =
    std::function<std::unique_ptr<IWebViewHelper>(IWebView& webView, int width, int height)>;

// Installs the factory CreateWebViewHelper uses from now on; returns the previous one.
WebViewHelperFactory SetWebViewHelperFactory(WebViewHelperFactory factory);

// A helper of frame (0, 0, width, height) that opens webView inside itself with
// OpenWebView(helper, 0, 0, width, height, 1.0). Without a factory the helper has no view of its
// own: it opens the web view without a parent and hands that out.
std::unique_ptr<IWebViewHelper> CreateWebViewHelper(IWebView& webView, int width, int height);

}  // namespace plugin
