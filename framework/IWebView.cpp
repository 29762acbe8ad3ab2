#include "framework/IWebView.h"

#include <cstdio>
#include <string>
#include <utility>

#include "framework/PageScripts.h"

namespace plugin {
namespace {

// Stands in when no platform part is installed (tools, tests without a display).
class HeadlessWebViewImpl final : public IWebViewImpl {
 public:
  // The null result keeps IWebView::OpenWebView from calling OnWebViewReady.
  void* OpenWebView(void*, float, float, float, float, float) override {
    std::fprintf(stderr, "Stompforge web view: no web view implementation is installed\n");
    return nullptr;
  }
  void CloseWebView() override {}
  void HideWebView(bool) override {}
  void LoadHTML(const char*) override {}
  void LoadURL(const char*) override {}
  void LoadFile(const char*, const char*) override {}
  void ReloadPageContent() override {}
  void EvaluateJavaScript(const char*, CompletionHandlerFunc) override {}
  void EnableScroll(bool) override {}
  void EnableInteraction(bool) override {}
  void SetWebViewBounds(float, float, float, float, float) override {}
  // Clears the output, so callers see an empty path and not earlier content.
  void GetWebRoot(UtilString& path) const override { path.Set(""); }
  void GetLocalDownloadPathForFile(const char*, UtilString& localPath) override {
    localPath.Set("");
  }
};

WebViewImplFactory& Factory() {
  // Constructed on first use, so a factory can be installed even during the static initialisation
  // of another source file.
  static WebViewImplFactory factory;
  return factory;
}

}  // namespace

void IWebViewImpl::CallPageFunction(const char* name, std::span<const long> numbers) {
  // The script text lives only until this call returns, so an implementation that runs it later
  // needs its own copy.
  EvaluateJavaScript(MakePageFunctionScript(name, numbers).c_str(), nullptr);
}

// Returns the previous factory so that the caller can put it back. An empty factory makes later
// views headless.
WebViewImplFactory SetWebViewImplFactory(WebViewImplFactory factory) {
  return std::exchange(Factory(), std::move(factory));
}

IWebView::IWebView(bool opaque, bool enableDevTools, const char* customUrlScheme)
    : mOpaque(opaque), mEnableDevTools(enableDevTools), mCustomUrlScheme(customUrlScheme) {
  // The factory receives a view still under construction: the three settings above can be read,
  // but a virtual call would not reach a derived class yet. A null result falls through to the
  // headless implementation.
  if (Factory()) mImpl = Factory()(*this);
  if (!mImpl) mImpl = std::make_unique<HeadlessWebViewImpl>();
}

IWebView::~IWebView() = default;

void IWebView::OnGetLocalDownloadPathForFile(const char* fileName, UtilString& localPath) {
  mImpl->GetLocalDownloadPathForFile(fileName, localPath);
}

void* IWebView::OpenWebView(void* parent, float x, float y, float width, float height,
                            float scale) {
  void* view = mImpl->OpenWebView(parent, x, y, width, height, scale);
  // Reported only after a successful open, once mImpl has returned the view.
  if (view) OnWebViewReady();
  return view;
}

void IWebView::CloseWebView() {
  mImpl->CloseWebView();
}
void IWebView::HideWebView(bool hide) {
  mImpl->HideWebView(hide);
}
void IWebView::LoadHTML(const char* html) {
  mImpl->LoadHTML(html);
}
void IWebView::LoadURL(const char* url) {
  mImpl->LoadURL(url);
}
void IWebView::LoadFile(const char* fileName, const char* bundleID) {
  mImpl->LoadFile(fileName, bundleID);
}
void IWebView::ReloadPageContent() {
  mImpl->ReloadPageContent();
}

void IWebView::EvaluateJavaScript(const char* script, CompletionHandlerFunc completion) {
  mImpl->EvaluateJavaScript(script, std::move(completion));
}

void IWebView::CallPageFunction(const char* name, std::initializer_list<long> numbers) {
  // The span only refers to the caller's list, which ends with the call.
  mImpl->CallPageFunction(name, std::span(numbers.begin(), numbers.size()));
}

void IWebView::EnableScroll(bool enable) {
  mImpl->EnableScroll(enable);
}
void IWebView::EnableInteraction(bool enable) {
  mImpl->EnableInteraction(enable);
}

void IWebView::SetWebViewBounds(float x, float y, float width, float height, float scale) {
  mImpl->SetWebViewBounds(x, y, width, height, scale);
}

void IWebView::GetWebRoot(UtilString& path) const {
  mImpl->GetWebRoot(path);
}

}  // namespace plugin
