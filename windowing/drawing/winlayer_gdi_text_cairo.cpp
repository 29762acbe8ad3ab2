// Text drawing and measuring with Win32-style text flags.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "windowing/drawing/winlayer_gdi_internal.h"

namespace {

// Draws and measures UTF-8 text for a context. The text is first copied into a fixed buffer with
// prefixes and line ends resolved, then measured line by line with one Pango layout. A calculation
// request stops there and only resizes the rectangle; otherwise the block is placed by the flags
// and each line is drawn on its baseline. Measuring a line also loads it into the layout, so it
// must come right before that line is drawn.
constexpr size_t kTextBuffer = 4096;

struct LineMeasure {
  double width = 0, ascent = 0, descent = 0, leading = 0;
};

// Copies the text for drawing: prefix ampersands resolved, carriage returns dropped, line feeds
// kept (or made blanks on one line). A text too long for the buffer is cut on a whole UTF-8
// character. Returns the length; *multiLine tells whether a line feed was kept.
size_t PrepareText(const char* text, int len, int flags, char* out, bool* multiLine) {
  size_t n = 0;
  *multiLine = false;
  // A negative length becomes the largest size, so only the terminator ends the text. A terminator
  // also ends a text of given length early.
  const size_t end = len < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(len);
  for (size_t i = 0; i < end && text[i]; ++i) {
    char c = text[i];
    // The character after an ampersand is taken literally: "&File" becomes "File" and "&&" becomes
    // "&". An ampersand at the very end is dropped.
    if (!(flags & DT_NOPREFIX) && c == '&') {
      if (i + 1 >= end || !text[i + 1]) break;
      c = text[++i];
    }
    if (c == '\r') continue;
    if (c == '\n') {
      if (flags & DT_SINGLELINE)
        c = ' ';
      else
        *multiLine = true;
    }
    // The last byte is kept for the terminator.
    if (n == kTextBuffer - 1) {
      // A continuation byte here means its character is already partly copied. If the lead byte of
      // a two-byte character fills out[4094], the walk back takes no steps, finds that lead byte
      // and sets n to 4094. With any other byte the copy already ends on a whole character.
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
        // The character that does not fit started inside the buffer: leave it out whole.
        size_t back = n;
        int steps = 0;
        while (back > 0 && steps < 3 &&
               (static_cast<unsigned char>(out[back - 1]) & 0xC0) == 0x80) {
          --back;
          ++steps;
        }
        if (back > 0 && (static_cast<unsigned char>(out[back - 1]) & 0xC0) == 0xC0) n = back - 1;
      }
      break;
    }
    out[n++] = c;
  }
  out[n] = '\0';
  return n;
}

LineMeasure Measure(PangoLayout* layout, const char* line, int bytes) {
  pango_layout_set_text(layout, line, bytes);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  LineMeasure m;
  m.width = static_cast<double>(logical.width) / PANGO_SCALE;
  m.ascent = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
  // The logical box starts at the top of the line, so what lies below the baseline is the descent.
  m.descent = static_cast<double>(logical.height) / PANGO_SCALE - m.ascent;
  return m;
}

