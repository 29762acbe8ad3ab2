/*
 * Hosts one WebKitGTK view for an owning IWebView and turns WebKit's signals into the owner's
 * events. Opening builds the content manager, the injected scripts, the settings and the view, in
 * that order, and connects the signals last; closing undoes this and may be repeated. Calls from
 * the owner pass through a usability check first, because the host window can destroy the widget
 * while this object still holds a reference to it. Page messages, finished loads, policy questions
 * and download progress come back through static callbacks that receive the object as their user
 * data. The web context is shared with other views, so download signals are sorted by view before
 * they count. Everything runs on the GTK main thread.
 */
#include <webkit2/webkit2.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "framework/ModalChooserMark.h"
#include "framework/PlatformFolders_linux.h"
#include "framework/PageScripts.h"
#include "framework/PlatformPaths.h"
#include "framework/WebContentLoaded.h"
#include "framework/WebKitWebViews_gtk.h"
#include "framework/WebViewContextMenu_gtk.h"
#include "framework/WebViewContext_gtk.h"
#include "framework/WebViewDownloads.h"
#include "framework/WebViewKeys_gtk.h"
#include "framework/WebViewScheme.h"
#include "framework/WebViewScripts.h"
#include "framework/WebViewUrls.h"

namespace plugin::gtk {
namespace {

// Callbacks that raise an owner event catch exceptions and end here, because GLib and WebKit call
// them from C code, through which a C++ exception must not unwind.
void LogException(const char* where, const std::exception& e) {
  fprintf(stderr, "Stompforge web view: %s failed: %s\n", where, e.what());
}

void DefaultOpenExternally(GtkWidget* webView, const char* uri) {
  const std::string text = uri ? uri : "";
  const bool isWebOrMail =
      text.starts_with("https://") || text.starts_with("http://") || text.starts_with("mailto:");
  if (!isWebOrMail) {
    fprintf(stderr, "Stompforge web view: not opening %s in another program\n", text.c_str());
    return;
  }
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is not a window, as for a
  // view not yet placed in one. Hence the GTK_IS_WINDOW test; GTK accepts null as "no parent
  // window".
  GtkWidget* toplevel = webView ? gtk_widget_get_toplevel(webView) : nullptr;
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                              text.c_str(), GDK_CURRENT_TIME, &error)) {
    fprintf(stderr, "Stompforge web view: cannot open %s: %s\n", text.c_str(), error->message);
    g_error_free(error);
  }
}

// Shared by all web views of the process. It is never null, since SetExternalUrlOpener puts the
// default back when given null, so callers use it without a test.
ExternalUrlOpener gOpener = DefaultOpenExternally;

// One script evaluation in flight. The cancellable belongs to the web view that started it:
// closing the view cancels it, and a cancelled call never reaches its completion.
struct ScriptCall {
  CompletionHandlerFunc completion;
};

// Ends one EvaluateJavaScript call. The unique_ptr takes back the ScriptCall that was released to
// WebKit, so it is freed on each way out, cancellation included. On cancellation or a script error
// the completion does not run; a script that ran but gave something other than a string reaches it
// with null. A script ending in "abc" therefore delivers abc, and one ending in 42 delivers null.
void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // A result WebKit cannot hand over (a promise, a function) is no failure: it is not a text.
  const bool isOtherResult = !value && g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR,
                                                       WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT);
  if (!value && !isOtherResult) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      fprintf(stderr, "Error %s\n", error ? error->message : "unknown");
    }
    if (error) g_error_free(error);
    return;
  }
  // Still set here when the result was of a kind WebKit cannot hand over: that case goes on to the
  // completion with a null value, but its error object has to be freed all the same.
  if (error) g_error_free(error);
  if (call->completion) {
    char* text = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    try {
      call->completion(text);
    } catch (const std::exception& e) {
      LogException("script completion", e);
    }
    // The text is freed right after the completion returns, so a completion that needs it longer
    // must copy it. g_free accepts the null of a result that is not a text.
    g_free(text);
  }
  if (value) g_object_unref(value);
}

// Ends one CallPageFunction call. The finish function has to be called to collect the result,
// which is then dropped; errors are logged, except the cancellation that closing or destroying the
// view causes.
void OnPageFunctionDone(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value) g_object_unref(value);
  if (!error) return;
  if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    fprintf(stderr, "Error %s\n", error->message);
  g_error_free(error);
}

