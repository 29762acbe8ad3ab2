// The colour pass over the GTK controls directly inside a dialog view: check, radio and image
// buttons are the buttons asked for; labels, read-only entries and frames the static texts;
// editable entries and text views (also inside their scrolled window) the edit fields.
// Also the colours of the layer's text fields and labels.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctlcolor.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_paint.h"
#include "windowing/windows/winlayer_refresh.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// Each key holds the style provider that one of the two colouring paths attached to a widget, so
// that a later pass finds it again and reloads it instead of stacking another.
constexpr char kProviderKey[] = "winlayer-text-color";
constexpr char kFieldKey[] = "winlayer-field-colors";

// A colour of our own on one widget's node, above the theme; the theme's again for system.
void Recolour(GtkWidget* target, const WinLayerTextColor& c) {
  GtkStyleContext* style = gtk_widget_get_style_context(target);
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(target), kProviderKey));
  if (c.system) {
    if (provider) {
      gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(provider));
      // Clearing the key runs the g_object_unref given when it was set, which drops the widget's
      // reference. The provider must leave the style context first, while the pointer is still
      // good.
      g_object_set_data(G_OBJECT(target), kProviderKey, nullptr);
    }
    return;
  }
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context takes a reference of its own; the one from gtk_css_provider_new goes to
    // the widget's data and ends with the widget or when the key is cleared.
    g_object_set_data_full(G_OBJECT(target), kProviderKey, provider, g_object_unref);
  }
  char css[48];
  // The colour word has red in its high byte, so 0xFF8000 gives "#ff8000"; the padding to six
  // digits keeps a small value such as 0x0000FF a valid colour, "#0000ff".
  std::snprintf(css, sizeof css, "* { color: #%06x; }", static_cast<unsigned>(c.color));
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
}

// The widget whose text a button's or frame's colour goes to.
GtkWidget* TextOf(GtkWidget* w) {
  // Null for a frame without a label widget, so callers have to test the result.
  if (GTK_IS_FRAME(w)) return gtk_frame_get_label_widget(GTK_FRAME(w));
  if (GTK_IS_BUTTON(w)) {
    // A provider added to one widget's context does not reach its children, so the colour has to
    // go to the label inside. A button with another kind of child, or with none, takes it itself.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    return child && GTK_IS_LABEL(child) ? child : w;
  }
  if (GTK_IS_SCROLLED_WINDOW(w)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    return child && GTK_IS_TEXT_VIEW(child) ? child : w;
  }
  return w;
}

bool IsColouredButton(GtkWidget* w) {
  // Radio buttons pass the first test as well, since GtkRadioButton derives from GtkCheckButton.
  return GTK_IS_CHECK_BUTTON(w) || (GTK_IS_BUTTON(w) && gtk_button_get_image(GTK_BUTTON(w)));
}

// Entries are settled first; for the rest TextOf looks through a scrolled window to its text view.
bool IsEdit(GtkWidget* w) {
  if (GTK_IS_ENTRY(w)) return gtk_editable_get_editable(GTK_EDITABLE(w));
  GtkWidget* text = TextOf(w);
  return GTK_IS_TEXT_VIEW(text) && gtk_text_view_get_editable(GTK_TEXT_VIEW(text));
}

bool IsStatic(GtkWidget* w) {
  if (GTK_IS_LABEL(w) || GTK_IS_FRAME(w)) return true;
  return GTK_IS_ENTRY(w) && !gtk_editable_get_editable(GTK_EDITABLE(w));
}

// A field's colours as one rule on its own node (its selection keeps the theme's colours).
void ApplyFieldColours(const WinLayerGtkFieldColors& f) {
  // The whole rule is written afresh each time, because loading a provider replaces what it held:
  // a colour, alpha or background left out here would be lost.
  std::string declarations;
  char alpha[16];
  // Formatted apart from the snprintf below because this call writes a point in every locale; a
  // decimal comma, as in "0,50", would split the number into two CSS arguments.
  g_ascii_formatd(alpha, sizeof alpha, "%.2f", f.alpha);
  if (f.text && !f.text->system) {
    const COLORREF c = f.text->color;
    char colour[64];
    std::snprintf(colour, sizeof colour, "color: rgba(%u, %u, %u, %s);",
                  static_cast<unsigned>((c >> 16) & 0xFF), static_cast<unsigned>((c >> 8) & 0xFF),
                  static_cast<unsigned>(c & 0xFF), alpha);
    declarations = colour;
  } else if (f.alpha < 1) {
    // Without a colour of its own a dimmed field fades the theme's text colour. At full alpha no
    // colour is declared at all and the theme's shows through.
    declarations = std::string("color: alpha(@theme_fg_color, ") + alpha + ");";
  }
  if (f.background == WinLayerFieldBackground::Window)
    declarations += " background-color: @theme_bg_color;";
  else if (f.background == WinLayerFieldBackground::Text)
    declarations += " background-color: @theme_base_color;";
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(f.widget), kFieldKey));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(f.widget),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(f.widget), kFieldKey, provider, g_object_unref);
  }
  // The selector names both node types that a field can be. The provider sits on this widget's
  // context alone, so other entries and labels are untouched.
  const std::string rule = "entry, label { " + declarations + " }";
  gtk_css_provider_load_from_data(provider, rule.c_str(), -1, nullptr);
}

