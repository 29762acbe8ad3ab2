#pragma once
// A platform part for web views in tests: records what the framework asks of the web view and
// lets a test play the page (messages, finished loads).

#include "framework/IWebView.h"

#include <span>
#include <string>
#include <vector>

namespace stompforge_test {

class FakeWebViewImpl : public plugin::IWebViewImpl {
 public:
  explicit FakeWebViewImpl(plugin::IWebView& owner) : mOwner(owner) {}

  // The page.
  void InjectMessage(const char* json) { mOwner.OnMessageFromWebView(json); }
  void FinishLoading() {
    isLoading = false;
    mOwner.OnWebContentLoaded();
  }

  void* OpenWebView(void*, float x, float y, float width, float height, float scale) override {
    isOpen = true;
    bounds = {x, y, width, height, scale};
    return this;
  }
  void CloseWebView() override { isOpen = false; }
  void HideWebView(bool hide) override { isHidden = hide; }
  void LoadHTML(const char* html) override { Load(std::string("html:") + html); }
  void LoadURL(const char* url) override { Load(url); }
  void LoadFile(const char* fileName, const char* bundleID) override {
    Load(std::string("file:") + fileName + "|" + (bundleID ? bundleID : ""));
  }
  void ReloadPageContent() override { isLoading = true; }
  void EvaluateJavaScript(const char* script, plugin::CompletionHandlerFunc completion) override {
    if (!isOpen || isLoading) {
      droppedScripts.push_back(script);
      return;
    }
    scripts.push_back(script);
    if (completion) completion(nullptr);
  }
  // Read back as the script text it stands for, in order among the scripts; the names show
  // which went as a function call.
  void CallPageFunction(const char* name, std::span<const long> numbers) override {
    if (isOpen && !isLoading) pageFunctions.push_back(name);
    IWebViewImpl::CallPageFunction(name, numbers);
  }
  void EnableScroll(bool enable) override { isScrollEnabled = enable; }
  void EnableInteraction(bool enable) override { isInteractionEnabled = enable; }
  void SetWebViewBounds(float x, float y, float width, float height, float scale) override {
    bounds = {x, y, width, height, scale};
  }
  void GetWebRoot(UtilString& path) const override { path.Set(webRoot.c_str()); }
  void GetLocalDownloadPathForFile(const char* fileName, UtilString& localPath) override {
    localPath.SetFormatted(1024, "/downloads/%s", fileName);
  }

  bool isOpen = false;
  bool isHidden = false;
  bool isLoading = false;
  bool isScrollEnabled = true;
  bool isInteractionEnabled = true;
  std::vector<float> bounds;
  std::vector<std::string> loads;
  std::vector<std::string> scripts;
  std::vector<std::string> droppedScripts;
  std::vector<std::string> pageFunctions;
  std::string webRoot;

 private:
  void Load(std::string what) {
    loads.push_back(std::move(what));
    isLoading = true;
  }

  plugin::IWebView& mOwner;
};

// Installs a factory of fakes for its lifetime; last() is the fake made most recently.
class ScopedFakeWebViews {
 public:
  ScopedFakeWebViews() {
    mPrevious = plugin::SetWebViewImplFactory([this](plugin::IWebView& owner) {
      auto impl = std::make_unique<FakeWebViewImpl>(owner);
      mLast = impl.get();
      return std::unique_ptr<plugin::IWebViewImpl>(std::move(impl));
    });
  }
  ~ScopedFakeWebViews() { plugin::SetWebViewImplFactory(std::move(mPrevious)); }
  ScopedFakeWebViews(const ScopedFakeWebViews&) = delete;
  ScopedFakeWebViews& operator=(const ScopedFakeWebViews&) = delete;

  FakeWebViewImpl* last() const { return mLast; }

 private:
  plugin::WebViewImplFactory mPrevious;
  FakeWebViewImpl* mLast = nullptr;
};

}  // namespace stompforge_test