// Because the class has two bases, a pointer to one base may differ from the pointer to the whole
// object. Signals are therefore connected with the WebKitWebViewImpl pointer itself, and each
// callback casts its user data back to exactly that type. Disconnecting by data relies on the same
// address.
class WebKitWebViewImpl final : public IWebViewImpl, public SchemeRequestHandler {
 public:
  explicit WebKitWebViewImpl(IWebView& owner) : mOwner(owner) {}
  // IWebView destroys this object while it is being destroyed itself, so derived owners are
  // already gone by then. CloseWebView must for that reason raise no owner event.
  ~WebKitWebViewImpl() override { CloseWebView(); }
  WebKitWebViewImpl(const WebKitWebViewImpl&) = delete;
  WebKitWebViewImpl& operator=(const WebKitWebViewImpl&) = delete;

  void* OpenWebView(void* parent, float x, float y, float width, float height,
                    float scale) override;
  void CloseWebView() override;
  void HideWebView(bool hide) override {
    if (IsUsable()) gtk_widget_set_visible(Widget(), !hide);
  }
  void LoadHTML(const char* html) override {
    // Without a base address the page counts as about:blank, so relative links in the HTML have
    // nothing to resolve against.
    if (IsUsable()) webkit_web_view_load_html(mView, html ? html : "", nullptr);
  }
  void LoadURL(const char* url) override {
    if (IsUsable()) webkit_web_view_load_uri(mView, url ? url : "");
  }
  void LoadFile(const char* fileName, const char* bundleID) override;
  void ReloadPageContent() override {
    if (IsUsable()) webkit_web_view_reload(mView);
  }
  void EvaluateJavaScript(const char* script, CompletionHandlerFunc completion) override;
  void CallPageFunction(const char* name, std::span<const long> numbers) override;
  void EnableScroll(bool) override {}
  void EnableInteraction(bool enable) override;
  void SetWebViewBounds(float x, float y, float width, float height, float scale) override;
  void GetWebRoot(UtilString& path) const override { path.Set(mWebRoot.c_str()); }
  void GetLocalDownloadPathForFile(const char* fileName, UtilString& localPath) override {
    std::string path;
    MakeDownloadPath(folders::Temporary(), fileName ? fileName : "", path);
    localPath.Set(path.c_str());
  }

  void HandleSchemeRequest(WebKitURISchemeRequest* request) override;

 private:
  // What is known of one running download. Both destination fields stay empty until
  // OnDecideDestination has accepted a path, and OnDownloadFailed uses that to choose which
  // address it reports.
  struct Download {
    std::string destinationUri;
    std::string destinationPath;
    bool hasFailed = false;
  };

  GtkWidget* Widget() const { return GTK_WIDGET(mView); }
  // False before opening, after closing, and between the widget's destruction by its window and
  // CloseWebView. In that last state mView is still a valid object, but it must not be driven any
  // more.
  bool IsUsable() const { return mView && !mIsViewDestroyed; }
  void AddUserScripts();
  void ConnectSignals();
  void ForgetDownload(WebKitDownload* download);

  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer self);
  static GtkWidget* OnCreateWebView(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static void OnViewDestroyed(GtkWidget*, gpointer self);
  static void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void OnDownloadData(WebKitDownload* download, guint64, gpointer self);
  static void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnDownloadFinished(WebKitDownload* download, gpointer self);

  IWebView& mOwner;
  // The folder of the page last given to LoadFile, without a trailing slash; empty when there is
  // none. It is kept when the view closes.
  std::string mWebRoot;
  WebKitUserContentManager* mContentManager = nullptr;
  WebKitWebView* mView = nullptr;
  // Shared by all scripts and page function calls of the current view, so that one cancel stops
  // them together.
  GCancellable* mCancellable = nullptr;
  bool mIsViewDestroyed = false;
  bool mIsInteractionEnabled = true;
  // Downloads started by this view. Each key carries a reference of ours, released where the entry
  // is removed, so a pointer in the map cannot be reused for another download.
  std::map<WebKitDownload*, Download> mDownloads;
  // Expires with this object; page messages held back for later check it.
  std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};

