#pragma once
// Key presses that reach a window while its web view has focus. GTK runs a window's
// accelerators before the focused widget, so the host watches the window and passes each such
// press to one replaceable hook first. Main thread only.

#include <gtk/gtk.h>

namespace plugin::gtk {

// Gives a press to the web view: PassToWebView below, handed to the hook by its caller, so
// that a program which installs a hook but never shows a web view does not load the web engine.
using WebViewKeyPass = gboolean (*)(GtkWindow* window, GtkWidget* webView, GdkEventKey* event);

// Returns TRUE when the press was handled; FALSE lets the window go on as usual (accelerators,
// then the focused widget).
using WebViewKeyPressHook = gboolean (*)(GtkWindow* window, GtkWidget* webView, GdkEventKey* event,
                                         WebViewKeyPass passToView);

// Installs the hook every web view uses from now on; returns the previous one. Null restores
// the default.
WebViewKeyPressHook SetWebViewKeyPressHook(WebViewKeyPressHook hook);

// The default: Ctrl alone with one of , a c h q s v w x z goes to the window's accelerators
// first; every key the accelerators leave goes to the web view (passToView).
gboolean DefaultWebViewKeyPress(GtkWindow* window, GtkWidget* webView, GdkEventKey* event,
                                WebViewKeyPass passToView);

// Gives the press to the web view alone, ahead of the window's accelerators, for a hook to
// return. WebKit takes every press at once and asks the page; a press the page did not use it
// sends through the window a second time. On that second arrival this returns FALSE without
// giving the press to the view, so the window goes on as for any unused key: its
// accelerators, the view passing the press up to its parents, then the handlers connected
// after (such as the menus' key equivalents). An unused Ctrl+Z becomes the view's undo:
// WebKitGTK binds no key to it.
gboolean PassToWebView(GtkWindow* window, GtkWidget* webView, GdkEventKey* event);

// Watches the window holding webView (following it when the view moves to another window)
// until StopWatchingKeys: its key presses as above, the menu bar's key (F10) left to the
// window, and its focus: an active window whose focus is on no widget, or on a container of
// the view, gives it to the view.
// Calls on the same view are paired.
void WatchKeys(GtkWidget* webView);
void StopWatchingKeys(GtkWidget* webView);

}  // namespace plugin::gtk