void FillBackground(cairo_t* cr, COLORREF c, double x, double y, double w, double h) {
  GdiSetSourceColor(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

void ShowLine(cairo_t* cr, PangoLayout* layout, COLORREF color, double x, double baseline) {
  GdiSetSourceColor(cr, color);
  cairo_move_to(cr, x, baseline);
  // Pango puts the baseline of the line at the current point, which is why callers add the ascent
  // to y.
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
}

}  // namespace

int WINLAYER_DrawText(HDC dc, const char* text, int len, RECT* r, int flags) {
  if (!GdiLiveDc(dc) || !text || !r) return 0;
  // Measuring needs no drawing target; drawing does.
  if (!dc->cr && !(flags & DT_CALCRECT)) return 0;
  char buf[kTextBuffer];
  bool multi = false;
  const size_t n = PrepareText(text, len, flags, buf, &multi);
  // Pango needs valid UTF-8. Empty or invalid text returns 0 and leaves the rectangle as it was.
  if (n == 0 || !g_utf8_validate(buf, static_cast<gssize>(n), nullptr)) return 0;

  const bool recordFont = GdiLiveObject(dc->font, kGdiFont);
  const PangoFontDescription* desc =
      recordFont && dc->font->font ? dc->font->font : GdiDefaultFont();
  PangoLayout* layout = pango_layout_new(GdiMeasureContext());
  pango_layout_set_font_description(layout, desc);

  // Line heights as drawn: the font record's own ascent and descent when one is selected.
  auto lineHeight = [&](const LineMeasure& m) {
    if (recordFont) return std::floor(dc->font->ascent + dc->font->descent + 0.5);
    return std::floor(m.ascent + m.descent + m.leading + 0.5);
  };

  int width = 0, height = 0;
  if (!multi) {
    const LineMeasure m = Measure(layout, buf, static_cast<int>(n));
    width = static_cast<int>(std::floor(m.width + 0.5));
    height = static_cast<int>(lineHeight(m));
  } else {
    for (const char* p = buf; p < buf + n;) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(buf + n - p)));
      const char* e = nl ? nl : buf + n;
      const LineMeasure m = Measure(layout, p, static_cast<int>(e - p));
      width = std::max(width, static_cast<int>(std::floor(m.width + 0.5)));
      height += static_cast<int>(lineHeight(m));
      // A line feed at the very end adds no line: "a" and a line feed count as one line, but an
      // empty line between two others is measured.
      p = nl ? nl + 1 : e;
    }
  }

  if (flags & DT_CALCRECT) {
    // Only the right and bottom edges move; the left and top corner is the caller's.
    r->right = r->left + width;
    r->bottom = r->top + height;
    g_object_unref(layout);
    return height;
  }

  int x = r->left, y = r->top;
  // Text with line feeds is aligned separately for each line in the drawing loop below.
  if (flags & DT_SINGLELINE) {
    if (flags & DT_RIGHT)
      x = r->right - width;
    else if (flags & DT_CENTER)
      x = r->left + (r->right - r->left) / 2 - width / 2;
  }
  // The vertical flags move the whole block: a height of 15 in a box from 0 to 40 starts at 20 - 7
  // = 13 when centred.
  if (flags & DT_BOTTOM)
    y = r->bottom - height;
  else if (flags & DT_VCENTER)
    y = r->top + (r->bottom - r->top) / 2 - height / 2;

  cairo_t* cr = dc->cr;
  cairo_save(cr);
  if (!(flags & DT_NOCLIP)) {
    cairo_rectangle(cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
    cairo_clip(cr);
  }
  const bool background = dc->bkMode == 1;
  double maxRight = x + width;
  if (!multi) {
    const LineMeasure m = Measure(layout, buf, static_cast<int>(n));
    // The record's ascent is rounded down, as in GetTextMetrics, so the baseline agrees with the
    // reported one.
    const double a = recordFont ? std::floor(dc->font->ascent) : m.ascent;
    if (background) FillBackground(cr, dc->bkColor, x, y, width, height);
    ShowLine(cr, layout, dc->textColor, x, y + a);
  } else {
    double ly = y;
    for (const char* p = buf; p < buf + n;) {
      const char* nl =
          static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(buf + n - p)));
      const char* e = nl ? nl : buf + n;
      const LineMeasure m = Measure(layout, p, static_cast<int>(e - p));
      double lx = x;
      if (flags & DT_RIGHT)
        lx = r->left + (r->right - r->left) - m.width;
      else if (flags & DT_CENTER)
        lx = r->left + (r->right - r->left) / 2 - m.width * 0.5;
      // A right-aligned or centred line can end beyond x + width, so the furthest edge is tracked
      // for the box below.
      maxRight = std::max(maxRight, lx + m.width);
      if (background)
        FillBackground(cr, dc->bkColor, lx, ly, m.width, m.ascent + m.descent + m.leading);
      ShowLine(cr, layout, dc->textColor, lx, ly + m.ascent);
      ly += std::floor(m.ascent + m.descent + m.leading + 0.5);
      p = nl ? nl + 1 : e;
    }
  }
  // Restored before the pad bytes are cleared, because that step is cut to the clip of the context
  // and should not see the clip set here.
  cairo_restore(cr);
  g_object_unref(layout);
  // Glyphs may reach past their advance (italics, overhangs): a generous box around the text.
  const double pad = height + 2.0;
  GdiClearPadBytes(dc, std::min<double>(x, r->left) - pad, std::min<double>(y, r->top) - pad,
                   std::max<double>(maxRight, r->right) + pad,
                   std::max<double>(y + height, r->bottom) + pad);
  return height;
}
