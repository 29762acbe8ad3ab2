// Control records on GTK: placing a control's widget in its owner view and its font.
#include "windowing/winlayer_control_gtk.h"

#include <string>

#include "windowing/winlayer_window.h"

namespace {

// A provider added to one style context does not reach the widgets inside it, so each child gets
// it in turn. The forall variant also visits internal children, such as the parts of a combo box.
void ApplyCss(GtkWidget* widget, GtkCssProvider* css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) {
          ApplyCss(child, static_cast<GtkCssProvider*>(data));
        },
        css);
  }
}

}  // namespace

LONG WinLayerGtkControl::ReadStyle(const WinLayerWindow& self) const {
  constexpr LONG kVisible = 0x2000000;
  constexpr LONG kChild = 0x40000000;
  // The visible bit is never taken from the stored style; it is read from the widget below, so it
  // stays right however the widget was shown or hidden.
  LONG bits = KeepsStyleWord() ? (self.style & ~kVisible) : (WidgetStyleBits(self) | kChild);
  const auto& w = static_cast<const WinLayerGtkWindow&>(self);
  if (w.widget && gtk_widget_get_visible(w.widget)) bits |= kVisible;
  return bits;
}

HWND WinLayerAddControl(const WinLayerMakeArgs& args, GtkWidget* outer,
                        std::unique_ptr<WinLayerControl> behaviour,
                        const WinLayerPlacement& placement) {
  // Done before the checks so that the unref on failure really frees the widget.
  g_object_ref_sink(outer);
  auto owner = WinLayerFindGtk(args.owner);
  if (!owner || owner->isNative || owner->destroyState || !GTK_IS_FIXED(owner->widget)) {
    g_object_unref(outer);
    return nullptr;
  }
  auto c = std::make_shared<WinLayerGtkWindow>();
  c->widget = outer;  // the record holds the reference taken above
  c->control = std::move(behaviour);
  c->tag = args.id;
  c->style = args.style & ~0x2000000;
  c->parent = owner->handle;
  const RECT& f = placement.frame;
  c->clientWidth = f.right - f.left;
  c->clientHeight = f.bottom - f.top;
  // Unless the owner is flipped, y grows upward and bottom is the upper edge: in a view 200 high,
  // a frame from 20 to 40 lands at 160.
  const int yDown = owner->isFlipped ? f.top : owner->clientHeight - f.bottom;
  gtk_widget_set_size_request(outer, c->clientWidth, c->clientHeight);
  // The view inside a scrolled control takes the focus, not its frame.
  if (GTK_IS_SCROLLED_WINDOW(outer)) gtk_widget_set_can_focus(outer, FALSE);
  gtk_widget_show_all(outer);
  // Only the outer widget is hidden again; its inner parts stay marked visible, so showing the
  // outer one later is enough.
  if (placement.applyHidden && (args.style & static_cast<int>(0x80000000u))) gtk_widget_hide(outer);
  const HWND h = WINLAYER_Windows().Add(c);
  WinLayerSetWidgetHandle(outer, h);
  if (placement.first) {
    owner->children.insert(owner->children.begin(), h);
  } else {
    owner->children.push_back(h);
  }
  gtk_fixed_put(GTK_FIXED(owner->widget), outer, f.left, yDown);
  return h;
}

// Makes WinLayerHandleOfWidget answer the control's handle for a widget inside it.
void WinLayerTagControlWidget(GtkWidget* inner, HWND control) {
  WinLayerSetWidgetHandle(inner, control);
}

void WinLayerSetControlFont(GtkWidget* widget, int points) {
  // A size of 0 or less leaves the theme's font.
  if (points <= 0) return;
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = "* { font-size: " + std::to_string(points) + "pt; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  ApplyCss(widget, css);
  // The style contexts hold their own references.
  g_object_unref(css);
}

std::shared_ptr<WinLayerGtkWindow> WinLayerFindControl(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  return w && w->control ? w : nullptr;
}
