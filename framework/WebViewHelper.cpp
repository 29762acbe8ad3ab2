/*
 * Chooses the view that holds a web view: the installed factory is asked first, and a bare helper
 * steps in when there is none or it returns null.
 */
#include "framework/WebViewHelper.h"

#include <utility>

#include "framework/IWebView.h"

namespace plugin {
namespace {

class BareWebViewHelper final : public IWebViewHelper {
 public:
  BareWebViewHelper(IWebView& webView, int width, int height)
      : mView(webView.OpenWebView(nullptr, 0.0f, 0.0f, static_cast<float>(width),
                                  static_cast<float>(height), 1.0f)) {}
  void* GetView() const override { return mView; }
  // The bare helper has no container of its own, so there is nothing to add or size.
  void AttachTo(void*) override {}
  void SetFrame(float, float) override {}

 private:
  void* mView;
};

// A function-local static is ready even if a factory is installed during static initialisation.
WebViewHelperFactory& Factory() {
  static WebViewHelperFactory factory;
  return factory;
}

}  // namespace

WebViewHelperFactory SetWebViewHelperFactory(WebViewHelperFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

std::unique_ptr<IWebViewHelper> CreateWebViewHelper(IWebView& webView, int width, int height) {
  if (Factory()) {
    if (auto helper = Factory()(webView, width, height)) return helper;
  }
  return std::make_unique<BareWebViewHelper>(webView, width, height);
}

}  // namespace plugin
