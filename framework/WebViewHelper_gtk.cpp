#include "framework/WebKitWebViews_gtk.h"

#include <gtk/gtk.h>

#include "framework/IWebView.h"
#include "framework/WebViewHelper.h"

namespace plugin::gtk {
namespace {

// A GtkFixed: the web view sits at its own bounds inside, as on the platform the editor was
// designed for. The reference is ours, so destroying the host window does not free it.
class GtkWebViewHelper final : public IWebViewHelper {
 public:
  GtkWebViewHelper(IWebView& webView, int width, int height)
      : mFixed(GTK_WIDGET(g_object_ref_sink(gtk_fixed_new()))) {
    gtk_widget_set_size_request(mFixed, width, height);
    auto* view = static_cast<GtkWidget*>(webView.OpenWebView(
        mFixed, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 1.0f));
    if (view) gtk_fixed_put(GTK_FIXED(mFixed), view, 0, 0);
    gtk_widget_show(mFixed);
  }

  ~GtkWebViewHelper() override {
    gtk_widget_destroy(mFixed);
    g_object_unref(mFixed);
  }

  GtkWebViewHelper(const GtkWebViewHelper&) = delete;
  GtkWebViewHelper& operator=(const GtkWebViewHelper&) = delete;

  void* GetView() const override { return mFixed; }

  void AttachTo(void* parent) override {
    auto* container = static_cast<GtkWidget*>(parent);
    if (!container || !GTK_IS_CONTAINER(container) || gtk_widget_get_parent(mFixed)) return;
    if (GTK_IS_FIXED(container)) {
      gtk_fixed_put(GTK_FIXED(container), mFixed, 0, 0);
    } else {
      gtk_container_add(GTK_CONTAINER(container), mFixed);
    }
  }

  void SetFrame(float width, float height) override {
    gtk_widget_set_size_request(mFixed, static_cast<int>(width), static_cast<int>(height));
  }

 private:
  GtkWidget* mFixed;
};

}  // namespace

std::unique_ptr<IWebViewHelper> MakeGtkWebViewHelper(IWebView& webView, int width, int height) {
  return std::make_unique<GtkWebViewHelper>(webView, width, height);
}

}  // namespace plugin::gtk
