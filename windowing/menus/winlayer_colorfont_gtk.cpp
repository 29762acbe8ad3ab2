// The colour and font choosers on GTK: its colour and font dialogs, which bring their own OK
// and Cancel, in a nested loop.
#include <gtk/gtk.h>

#include "windowing/drawing/winlayer_gdi_internal.h"
#include "windowing/menus/winlayer_colorfont.h"
#include "windowing/system/winlayer_misc.h"

namespace {

// The dialog's answer: true for OK; closing it is no confirmation.
bool Confirmed(GtkWidget* dialog) {
  // Cancel, Escape and the window's close button give other responses, so they count as false. The
  // dialog still exists after gtk_dialog_run returns, which lets the callers read the choice
  // before they destroy it.
  return gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
}

// The caller owns the returned description and frees it.
PangoFontDescription* DescriptionOf(const WinLayerFontRequest& r) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, r.family.empty()
                                              ? pango_font_description_get_family(GdiDefaultFont())
                                              : r.family.c_str());
  pango_font_description_set_weight(desc, r.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, r.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  // Pango keeps sizes as integers in units of 1/PANGO_SCALE, hence the division. A request without
  // a size takes the default font's.
  double size = r.size > 0 ? r.size
                           : pango_font_description_get_size(GdiDefaultFont()) /
                                 static_cast<double>(PANGO_SCALE);
  // The font is measured at the cell height itself, then scaled down by the ratio found. With a
  // height of 20 and an ascent plus descent of 25, the size becomes 20 * 20 / 25 = 16. Metrics
  // that add up to 0 leave the size as it is.
  if (r.isCellHeight) {
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
    const GdiFontMetrics cell = GdiReadFontMetrics(desc);
    if (cell.ascent + cell.descent > 0) size = size * size / (cell.ascent + cell.descent);
  }
  // The layer's points are the chooser's points.
  pango_font_description_set_size(desc, static_cast<gint>(size * PANGO_SCALE + 0.5));
  return desc;
}

}  // namespace

BOOL WINLAYER_ChooseColor(HWND, COLORREF* color, int, COLORREF*) {
  if (!color) return FALSE;
  GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, nullptr);
  GtkColorChooser* chooser = GTK_COLOR_CHOOSER(dialog);
  gtk_color_chooser_set_use_alpha(chooser, FALSE);
  // Each byte is shifted down and divided by 255: 0xFF8000 gives red 1.0, green about 0.502 and
  // blue 0. Alpha is fixed at 1.
  const GdkRGBA start{((*color >> 16) & 0xFF) / 255.0, ((*color >> 8) & 0xFF) / 255.0,
                      (*color & 0xFF) / 255.0, 1.0};
  gtk_color_chooser_set_rgba(chooser, &start);
  const bool ok = Confirmed(dialog);
  // Without OK, *color keeps its old value.
  if (ok) {
    GdkRGBA chosen{};
    gtk_color_chooser_get_rgba(chooser, &chosen);
    *color = (WINLAYER_Internal_ChannelByte(chosen.red) << 16) |
             (WINLAYER_Internal_ChannelByte(chosen.green) << 8) |
             WINLAYER_Internal_ChannelByte(chosen.blue);
  }
  gtk_widget_destroy(dialog);
  return ok ? TRUE : FALSE;
}

BOOL WINLAYER_ChooseFont(HWND, LOGFONT* font) {
  if (!font) return FALSE;
  GtkWidget* dialog = gtk_font_chooser_dialog_new(nullptr, nullptr);
  GtkFontChooser* chooser = GTK_FONT_CHOOSER(dialog);
  PangoFontDescription* start = DescriptionOf(WINLAYER_Internal_FontRequest(*font));
  gtk_font_chooser_set_font_desc(chooser, start);
  // The chooser keeps its own copy, so the description can go before the dialog runs.
  pango_font_description_free(start);
  if (!g_winlayer_fontpangram.empty()) {
    gtk_font_chooser_set_preview_text(chooser, g_winlayer_fontpangram.c_str());
  }
  bool changed = false;
  if (Confirmed(dialog)) {
    // The result is null when no font is selected; otherwise it belongs to this function, which
    // frees it below.
    if (PangoFontDescription* chosen = gtk_font_chooser_get_font_desc(chooser)) {
      // Weights of 700 and up count as bold, so semi-bold at 600 does not. Oblique counts as
      // italic.
      changed = WINLAYER_Internal_ApplyChosenFont(
          font, pango_font_description_get_family(chosen),
          pango_font_description_get_size(chosen) / static_cast<double>(PANGO_SCALE),
          pango_font_description_get_weight(chosen) >= PANGO_WEIGHT_BOLD,
          pango_font_description_get_style(chosen) != PANGO_STYLE_NORMAL);
      pango_font_description_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  // OK on an unchanged font also gives FALSE.
  return changed ? TRUE : FALSE;
}
