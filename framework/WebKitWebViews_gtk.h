#pragma once
// The WebKitGTK web view host: installs the platform parts of IWebView and of the editor's
// helper view. Call once on the main thread after gtk_init and before web views are made.

#include <gtk/gtk.h>

#include <memory>

#include "framework/IWebView.h"
#include "framework/WebViewHelper.h"

namespace plugin::gtk {

void InstallWebKitWebViews();

std::unique_ptr<IWebViewImpl> MakeWebKitWebViewImpl(IWebView& owner);
std::unique_ptr<IWebViewHelper> MakeGtkWebViewHelper(IWebView& webView, int width, int height);

// Opens a URL the page asked to show in a new window; the web view never opens one itself.
// The default hands http, https and mailto URLs to the desktop's default handler and logs and
// drops the rest.
using ExternalUrlOpener = void (*)(GtkWidget* webView, const char* uri);
ExternalUrlOpener SetExternalUrlOpener(ExternalUrlOpener opener);

}  // namespace plugin::gtk
