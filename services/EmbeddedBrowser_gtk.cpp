// The embedded browser panel on WebKitGTK. Its web view has a web context of its own, so the
// sign-in pages see neither the program's scheme nor its page message handler.
#include "services/BrowserActions.h"
#include "services/PlatformDialogs.h"
#include "services/PlatformDialogs_gtk.h"
#include "services/SignInPanel.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace {

constexpr int kPanelWidth = 920;
constexpr int kPanelHeight = 720;

// Main thread only.
GtkWidget* gEmbeddedBrowser = nullptr;
// The window that was active when the panel opened; a weak pointer, cleared if it goes.
GtkWindow* gPreviousWindow = nullptr;

WebKitWebContext* PanelContext() {
  // Ephemeral: the sign-in session lasts for the run and nothing is written to disk.
  static WebKitWebContext* context = webkit_web_context_new_ephemeral();
  return context;
}

// The view is the panel's only widget: Tab past a page's last control (Shift+Tab before its
// first) would hand the keyboard to the window, where it shows nowhere, and only the next Tab
// brings it back. Every page of the panel goes round instead, after its own handlers.
constexpr char kTabGoesRound[] = R"JS((() => {
  const FOCUSABLE = 'a[href], area[href], button, input, select, textarea, iframe, [contenteditable=""], ' +
    '[contenteditable="true"], [tabindex]:not([tabindex="-1"])';
  const tabbable = () => [...document.querySelectorAll(FOCUSABLE)].filter((e) => !e.disabled &&
    e.tabIndex >= 0 && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  addEventListener('keydown', (e) => {
    if ((e.key !== 'Tab' && e.keyCode !== 9) || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
    const items = tabbable();
    const active = document.activeElement;
    const at = items.indexOf(active);
    let next = null;
    if (!items.length) next = null;
    else if (at < 0) next = !active || active === document.body ? (e.shiftKey ? items[items.length - 1] : items[0]) : null;
    else if (e.shiftKey && at === 0) next = items[items.length - 1];
    else if (!e.shiftKey && at === items.length - 1) next = items[0];
    if (!next && items.length) return;
    e.preventDefault();
    next?.focus();
  });
})();)JS";

WebKitUserContentManager* PanelContent() {
  static WebKitUserContentManager* content = [] {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        kTabGoesRound, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    return manager;
  }();
  return content;
}

void RememberPreviousWindow(GtkWindow* window) {
  if (gPreviousWindow)
    g_object_remove_weak_pointer(G_OBJECT(gPreviousWindow),
                                 reinterpret_cast<gpointer*>(&gPreviousWindow));
  gPreviousWindow = window;
  if (gPreviousWindow)
    g_object_add_weak_pointer(G_OBJECT(gPreviousWindow),
                              reinterpret_cast<gpointer*>(&gPreviousWindow));
}

void DestroyPanel() {
  GtkWidget* panel = gEmbeddedBrowser;
  gEmbeddedBrowser = nullptr;
  if (panel) gtk_widget_destroy(panel);
}

void QueueFocusRestore(GtkWindow* window) {
  std::shared_ptr<GWeakRef> weak(new GWeakRef, [](GWeakRef* ref) {
    g_weak_ref_clear(ref);
    delete ref;
  });
  g_weak_ref_init(weak.get(), window);
  QueueBrowserAction([weak] {
    gpointer alive = g_weak_ref_get(weak.get());
    if (!alive) return;
    gtk_window_present(GTK_WINDOW(alive));
    g_object_unref(alive);
  });
}

void CloseOnMainThread() {
  GtkWindow* previous = gPreviousWindow;
  RememberPreviousWindow(nullptr);
  DestroyPanel();
  if (previous) QueueFocusRestore(previous);
}

// Escape and Ctrl+W leave the panel as its close button does. On the view, ahead of the page:
// the program hands Escape to the focused view itself, past the window.
gboolean OnPanelKeyPress(GtkWidget* view, GdkEventKey* event, gpointer) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event->keyval);
  const bool isClose = (key == GDK_KEY_Escape && modifiers == 0) ||
                       (key == GDK_KEY_w && modifiers == GDK_CONTROL_MASK);
  if (!isClose) return FALSE;
  GtkWidget* panel = gtk_widget_get_toplevel(view);
  if (panel == gEmbeddedBrowser) gtk_widget_hide(panel);
  return TRUE;
}

