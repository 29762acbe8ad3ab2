// Control records on GTK: placing a control's widget in its owner view and its font.
#include "windowing/controls/winlayer_control_gtk.h"

#include <string>

#include "windowing/windows/winlayer_window.h"

namespace {

constexpr char kFontKey[] = "winlayer-font";

// A provider added to one style context does not reach child widgets, so the walk adds it to each
// of them, internal children included. Children created later are not covered.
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

// The control's one font rule, on the widget and the widgets inside it: a later font replaces
// an earlier one rather than competing with it.
void SetFontRule(GtkWidget* widget, const std::string& declarations) {
  const std::string rule = "* { " + declarations + " }";
  auto* css = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), kFontKey));
  // The first font creates the provider and attaches it throughout; the widget's data then owns
  // the creating reference. Later fonts find it there and just reload it.
  if (!css) {
    css = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(widget), kFontKey, css, g_object_unref);
    ApplyCss(widget, css);
  }
  // Loading discards the provider's previous rules, and the widgets that already use it pick up
  // the new one.
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
}

std::string Points(double points) {
  char buf[32];
  // CSS needs a point as decimal separator, which printf would replace with a comma in some
  // locales. 10.5 gives "font-size: 10.50pt;".
  g_ascii_formatd(buf, sizeof buf, "%.2f", points);
  return std::string("font-size: ") + buf + "pt;";
}

// A family name as a CSS string: quotes and backslashes escaped, line breaks dropped.
std::string QuotedFamily(const char* family) {
  std::string out = "\"";
  for (const char* c = family; *c; ++c) {
    if (*c == '\n' || *c == '\r') continue;
    if (*c == '"' || *c == '\\') out += '\\';
    out += *c;
  }
  return out + "\"";
}

}  // namespace

LONG WinLayerGtkControl::ReadStyle(const WinLayerWindow& self) const {
  constexpr LONG kVisible = 0x2000000;
  constexpr LONG kChild = 0x40000000;
  // The stored word's visible bit is masked out so that the widget alone decides it below.
  LONG bits = KeepsStyleWord() ? (self.style & ~kVisible) : (WidgetStyleBits(self) | kChild);
  const auto& w = static_cast<const WinLayerGtkWindow&>(self);
  // This is the widget's own flag: a control inside a hidden parent still reads as visible.
  if (w.widget && gtk_widget_get_visible(w.widget)) bits |= kVisible;
  return bits;
}

HWND WinLayerAddScrolledView(const WinLayerMakeArgs& args, GtkTreeView* view, GtkPolicyType across,
                             std::unique_ptr<WinLayerControl> behaviour, const RECT& frame) {
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), across, GTK_POLICY_AUTOMATIC);
  // The scrolled window takes over the view's floating reference. If the control is refused below,
  // dropping the scrolled window releases the view too, so a caller must not use it after a null
  // result.
  gtk_container_add(GTK_CONTAINER(scroll), GTK_WIDGET(view));
  WinLayerSetControlFont(GTK_WIDGET(view),
                         WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::List));
  WinLayerPlacement placement;
  placement.frame = frame;
  const HWND h = WinLayerAddControl(args, scroll, std::move(behaviour), placement);
  if (h) WinLayerTagControlWidget(GTK_WIDGET(view), h);
  return h;
}

HWND WinLayerAddControl(const WinLayerMakeArgs& args, GtkWidget* outer,
                        std::unique_ptr<WinLayerControl> behaviour,
                        const WinLayerPlacement& placement) {
  // Taking the reference before the checks gives every path one to dispose of: a refusal drops it
  // and frees an otherwise unowned widget, success hands it to the record.
  g_object_ref_sink(outer);
  auto owner = WinLayerFindGtk(args.owner);
  // Besides a missing owner, this refuses a native one, one already being destroyed, and one whose
  // widget is no GtkFixed, which the placement below needs.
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
  // GTK counts y from the top. In an unflipped owner 200 high, a frame from 30 to 50 goes to y =
  // 200 - 50 = 150.
  const int yDown = owner->isFlipped ? f.top : owner->clientHeight - f.bottom;
  gtk_widget_set_size_request(outer, c->clientWidth, c->clientHeight);
  // The view inside a scrolled control takes the focus, not its frame.
  if (GTK_IS_SCROLLED_WINDOW(outer)) gtk_widget_set_can_focus(outer, FALSE);
  gtk_widget_show_all(outer);
  // Hiding comes after show_all and affects just the outer widget. The inner ones stay marked as
  // shown, so showing the outer one later reveals the whole control.
  if (placement.applyHidden && (args.style & static_cast<int>(0x80000000u))) gtk_widget_hide(outer);
  // The handle comes from the table, so the record has to be added before the widget can be tagged
  // and the owner's child list extended.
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

void WinLayerTagControlWidget(GtkWidget* inner, HWND control) {
  WinLayerSetWidgetHandle(inner, control);
}

void WinLayerSetControlFont(GtkWidget* widget, int points) {
  // With 0 nothing is touched, so a size set earlier also stays.
  if (points > 0) SetFontRule(widget, Points(points));
}

void WinLayerSetControlFontFrom(GtkWidget* widget, const PangoFontDescription* font) {
  if (!font) return;
  std::string rule =
      Points(static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE);
  const char* family = pango_font_description_get_family(font);
  if (family && *family) rule += " font-family: " + QuotedFamily(family) + ";";
  // Weight and slant are written out even when normal, so the rule does not leave them to the
  // theme.
  rule +=
      " font-weight: " + std::to_string(static_cast<int>(pango_font_description_get_weight(font))) +
      ";";
  const PangoStyle style = pango_font_description_get_style(font);
  rule += style == PANGO_STYLE_ITALIC    ? " font-style: italic;"
          : style == PANGO_STYLE_OBLIQUE ? " font-style: oblique;"
                                         : " font-style: normal;";
  SetFontRule(widget, rule);
}

std::shared_ptr<WinLayerGtkWindow> WinLayerFindControl(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  // A window of the layer without a control behaviour also gives null, so callers may use control
  // without checking it.
  return w && w->control ? w : nullptr;
}