// The alpha is applied as the colours are set up: GTK restyles the field at once, so there is
// no need to wait for its next draw.
void SetUpField(WinLayerGtkFieldColors& f, int darkMode) {
  // InitColors has to run before TakeAlpha, since it is what marks a label's alpha as due.
  const WinLayerFieldBackground background =
      f.state.InitColors(darkMode, WINLAYER_osx_is_dark_mode(1));
  // Keep leaves the background of an earlier set-up in the record, and ApplyFieldColours writes it
  // again.
  if (background != WinLayerFieldBackground::Keep) f.background = background;
  // TakeAlpha answers only for labels, 1.0 or 0.5; for other fields f.alpha stays as it was.
  if (const auto alpha = f.state.TakeAlpha(gtk_widget_is_sensitive(f.widget))) f.alpha = *alpha;
  ApplyFieldColours(f);
}

// The signal also comes for hover, focus and other flags, so only a change of the insensitive flag
// leads to a new set-up. The -1 keeps the recorded look and the mark that the dialog coloured the
// field.
void OnFieldStateFlags(GtkWidget* widget, GtkStateFlags old, gpointer data) {
  const bool was = (old & GTK_STATE_FLAG_INSENSITIVE) != 0;
  const bool is = (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_INSENSITIVE) != 0;
  if (was == is) return;
  if (WinLayerGtkFieldColors* f = WinLayerFieldColorsOf(static_cast<HWND>(data)))
    SetUpField(*f, -1);
}

// Notices a change of look at the next draw. The set-up records the new look, so the following
// draw finds no difference and does not repeat it. FALSE lets GTK draw the field as usual.
gboolean OnFieldDraw(GtkWidget*, cairo_t*, gpointer data) {
  WinLayerGtkFieldColors* f = WinLayerFieldColorsOf(static_cast<HWND>(data));
  const bool dark = WINLAYER_osx_is_dark_mode(0);
  if (f && f->state.LookChanged(WINLAYER_osx_is_dark_mode(1), dark)) SetUpField(*f, dark ? 1 : 0);
  return FALSE;
}

void DisplayRefresh(HWND view, DLGPROC dlgProc) {
  // Defaults are used here, so controls for which the procedure sets no colour return to the
  // theme's instead of keeping one chosen for the former look.
  if (dlgProc) WINLAYER_DoDialogColorUpdates(view, dlgProc, true);
  InvalidateRect(view, nullptr, FALSE);
}

}  // namespace

// Visits the direct children once, with one pass object, so that all controls of a kind share a
// single answer. The layer's own fields are handled through their record; other widgets are sorted
// by type and get a provider of their own.
void WINLAYER_DoDialogColorUpdates(HWND view, DLGPROC dlgProc, bool useDefaults) {
  auto w = WinLayerFindGtk(view);
  if (!w || w->isNative || !dlgProc || !w->widget || !GTK_IS_CONTAINER(w->widget)) return;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w->widget));
  WinLayerCtlColorPass pass(view, dlgProc, useDefaults);
  for (GList* l = kids; l; l = l->next) {
    GtkWidget* control = GTK_WIDGET(l->data);
    const HWND h = WINLAYER_HandleForNativeView(control);
    if (WinLayerGtkFieldColors* field = WinLayerFieldColorsOf(h)) {
      if (const auto colour = field->state.editable ? pass.ForEdit(h) : pass.ForStatic(h)) {
        // Kept in the record, so that a later set-up, for instance when the field is disabled,
        // writes the same colour again.
        field->text = *colour;
        // From here LookChanged answers false, so a draw after a change of look does not set the
        // field up again.
        field->state.m_ctlcolor_set = true;
        ApplyFieldColours(*field);
      }
      continue;
    }
    std::optional<WinLayerTextColor> colour;
    if (IsColouredButton(control))
      colour = pass.ForButton(h);
    else if (IsStatic(control))
      colour = pass.ForStatic(h);
    else if (IsEdit(control))
      colour = pass.ForEdit(h);
    if (!colour) continue;
    // A frame without a label has nothing to colour.
    if (GtkWidget* target = TextOf(control)) {
      Recolour(target, *colour);
      gtk_widget_queue_draw(control);
    }
  }
  // The list was made for this call; the widgets in it still belong to the container.
  g_list_free(kids);
}

void WinLayerInstallDisplayRefresh() {
  WINLAYER_SetDisplayRefresh(DisplayRefresh);
}

void WinLayerStartFieldColors(HWND control, WinLayerGtkFieldColors& colors, GtkWidget* text,
                              bool editable, bool bare) {
  // The record has to be filled before SetUpField, which reads the widget and both flags. The
  // signals carry the control's handle and not the record's address, so each callback looks the
  // record up and copes with finding none.
  colors.widget = text;
  colors.state.editable = editable;
  colors.state.bare = bare;
  SetUpField(colors, WINLAYER_osx_is_dark_mode(0) ? 1 : 0);
  g_signal_connect(text, "state-flags-changed", G_CALLBACK(OnFieldStateFlags), control);
  g_signal_connect(text, "draw", G_CALLBACK(OnFieldDraw), control);
}