// Opening again first closes the view in place, so at most one exists. The parent is not used: the
// caller receives the widget and places it. Position is likewise left to SetWebViewBounds, which
// can move the view once it sits in a GtkFixed.
void* WebKitWebViewImpl::OpenWebView(void* /*parent*/, float x, float y, float width, float height,
                                     float scale) {
  CloseWebView();
  const char* scheme = mOwner.GetCustomUrlScheme();
  // Done before the view is made, so that its first load can already use the scheme.
  if (scheme && *scheme) EnsureSchemeRegistered(scheme);

  mContentManager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(mContentManager, "callback");
  AddUserScripts();

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_allow_universal_access_from_file_urls(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // New-window requests never open a web view (they go to the desktop); without this WebKit
  // drops those a script makes outside a click.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  if (mOwner.GetEnableDevTools()) webkit_settings_set_enable_developer_extras(settings, TRUE);

  // The context and the content manager can be given to a WebKit view only at construction, which
  // is why g_object_new is used and why the manager was filled beforehand. The view takes its own
  // references: the settings can be released at once, while the manager is kept for closing.
  mView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", FrameworkWebContext(),
                                       "user-content-manager", mContentManager, "settings",
                                       settings, nullptr));
  g_object_unref(settings);
  // Ours until CloseWebView, whoever else holds or destroys it.
  g_object_ref_sink(mView);
  mIsViewDestroyed = false;
  mIsInteractionEnabled = true;
  // A cancelled GCancellable stays cancelled, so each opened view needs a new one; with the old
  // one its scripts would all end as cancelled.
  mCancellable = g_cancellable_new();

  if (!mOwner.IsOpaque()) {
    const GdkRGBA transparent = {0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(mView, &transparent);
  }
  ConnectSignals();
  AttachSchemeHandler(mView, this);
  WatchKeys(Widget());
  // Fractions are cut off, so a width of 640.9 asks for 640. GTK treats the request as a minimum
  // size, and the container may give more.
  gtk_widget_set_size_request(Widget(), static_cast<int>(width), static_cast<int>(height));
  webkit_web_view_set_zoom_level(mView, scale > 0.0f ? scale : 1.0);
  (void)x;
  (void)y;
  gtk_widget_show(Widget());
  return mView;
}

// Needs mContentManager and runs before the view exists, so the first page gets the scripts too.
// They are injected at document start, ahead of the page's own scripts, which can then rely on
// them from their first line. Frames inside the page do not get them.
void WebKitWebViewImpl::AddUserScripts() {
  const std::string scripts[] = {SendMessageScript(), ViewportScript(), KeyForwardingScript(false),
                                 KeyForwardingScript(true)};
  for (const std::string& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(mContentManager, script);
    webkit_user_script_unref(script);
  }
}

