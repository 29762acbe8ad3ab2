// Fonts: made from Win32-style requests, measured from their own tables, added per process.

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstring>
#include <string>

#include "windowing/drawing/winlayer_gdi_internal.h"
#include "windowing/system/winlayer_textcut.h"

namespace {

// Turns Win32-style font requests into Pango descriptions held by font records. Creating a font
// loads it through one shared measuring context, reads its vertical metrics and stores them in the
// record, so a later metrics query reads plain numbers. A context without a live font record falls
// back to the default description. Font files added at run time go into the current Fontconfig
// configuration, after which the font map is told to look again.
constexpr const char* kLabelFamily = "Sans";

uint16_t Be16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) << 8 |
                               static_cast<unsigned char>(p[1]));
}

// Ascent, descent and line gap from the "OS/2" table, else "hhea", else the font's own.
GdiFontMetrics MetricsOfFont(PangoFont* font, double size) {
  // Table values are in font units, so each is multiplied by size / upem. With 2048 units per em
  // and size 16 the scale is 1/128: a winAscent of 1900 gives 14.84, a winDescent of 500 gives
  // 3.91, and the gap of 1900 + 500 - 2048 = 352 gives 2.75.
  GdiFontMetrics m;
  hb_font_t* hb = pango_font_get_hb_font(font);
  hb_face_t* face = hb ? hb_font_get_face(hb) : nullptr;
  const unsigned upem = face ? hb_face_get_upem(face) : 0;
  if (upem > 0) {
    const double scale = size / upem;
    hb_blob_t* os2 = hb_face_reference_table(face, HB_TAG('O', 'S', '/', '2'));
    unsigned len = 0;
    const char* d = hb_blob_get_data(os2, &len);
    // The last field read occupies bytes 76 and 77, so a shorter table is passed over. A font
    // without the table yields an empty blob, which takes the same way on to "hhea".
    if (d && len >= 78) {
      const int winAscent = Be16(d + 74), winDescent = Be16(d + 76);
      m.ascent = static_cast<float>(winAscent * scale);
      m.descent = static_cast<float>(winDescent * scale);
      const int gap = winAscent + winDescent - static_cast<int>(upem);
      m.lineGap = gap > 0 ? static_cast<float>(gap * scale) : 0;
      // The table reference is released on both paths, and only after the last read through d.
      hb_blob_destroy(os2);
      return m;
    }
    hb_blob_destroy(os2);
    hb_blob_t* hhea = hb_face_reference_table(face, HB_TAG('h', 'h', 'e', 'a'));
    d = hb_blob_get_data(hhea, &len);
    if (d && len >= 8) {
      // These two fields are signed, unlike the pair above: the descender is normally negative, so
      // it is cast to 16 bits signed here and negated for the record.
      const int ascender = static_cast<int16_t>(Be16(d + 4));
      const int descender = static_cast<int16_t>(Be16(d + 6));
      m.ascent = static_cast<float>(ascender * scale);
      m.descent = static_cast<float>(-descender * scale);
      const int gap = ascender - descender;
      m.lineGap = gap > 0 ? static_cast<float>(gap * scale) : 0;
      hb_blob_destroy(hhea);
      return m;
    }
    hb_blob_destroy(hhea);
  }
  // Reached when there is no HarfBuzz face or neither table is long enough. The line gap then
  // stays 0.
  PangoFontMetrics* pm = pango_font_get_metrics(font, nullptr);
  m.ascent = static_cast<float>(pango_font_metrics_get_ascent(pm)) / PANGO_SCALE;
  m.descent = static_cast<float>(pango_font_metrics_get_descent(pm)) / PANGO_SCALE;
  pango_font_metrics_unref(pm);
  return m;
}

}  // namespace

PangoContext* GdiMeasureContext() {
  // Built on the first call and kept for the life of the process; callers borrow it and must not
  // unref it.
  static PangoContext* context = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    // Unhinted metrics: text measures the same on every target it is drawn on.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, options);
    cairo_font_options_destroy(options);
    return c;
  }();
  return context;
}

GdiFontMetrics GdiReadFontMetrics(const PangoFontDescription* desc) {
  PangoFont* font =
      pango_font_map_load_font(pango_cairo_font_map_get_default(), GdiMeasureContext(), desc);
  // A font that can't be loaded reports all zeros, which is why CreateFont tests the cell height
  // before dividing by it.
  if (!font) return {};
  // The size is divided by PANGO_SCALE because descriptions hold it in Pango units; the fonts made
  // here carry absolute sizes.
  const GdiFontMetrics m =
      MetricsOfFont(font, static_cast<double>(pango_font_description_get_size(desc)) / PANGO_SCALE);
  g_object_unref(font);
  return m;
}