// WebKit's own error page is a bare line of network jargon on white: the panel says instead,
// in the program's colours, which site it could not reach, with a way to try again.
std::string UnreachablePage(const char* uri, const GError* error) {
  gchar* host = nullptr;
  if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
    if (g_uri_get_host(parsed)) host = g_markup_escape_text(g_uri_get_host(parsed), -1);
    g_uri_unref(parsed);
  }
  gchar* target = g_markup_escape_text(uri, -1);
  gchar* reason = g_markup_escape_text(error->message, -1);
  std::string page =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Cannot connect</title><style>"
      "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
      "background:#1b1e23;color:#e8eaed;font:16px/1.5 sans-serif}"
      "main{max-width:32em;padding:2em}h1{font-size:1.4em;margin:0 0 .5em}"
      ".reason{color:#9aa3ad;font-size:.85em}"
      "a{display:inline-block;margin-top:1em;padding:.45em 1em;border-radius:6px;"
      "background:#8fa3b8;color:#000;text-decoration:none;font-weight:bold}"
      // The main page's ring: light, with the ground's colour on each side of it.
      "a:focus{outline:3px solid #eef0f3;outline-offset:2px;"
      "box-shadow:0 0 0 2px #1b1e23,0 0 0 7px #1b1e23}"
      "</style></head><body><main><h1>The service cannot be reached</h1><p>Stompforge could not "
      "connect to <strong>";
  page += host ? host : target;
  page +=
      "</strong>. Check that this computer is connected to the internet, then try again.</p>"
      "<p class=\"reason\">";
  page += reason;
  page += "</p><a id=\"try-again\" href=\"";
  page += target;
  page += "\">Try again</a></main></body></html>";
  g_free(host);
  g_free(target);
  g_free(reason);
  return page;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A navigation the panel or the user stopped is not a failure to show.
  if (!uri || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      error->domain == WEBKIT_DOWNLOAD_ERROR)
    return FALSE;
  webkit_web_view_load_alternate_html(view, UnreachablePage(uri, error).c_str(), uri, nullptr);
  return TRUE;
}

void OpenOnMainThread(const std::string& url, const std::string& title,
                      BrowserDispatchState& state) {
  if (gEmbeddedBrowser) {
    // A panel replaced by another: the window from before the first one stays recorded, and
    // no focus restore may bring it in front of the new panel.
    DestroyPanel();
  } else {
    RememberPreviousWindow(PlatformDialogs::ActiveWindow());
  }
  GtkWidget* panel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(panel), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(panel), kPanelWidth, kPanelHeight);
  gtk_window_set_position(GTK_WINDOW(panel), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(panel), TRUE);
  // The close button only hides the panel; the sign-in notices and closes it.
  g_signal_connect(panel, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", PanelContext(),
                                            "user-content-manager", PanelContent(), nullptr));
  g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnPanelKeyPress), nullptr);
  gtk_container_add(GTK_CONTAINER(panel), view);
  gEmbeddedBrowser = panel;
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(panel);
  gtk_window_present(GTK_WINDOW(panel));
  gtk_widget_grab_focus(view);
  state.opened.store(true);
}

}  // namespace

bool PlatformDialogs::OpenEmbeddedUrl(const std::string& url, const std::string& title,
                                      const std::atomic<bool>* cancel) {
  return DispatchBrowserAction(
      [url, title](BrowserDispatchState& state) { OpenOnMainThread(url, title, state); }, cancel);
}

bool PlatformDialogs::IsEmbeddedBrowserOpen(const std::atomic<bool>* cancel) {
  return DispatchBrowserAction(
      [](BrowserDispatchState& state) {
        state.opened.store(gEmbeddedBrowser && gtk_widget_get_visible(gEmbeddedBrowser));
      },
      cancel);
}

void PlatformDialogs::CloseEmbeddedBrowser() {
  if (IsMainThread())
    CloseOnMainThread();
  else
    QueueBrowserAction(CloseOnMainThread);
}

SignInPanel EmbeddedBrowserPanel() {
  return {PlatformDialogs::OpenEmbeddedUrl, PlatformDialogs::IsEmbeddedBrowserOpen,
          PlatformDialogs::CloseEmbeddedBrowser};
}