// The download signal is connected on the shared context, not on the view, so it arrives for other
// views' downloads as well, and OnDownloadStarted has to sort them out. Anything connected to a
// further object here needs its disconnect in CloseWebView, because that object may outlive this
// one.
void WebKitWebViewImpl::ConnectSignals() {
  g_signal_connect(mContentManager, "script-message-received::callback",
                   G_CALLBACK(OnScriptMessage), this);
  g_signal_connect(mView, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(mView, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(mView, "context-menu", G_CALLBACK(OnContextMenu), this);
  g_signal_connect(mView, "create", G_CALLBACK(OnCreateWebView), this);
  g_signal_connect(mView, "destroy", G_CALLBACK(OnViewDestroyed), this);
  g_signal_connect(FrameworkWebContext(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

// Safe to repeat, since a null mView means there is nothing to undo. Handlers are disconnected
// before the widget is destroyed, so OnViewDestroyed runs only when someone else destroys the
// view, not for the destroy below. The two object references go last, as the steps before still
// use them.
void WebKitWebViewImpl::CloseWebView() {
  if (!mView) return;
  // Late callbacks of WebKit must not reach this object or its owner any more.
  g_cancellable_cancel(mCancellable);
  g_clear_object(&mCancellable);
  // Ends only the watching: the owner hears no more of these downloads, but this loop does not
  // cancel them. Handlers go before the reference, because the unref may free the download.
  for (auto& [download, state] : mDownloads) {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
  mDownloads.clear();
  g_signal_handlers_disconnect_by_data(FrameworkWebContext(), this);
  g_signal_handlers_disconnect_by_data(mContentManager, this);
  g_signal_handlers_disconnect_by_data(mView, this);
  DetachSchemeHandler(mView);
  StopWatchingKeys(Widget());
  webkit_user_content_manager_unregister_script_message_handler(mContentManager, "callback");
  gtk_widget_destroy(Widget());
  g_clear_object(&mView);
  g_clear_object(&mContentManager);
  mIsViewDestroyed = false;
}

// Finds the page's full path, records its folder as the web root, then loads it. The root is set
// even when no view is usable, so GetWebRoot answers regardless. For example, "page/a.html"
// without a bundle and with the working directory "/home/u" gives "/home/u/page/a.html" and the
// root "/home/u/page".
void WebKitWebViewImpl::LoadFile(const char* fileName, const char* bundleID) {
  const std::string name = fileName ? fileName : "";
  std::string fullPath;
  if (!bundleID || !*bundleID) {
    fullPath = name;
  } else {
    const std::string ext(PathExtension(name));
    UtilString found;
    GetResourcePathFromBundle(("web/" + name).c_str(), ext.c_str(), found, bundleID);
    fullPath = found.Get();
  }
  // A relative path is resolved against the working directory and cleaned of "." and ".." parts.
  // The error_code form does not throw when that fails; the path then comes out empty and is
  // logged below as not found.
  if (!fullPath.empty() && !fullPath.starts_with('/')) {
    std::error_code error;
    fullPath = std::filesystem::absolute(fullPath, error).lexically_normal().string();
  }
  const size_t slash = fullPath.find_last_of("/\\");
  mWebRoot = slash == std::string::npos ? std::string() : fullPath.substr(0, slash);
  if (fullPath.empty()) fprintf(stderr, "Stompforge web view: page %s not found\n", name.c_str());
  if (!IsUsable()) return;
  const char* scheme = mOwner.GetCustomUrlScheme();
  webkit_web_view_load_uri(mView, PageUrlForPath(scheme ? scheme : "", fullPath).c_str());
}

// A dropped script also drops its completion, which is then never called, so callers must not wait
// for it. Dropping happens without a usable view, with a null script, or while a page is loading.
void WebKitWebViewImpl::EvaluateJavaScript(const char* script, CompletionHandlerFunc completion) {
  if (!IsUsable() || !script || webkit_web_view_is_loading(mView)) return;
  // Ownership passes to OnScriptDone, which WebKit calls once for each started evaluation, also
  // for a cancelled one. The length -1 below means the script ends at its null character.
  auto* call = new ScriptCall{std::move(completion)};
  webkit_web_view_evaluate_javascript(mView, script, -1, nullptr, nullptr, mCancellable,
                                      OnScriptDone, call);
}

// Passes the numbers as named arguments beside a fixed body. With the numbers 3 and 7 the body is
// made for two arguments, and the dictionary holds two entries: PageFunctionArgument(0) with 3 and
// PageFunctionArgument(1) with 7. The names in body and dictionary must agree, so both come from
// the same helpers and the same count.
void WebKitWebViewImpl::CallPageFunction(const char* name, std::span<const long> numbers) {
  if (!IsUsable() || !name || webkit_web_view_is_loading(mView)) return;
  // The body stays the same from call to call; a new script text for every reading grew the
  // web process by about 0.9 KB a call until WebKit's next sweep.
  const std::string body = MakePageFunctionBody(name, numbers.size());
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  for (size_t i = 0; i < numbers.size(); i++) {
    g_variant_builder_add(&arguments, "{sv}", PageFunctionArgument(i).c_str(),
                          g_variant_new_int64(numbers[i]));
  }
  // The builder returns a floating reference. Sinking it makes it ours, so the unref after the
  // call is correct whether or not WebKit keeps a reference of its own.
  GVariant* values = g_variant_ref_sink(g_variant_builder_end(&arguments));
  webkit_web_view_call_async_javascript_function(mView, body.c_str(), -1, values, nullptr, nullptr,
                                                 mCancellable, OnPageFunctionDone, nullptr);
  g_variant_unref(values);
}

// Works on the open view only: OpenWebView starts each new view with interaction enabled, so
// disabling has to be repeated after opening.
void WebKitWebViewImpl::EnableInteraction(bool enable) {
  mIsInteractionEnabled = enable;
  if (!IsUsable()) return;
  // An empty input shape lets clicks fall through to what lies beneath.
  cairo_region_t* none = enable ? nullptr : cairo_region_create();
  // A null region removes the shape and gives the whole widget its input back.
  gtk_widget_input_shape_combine_region(Widget(), none);
  if (none) cairo_region_destroy(none);
}

// The position counts only when the direct parent is a GtkFixed; other containers place their
// children themselves. A scale of zero or less leaves the zoom as it is, unlike in OpenWebView,
// where it becomes 1.
void WebKitWebViewImpl::SetWebViewBounds(float x, float y, float width, float height, float scale) {
  if (!IsUsable()) return;
  GtkWidget* parent = gtk_widget_get_parent(Widget());
  if (parent && GTK_IS_FIXED(parent)) {
    gtk_fixed_move(GTK_FIXED(parent), Widget(), static_cast<int>(x), static_cast<int>(y));
  }
  gtk_widget_set_size_request(Widget(), static_cast<int>(width), static_cast<int>(height));
  if (scale > 0.0f) webkit_web_view_set_zoom_level(mView, scale);
}

// Answers one request for the custom scheme from two folders: "web" in the application's resources
// and, when set, the folder of the page last loaded by LoadFile. The second lets a page loaded
// from elsewhere, say "/home/u/site/a.html", reach files in its own folder. Scheme and folders are
// read anew for each request, so a later LoadFile takes effect at once.
void WebKitWebViewImpl::HandleSchemeRequest(WebKitURISchemeRequest* request) {
  const char* scheme = mOwner.GetCustomUrlScheme();
  UtilString resources;
  BundleResourcePath(resources, nullptr);
  std::vector<std::string> trusted = {std::string(resources.Get()) + "/web"};
  if (!mWebRoot.empty()) trusted.push_back(mWebRoot);
  const SchemeReply reply =
      ServeSchemeRequest(webkit_uri_scheme_request_get_uri(request), scheme ? scheme : "", trusted);
  FinishSchemeRequest(request, reply.status, reply.contentType.c_str(), reply.body.data(),
                      reply.body.size());
}

// Turns the posted value into JSON text, indented by two spaces, and passes it to the owner. A
// value without a JSON form gives null and is dropped. The text is copied into the closure because
// the closure may run after this signal, and its result, are over.
void WebKitWebViewImpl::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                        gpointer self) {
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  char* json = jsc_value_to_json(webkit_javascript_result_get_js_value(result), 2);
  if (!json) return;
  std::string message(json);
  g_free(json);
  // Held back while a modal chooser is open; the view may be gone by the time it runs.
  RunUnlessModalChooserOpen([impl, alive = std::weak_ptr<int>(impl->mAlive), message] {
    // The weak pointer is tested before impl is touched, as impl dangles once the object is gone.
    // Test and use need no lock, since both happen on the main thread.
    if (alive.expired()) return;
    try {
      impl->mOwner.OnMessageFromWebView(message.c_str());
    } catch (const std::exception& e) {
      LogException("page message", e);
    }
  });
}

// Returning TRUE tells WebKit that the decision was made here, so each such path must use, ignore
// or download it; FALSE leaves it to WebKit's default. If the owner throws, the navigation is
// refused.
gboolean WebKitWebViewImpl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (impl->mOwner.OnCanNavigateToURL(uri ? uri : "")) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        gOpener(impl->Widget(), uri);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        const char* uri = webkit_uri_response_get_uri(response);
        const char* mime = webkit_uri_response_get_mime_type(response);
        // The owner is asked again with the address of the response, before its type is
        // considered, so a refused address does not become a download. An accepted type turns the
        // load into a download, which then arrives in OnDownloadStarted.
        if (!impl->mOwner.OnCanNavigateToURL(uri ? uri : "")) {
          webkit_policy_decision_ignore(decision);
        } else if (impl->mOwner.OnCanDownloadMIMEType(mime ? mime : "")) {
          webkit_policy_decision_download(decision);
        } else {
          webkit_policy_decision_use(decision);
        }
        return TRUE;
      }
      default:
        return FALSE;
    }
  } catch (const std::exception& e) {
    LogException("navigation decision", e);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

// Only the end of a load matters, and WebKit reports that after a failed load too. The owner's own
// event comes first and the general notification second; if the first throws, the second is
// skipped.
void WebKitWebViewImpl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  try {
    IWebView& owner = static_cast<WebKitWebViewImpl*>(self)->mOwner;
    owner.OnWebContentLoaded();
    NotifyWebContentLoaded(owner);
  } catch (const std::exception& e) {
    LogException("page load", e);
  }
}

gboolean WebKitWebViewImpl::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                          WebKitHitTestResult*, gpointer) {
  // For this signal TRUE suppresses the menu, so the helper's answer is turned round: when it
  // returns true, WebKit shows the menu as filtered.
  return FilterContextMenu(menu) ? FALSE : TRUE;
}

GtkWidget* WebKitWebViewImpl::OnCreateWebView(WebKitWebView*, WebKitNavigationAction* action,
                                              gpointer self) {
  // window.open() comes here without a policy decision; links with a target go through
  // OnDecidePolicy. Neither gets a web view.
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  gOpener(static_cast<WebKitWebViewImpl*>(self)->Widget(), uri);
  return nullptr;
}

void WebKitWebViewImpl::OnViewDestroyed(GtkWidget*, gpointer self) {
  // The host window went and took the view with it; keep our reference until CloseWebView, but
  // stop using the view.
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  impl->mIsViewDestroyed = true;
  g_cancellable_cancel(impl->mCancellable);
}

// Takes on a download if it belongs to this view. The entry is made before the signals are
// connected, so the later handlers find it.
void WebKitWebViewImpl::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download,
                                          gpointer self) {
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  if (webkit_download_get_web_view(download) != impl->mView) return;
  impl->mDownloads[download] = Download{};
  g_object_ref(download);
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), impl);
  g_signal_connect(download, "received-data", G_CALLBACK(OnDownloadData), impl);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), impl);
  g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), impl);
}