const PangoFontDescription* GdiDefaultFont() {
  static PangoFontDescription* desc = [] {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kLabelFamily);
    pango_font_description_set_absolute_size(d, 10.0 * PANGO_SCALE);
    return d;
  }();
  return desc;
}

HFONT CreateFont(int height, int, int, int, int weight, int italic, int, int, int, int, int, int,
                 int, const char* face) {
  // A height of -1, 0 or 1 becomes -11, which asks for an 11-unit em and skips the cell-height
  // step below.
  if (height >= -1 && height <= 1) height = -11;
  double size = std::fabs(static_cast<double>(height));
  if (size > 8192 || size < 2) size = 10;

  char family[900];
  WINLAYER_CopyTextBounded(family, sizeof family, face);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, family[0] ? family : kLabelFamily);
  pango_font_description_set_weight(desc, weight >= 700 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  if (height > 0) {
    // A positive height asks for the cell height (ascent + descent), not the em size.
    const GdiFontMetrics cell = GdiReadFontMetrics(desc);
    // Metrics grow in proportion to the size, so one correction is enough. For a height of 20 and
    // a font whose cell measures 25 at that size, the em becomes 20 * 20 / 25 = 16, and its cell
    // is then 20.
    if (cell.ascent + cell.descent > 0) size = size * size / (cell.ascent + cell.descent);
    pango_font_description_set_absolute_size(desc, size * PANGO_SCALE);
  }
  // Measured again because the size may have changed since the first reading.
  const GdiFontMetrics m = GdiReadFontMetrics(desc);

  HGDIOBJ o = GdiNewObject(kGdiFont);
  // The record takes over the description; DeleteObject frees it.
  o->font = desc;
  o->ascent = m.ascent;
  o->descent = m.descent;
  o->lineGap = m.lineGap;
  return o;
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  // The face name may fill its whole array without a terminator, so the copy has one extra zero
  // byte.
  char face[sizeof lf->lfFaceName + 1] = {};
  std::memcpy(face, lf->lfFaceName, sizeof lf->lfFaceName);
  return CreateFont(lf->lfHeight, 0, 0, lf->lfOrientation, lf->lfWeight, lf->lfItalic, 0, 0, 0, 0,
                    0, 0, 0, face);
}

int AddFontResourceEx(const char* path, int, void*) {
  // Fonts are only ever added for this process: the application's own font configuration.
  if (!path || !*path) return 0;
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path)))
    return 0;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  // Without this notice the font map could go on using what it cached before the file was added.
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return 1;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  // Filled in before the checks, so a caller that ignores FALSE still finds usable numbers.
  if (tm) *tm = TEXTMETRIC{16, 12, 4, 3, 10};
  if (!GdiLiveDc(dc) || !tm) return FALSE;
  float a, d, gap = 0;
  if (GdiLiveObject(dc->font, kGdiFont)) {
    a = dc->font->ascent;
    d = dc->font->descent;
    gap = dc->font->lineGap;
  } else {
    const GdiFontMetrics m = GdiReadFontMetrics(GdiDefaultFont());
    a = m.ascent;
    d = m.descent;
  }
  tm->tmAscent = static_cast<int32_t>(std::floor(a));
  tm->tmHeight = static_cast<int32_t>(std::floor(a + d + 0.5f));
  // Taken as the remainder so that ascent and descent add up to the height. With 9.7 and 2.6 the
  // ascent is 9, the height 12 and the descent 3.
  tm->tmDescent = tm->tmHeight - tm->tmAscent;
  tm->tmInternalLeading = static_cast<int32_t>(std::floor(gap));
  tm->tmAveCharWidth = tm->tmHeight * 2 / 3;
  return TRUE;
}

int GetTextFace(HDC dc, int len, char* buf) {
  if (!GdiLiveDc(dc) || len <= 0 || !buf) return 0;
  const PangoFontDescription* desc =
      GdiLiveObject(dc->font, kGdiFont) && dc->font->font ? dc->font->font : GdiDefaultFont();
  PangoFont* font =
      pango_font_map_load_font(pango_cairo_font_map_get_default(), GdiMeasureContext(), desc);
  if (!font) return 0;
  // Describes the font that was loaded, so the answer is the family in use, which can differ from
  // the one requested.
  PangoFontDescription* real = pango_font_describe(font);
  const char* family = pango_font_description_get_family(real);
  const int n = static_cast<int>(WINLAYER_CopyTextBounded(buf, static_cast<size_t>(len), family));
  // The family string belongs to this description, so it is freed only after the copy.
  pango_font_description_free(real);
  g_object_unref(font);
  return n;
}
