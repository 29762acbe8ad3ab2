#pragma once
// The platform-free face of the web view that shows the page: loading, script evaluation,
// bounds, and overridable events for page messages, navigation and downloads. The platform
// part is an IWebViewImpl, made by the factory installed with SetWebViewImplFactory (the
// WebKitGTK host in the application, a fake in tests). Main thread only.

#include "framework/UtilString.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>

namespace plugin {

class IWebView;

// Receives the result of a script as UTF-8 text, or null when the result is not a text.
using CompletionHandlerFunc = std::function<void(const char* result)>;

// The platform part of one web view. It keeps a reference to its owning IWebView, reads the
// owner's flags and scheme when it opens, and reports to the owner through its On... events:
// OnMessageFromWebView for each "callback" script message (the body as JSON text),
// OnWebContentLoaded when a navigation finishes, and the navigation and download events.
// It is made while the owner is still being constructed, so its constructor must not call the
// owner back. Main thread only.
class IWebViewImpl {
 public:
  virtual ~IWebViewImpl() = default;

  // Builds the platform web view; returns it, or null when it could not be made. The owner
  // calls OnWebViewReady itself after a successful open.
  virtual void* OpenWebView(void* parent, float x, float y, float width, float height,
                            float scale) = 0;
  virtual void CloseWebView() = 0;
  virtual void HideWebView(bool hide) = 0;
  virtual void LoadHTML(const char* html) = 0;
  virtual void LoadURL(const char* url) = 0;
  // Loads "web/" + fileName from the application's resources (fileName itself when bundleID
  // is null or empty), through the owner's custom scheme when one is set; remembers the
  // page's folder as the web root.
  virtual void LoadFile(const char* fileName, const char* bundleID) = 0;
  virtual void ReloadPageContent() = 0;
  // Dropped when there is no web view or a page is still loading; errors are logged.
  virtual void EvaluateJavaScript(const char* script, CompletionHandlerFunc completion) = 0;
  // Calls the page's function of that name, when the page defines one, with the numbers; no
  // result. For calls made many times a second: a web engine may keep each new script text
  // for a while, so a platform part that can pass arguments to a fixed body does. By default
  // it evaluates the call as a script text. Dropped as scripts are.
  virtual void CallPageFunction(const char* name, std::span<const long> numbers);
  virtual void EnableScroll(bool enable) = 0;
  virtual void EnableInteraction(bool enable) = 0;
  virtual void SetWebViewBounds(float x, float y, float width, float height, float scale) = 0;
  virtual void GetWebRoot(UtilString& path) const = 0;
  // A fresh folder for one download; localPath becomes fileName inside it.
  virtual void GetLocalDownloadPathForFile(const char* fileName, UtilString& localPath) = 0;
};

using WebViewImplFactory = std::function<std::unique_ptr<IWebViewImpl>(IWebView& owner)>;

// Installs the factory every IWebView constructed afterwards uses, and returns the previous
// one. Without a factory a web view has no platform part: it never opens, and scripts are
// dropped. Call on the main thread before web views are made.
WebViewImplFactory SetWebViewImplFactory(WebViewImplFactory factory);

class IWebView {
 public:
  IWebView(bool opaque = true, bool enableDevTools = false, const char* customUrlScheme = "");
  virtual ~IWebView();
  IWebView(const IWebView&) = delete;
  IWebView& operator=(const IWebView&) = delete;

  // Events, called by the platform part.
  virtual void OnWebViewReady() {}
  virtual void OnWebContentLoaded() {}
  virtual void OnMessageFromWebView(const char* json) { (void)json; }
  virtual bool OnCanNavigateToURL(const char* url) {
    (void)url;
    return true;
  }
  virtual bool OnCanDownloadMIMEType(const char* mimeType) {
    (void)mimeType;
    return false;
  }
  virtual void OnGetLocalDownloadPathForFile(const char* fileName, UtilString& localPath);
  virtual void OnDownloadedFile(const char* path) { (void)path; }
  virtual void OnFailedToDownloadFile(const char* url) { (void)url; }
  virtual void OnReceivedData(size_t bytesReceived, size_t bytesTotal) {
    (void)bytesReceived;
    (void)bytesTotal;
  }

  // Returns the platform web view, or null. Calls OnWebViewReady when it opened.
  void* OpenWebView(void* parent, float x, float y, float width, float height, float scale = 1.0f);
  void CloseWebView();
  void HideWebView(bool hide);
  void LoadHTML(const char* html);
  void LoadURL(const char* url);
  void LoadFile(const char* fileName, const char* bundleID);
  void ReloadPageContent();
  void EvaluateJavaScript(const char* script, CompletionHandlerFunc completion = nullptr);
  void CallPageFunction(const char* name, std::initializer_list<long> numbers);
  void EnableScroll(bool enable);
  void EnableInteraction(bool enable);
  void SetWebViewBounds(float x, float y, float width, float height, float scale = 1.0f);
  void GetWebRoot(UtilString& path) const;

  // Taken when a web view opens: a change applies to the next web view opened. The scheme is
  // read again by every load and scheme request.
  bool IsOpaque() const { return mOpaque; }
  void SetOpaque(bool opaque) { mOpaque = opaque; }
  bool GetEnableDevTools() const { return mEnableDevTools; }
  void SetEnableDevTools(bool enable) { mEnableDevTools = enable; }
  // Empty means none.
  const char* GetCustomUrlScheme() const { return mCustomUrlScheme.Get(); }
  void SetCustomUrlScheme(const char* scheme) { mCustomUrlScheme.Set(scheme); }

 protected:
  IWebViewImpl& GetImpl() const { return *mImpl; }

 private:
  std::unique_ptr<IWebViewImpl> mImpl;
  bool mOpaque;
  bool mEnableDevTools;
  UtilString mCustomUrlScheme;
};

}  // namespace plugin
