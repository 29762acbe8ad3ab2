// Glyph ids of characters in the selected font.

#include <hb.h>
#include <pango/pangocairo.h>

#include <cwchar>

#include "windowing/drawing/winlayer_gdi_internal.h"

// Looks up one glyph id for each wide character in the font selected into the context. The result
// is all or nothing: if one character has no glyph, the whole output is overwritten with the
// missing value and 0 is returned, even for entries already found. Null pointers or a count below
// 1 return 0 and write nothing.
int GetGlyphIndicesW(HDC dc, const wchar_t* text, int count, uint16_t* out, int flags) {
  if (!text || !out || count <= 0) return 0;
  const uint16_t missing = flags == GGI_MARK_NONEXISTING_GLYPHS ? 0xFFFF : 0;
  auto giveUp = [&] {
    for (int i = 0; i < count; ++i) out[i] = missing;
    return 0;
  };
  if (!GdiLiveDc(dc) || !GdiLiveObject(dc->font, kGdiFont) || !dc->font->font) return giveUp();
  PangoFont* font = pango_font_map_load_font(pango_cairo_font_map_get_default(),
                                             GdiMeasureContext(), dc->font->font);
  if (!font) return giveUp();
  hb_font_t* hb = pango_font_get_hb_font(font);
  bool all = hb != nullptr;
  for (int i = 0; all && i < count; ++i) {
    hb_codepoint_t glyph = 0;
    // OpenType glyph ids are 16 bits wide.
    all = hb_font_get_nominal_glyph(hb, static_cast<hb_codepoint_t>(text[i]), &glyph) &&
          glyph != 0 && glyph <= 0xFFFF;
    if (all) out[i] = static_cast<uint16_t>(glyph);
  }
  g_object_unref(font);
  return all ? count : giveUp();
}