gboolean WebKitWebViewImpl::OnDecideDestination(WebKitDownload* download, gchar* suggested,
                                                gpointer self) {
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  UtilString path;
  try {
    impl->mOwner.OnGetLocalDownloadPathForFile(suggested ? suggested : "", path);
  } catch (const std::exception& e) {
    LogException("download destination", e);
  }
  char* uri = *path.Get() ? g_filename_to_uri(path.Get(), nullptr, nullptr) : nullptr;
  if (!uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  Download& state = impl->mDownloads[download];
  state.destinationPath = path.Get();
  state.destinationUri = uri;
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// The signal's own number is the size of the latest chunk, while the owner gets the running sum:
// chunks of 1000 and 500 bytes report 1000, then 1500. The total is passed as 0.
void WebKitWebViewImpl::OnDownloadData(WebKitDownload* download, guint64, gpointer self) {
  try {
    static_cast<WebKitWebViewImpl*>(self)->mOwner.OnReceivedData(
        static_cast<size_t>(webkit_download_get_received_data_length(download)), 0);
  } catch (const std::exception& e) {
    LogException("download progress", e);
  }
}

// Reports the destination's file address when one was set, otherwise the address that was
// requested. The entry stays, marked as failed, for the "finished" signal that follows. The
// address is a copy, so it survives if the owner closes the view during the event.
void WebKitWebViewImpl::OnDownloadFailed(WebKitDownload* download, GError*, gpointer self) {
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  Download& state = impl->mDownloads[download];
  state.hasFailed = true;
  std::string uri = state.destinationUri;
  if (uri.empty()) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    if (request && webkit_uri_request_get_uri(request)) uri = webkit_uri_request_get_uri(request);
  }
  try {
    impl->mOwner.OnFailedToDownloadFile(uri.c_str());
  } catch (const std::exception& e) {
    LogException("failed download", e);
  }
}

void WebKitWebViewImpl::OnDownloadFinished(WebKitDownload* download, gpointer self) {
  // WebKit sends "finished" after "failed" too.
  auto* impl = static_cast<WebKitWebViewImpl*>(self);
  // Copied because the entry is removed before the owner is called. The owner may then close the
  // view in its event without the entry being released twice.
  const Download state = impl->mDownloads[download];
  impl->ForgetDownload(download);
  if (state.hasFailed) return;
  try {
    impl->mOwner.OnDownloadedFile(state.destinationPath.c_str());
  } catch (const std::exception& e) {
    LogException("finished download", e);
  }
}

// Removes one download and gives back the reference taken in OnDownloadStarted. An unknown
// download is left alone, so that reference is released just once.
void WebKitWebViewImpl::ForgetDownload(WebKitDownload* download) {
  const auto found = mDownloads.find(download);
  if (found == mDownloads.end()) return;
  g_signal_handlers_disconnect_by_data(download, this);
  mDownloads.erase(found);
  g_object_unref(download);
}

}  // namespace

std::unique_ptr<IWebViewImpl> MakeWebKitWebViewImpl(IWebView& owner) {
  return std::make_unique<WebKitWebViewImpl>(owner);
}

// Returns the opener used until now, so a caller can put it back later.
ExternalUrlOpener SetExternalUrlOpener(ExternalUrlOpener opener) {
  return std::exchange(gOpener, opener ? opener : DefaultOpenExternally);
}

// Affects only web views constructed afterwards, so it has to run before the first one is made.
void InstallWebKitWebViews() {
  SetWebViewImplFactory(MakeWebKitWebViewImpl);
  SetWebViewHelperFactory(MakeGtkWebViewHelper);
}

}  // namespace plugin::gtk
