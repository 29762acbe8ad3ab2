// The colour pass over the GTK controls directly inside a dialog view: check, radio and image
// buttons are the buttons asked for; labels, read-only entries and frames the static texts.
#include <gtk/gtk.h>

#include <cstdio>

#include "windowing/winlayer_ctlcolor.h"
#include "windowing/winlayer_gtk_internal.h"
#include "windowing/winlayer_paint.h"
#include "windowing/winlayer_refresh.h"
#include "windowing/winlayer_wnd.h"

namespace {

constexpr char kProviderKey[] = "winlayer-text-color";

// A colour of our own on one widget's node, above the theme; the theme's again for system.
void Recolour(GtkWidget* target, const WinLayerTextColor& c) {
  GtkStyleContext* style = gtk_widget_get_style_context(target);
  auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(target), kProviderKey));
  if (c.system) {
    if (provider) {
      gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(provider));
      g_object_set_data(G_OBJECT(target), kProviderKey, nullptr);
    }
    return;
  }
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(target), kProviderKey, provider, g_object_unref);
  }
  char css[48];
  std::snprintf(css, sizeof css, "* { color: #%06x; }", static_cast<unsigned>(c.color));
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
}

// The widget whose text a button's or frame's colour goes to.
GtkWidget* TextOf(GtkWidget* w) {
  if (GTK_IS_FRAME(w)) return gtk_frame_get_label_widget(GTK_FRAME(w));
  if (GTK_IS_BUTTON(w)) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w));
    return child && GTK_IS_LABEL(child) ? child : w;
  }
  return w;
}

bool IsColouredButton(GtkWidget* w) {
  return GTK_IS_CHECK_BUTTON(w) || (GTK_IS_BUTTON(w) && gtk_button_get_image(GTK_BUTTON(w)));
}

bool IsStatic(GtkWidget* w) {
  if (GTK_IS_LABEL(w) || GTK_IS_FRAME(w)) return true;
  return GTK_IS_ENTRY(w) && !gtk_editable_get_editable(GTK_EDITABLE(w));
}

void DisplayRefresh(HWND view, DLGPROC dlgProc) {
  if (dlgProc) WINLAYER_DoDialogColorUpdates(view, dlgProc, true);
  InvalidateRect(view, nullptr, FALSE);
}

}  // namespace

void WINLAYER_DoDialogColorUpdates(HWND view, DLGPROC dlgProc, bool useDefaults) {
  auto w = WinLayerFindGtk(view);
  if (!w || w->isNative || !dlgProc || !w->widget || !GTK_IS_CONTAINER(w->widget)) return;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(w->widget));
  WinLayerCtlColorPass pass(view, dlgProc, useDefaults);
  for (GList* l = kids; l; l = l->next) {
    GtkWidget* control = GTK_WIDGET(l->data);
    const bool button = IsColouredButton(control);
    if (!button && !IsStatic(control)) continue;
    const HWND h = WINLAYER_HandleForNativeView(control);
    const auto colour = button ? pass.ForButton(h) : pass.ForStatic(h);
    if (!colour) continue;
    if (GtkWidget* target = TextOf(control)) {
      Recolour(target, *colour);
      gtk_widget_queue_draw(control);
    }
  }
  g_list_free(kids);
}

void WinLayerInstallDisplayRefresh() {
  WINLAYER_SetDisplayRefresh(DisplayRefresh);
}
