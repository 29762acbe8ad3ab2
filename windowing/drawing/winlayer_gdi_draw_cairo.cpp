// Lines, shapes, fills, clipping and pixel copies on a drawing context.

#include <algorithm>
#include <cstring>
#include <vector>

#include "windowing/drawing/winlayer_gdi_internal.h"

namespace {

// Null for a context that is not live and for one without a cairo_t, so callers need one test.
cairo_t* Target(HDC dc) {
  return GdiLiveDc(dc) ? dc->cr : nullptr;
}

double PenWidth(HGDIOBJ pen) {
  return pen->width > 0 ? pen->width : 1;
}

// Fills and/or strokes the current path, then clears the pad bytes of what it covered.
void Paint(HDC dc, HGDIOBJ brush, HGDIOBJ pen, double lineWidth) {
  cairo_t* cr = dc->cr;
  double box[4] = {0, 0, 0, 0};
  // The box is measured before painting, because filling and stroking consume the path, and after
  // the width is set, because stroke extents depend on it. With a pen the stroke's box also covers
  // the filled area.
  if (pen) {
    cairo_set_line_width(cr, lineWidth);
    cairo_stroke_extents(cr, &box[0], &box[1], &box[2], &box[3]);
  } else {
    cairo_fill_extents(cr, &box[0], &box[1], &box[2], &box[3]);
  }
  if (brush) {
    GdiSetSource(cr, brush);
    // The outline still needs the path after the fill, so it is preserved when a pen follows.
    if (pen)
      cairo_fill_preserve(cr);
    else
      cairo_fill(cr);
  }
  if (pen) {
    GdiSetSource(cr, pen);
    cairo_stroke(cr);
  }
  // The path is not part of what cairo_restore brings back; anything left here would join the next
  // shape.
  cairo_new_path(cr);
  GdiClearPadBytes(dc, box[0], box[1], box[2], box[3]);
}

void FillBox(HDC dc, double x, double y, double w, double h, HGDIOBJ brush) {
  cairo_save(dc->cr);
  cairo_rectangle(dc->cr, x, y, w, h);
  Paint(dc, brush, nullptr, 0);
  cairo_restore(dc->cr);
}

// A copy of a memory context's pixels with their top byte as straight alpha, premultiplied.
cairo_surface_t* AlphaCopy(HDC src, int sx, int sy, int sw, int sh) {
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) return copy;
  cairo_surface_flush(copy);
  unsigned char* data = cairo_image_surface_get_data(copy);
  const int stride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < sh; ++y) {
    // Reads without bounds checks: the caller must already have cut the rectangle to the source,
    // as StretchBlt does.
    const uint32_t* in = src->pixels + static_cast<size_t>(sy + y) * src->memWidth + sx;
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < sw; ++x) {
      const uint32_t p = in[x], a = p >> 24;
      // Cairo's ARGB32 wants colours multiplied by alpha: 0x80FF4000 has alpha 128, so red 255
      // becomes 128 and green 64 becomes 32, giving 0x80802000.
      out[x] = a << 24 | ((p >> 16 & 0xFF) * a / 255) << 16 | ((p >> 8 & 0xFF) * a / 255) << 8 |
               (p & 0xFF) * a / 255;
    }
  }
  cairo_surface_mark_dirty(copy);
  return copy;
}

}  // namespace

void MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (!GdiLiveDc(dc)) return;
  if (previous) *previous = POINT{static_cast<int32_t>(dc->curX), static_cast<int32_t>(dc->curY)};
  // The position lives in the record, not in Cairo's path, so it survives painting and works
  // without a cairo_t.
  dc->curX = static_cast<float>(x);
  dc->curY = static_cast<float>(y);
}

void WINLAYER_LineTo(HDC dc, int x, int y) {
  if (!GdiLiveDc(dc)) return;
  HGDIOBJ pen = GdiDrawingPen(dc);
  if (dc->cr && pen) {
    // Half the width over: a 1-wide line on whole coordinates covers whole pixels.
    const double lw = PenWidth(pen), h = lw / 2;
    cairo_save(dc->cr);
    // At y = 5 a pen 3 wide is centred on 6.5 and covers rows 5, 6 and 7.
    cairo_move_to(dc->cr, dc->curX + h, dc->curY + h);
    cairo_line_to(dc->cr, x + h, y + h);
    Paint(dc, nullptr, pen, lw);
    cairo_restore(dc->cr);
  }
  // The position moves even when there is no pen and nothing was drawn.
  dc->curX = static_cast<float>(x);
  dc->curY = static_cast<float>(y);
}

void PolyPolyline(HDC dc, const POINT* pts, const int* counts, int nPolylines) {
  cairo_t* cr = Target(dc);
  HGDIOBJ pen = cr ? GdiDrawingPen(dc) : nullptr;
  if (!pen || !pts || !counts || nPolylines < 1) return;
  const double lw = PenWidth(pen), h = lw / 2;
  cairo_save(cr);
  cairo_new_path(cr);
  for (int i = 0; i < nPolylines; ++i) {
    const int n = counts[i];
    // A count of 0 or less takes no points. A count of 1 draws nothing but still uses up its
    // point: with counts 3, 1, 2 the last line starts at pts[4].
    if (n <= 0) continue;
    if (n >= 2) {
      cairo_move_to(cr, pts[0].x + h, pts[0].y + h);
      for (int k = 1; k < n; ++k) cairo_line_to(cr, pts[k].x + h, pts[k].y + h);
    }
    pts += n;
  }
  // All the lines are gathered into one path and stroked once.
  Paint(dc, nullptr, pen, lw);
  cairo_restore(cr);
}

void PolyBezierTo(HDC dc, const POINT* pts, int n) {
  cairo_t* cr = Target(dc);
  HGDIOBJ pen = cr ? GdiDrawingPen(dc) : nullptr;
  // At least one full curve is needed, which also keeps pts[i - 1] below within the array.
  if (!pen || !pts || n < 3) return;
  cairo_save(cr);
  cairo_move_to(cr, dc->curX, dc->curY);
  int i = 0;
  // Points are used in threes, two controls and an end, and leftovers are ignored: with n = 7 two
  // curves are drawn and the position ends at pts[5]. Coordinates are taken as given, without the
  // half-width shift of the line functions.
  for (; i + 3 <= n; i += 3)
    cairo_curve_to(cr, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, pts[i + 2].x, pts[i + 2].y);
  Paint(dc, nullptr, pen, PenWidth(pen));
  cairo_restore(cr);
  dc->curX = static_cast<float>(pts[i - 1].x);
  dc->curY = static_cast<float>(pts[i - 1].y);
}

void WINLAYER_Polygon(HDC dc, const POINT* pts, int n) {
  cairo_t* cr = Target(dc);
  if (!cr || !pts || n < 2) return;
  HGDIOBJ brush = GdiDrawingBrush(dc), pen = GdiDrawingPen(dc);
  if (!brush && !pen) return;
  cairo_save(cr);
  cairo_move_to(cr, pts[0].x, pts[0].y);
  // The path is left open: a fill closes it by itself, but the outline gets a last edge only if
  // the caller repeats the first point.
  for (int i = 1; i < n; ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
  Paint(dc, brush, pen, pen ? PenWidth(pen) : 0);
  cairo_restore(cr);
}

void RoundRect(HDC dc, int l, int t, int r, int b, int cornerW, int cornerH) {
  const int xo = cornerW / 3, yo = cornerH / 3;
  // Corners are cut by straight diagonals a third of the corner size long on each axis: 9 cuts off
  // 3. The first two points are repeated because WINLAYER_Polygon does not close the outline; the
  // second repeat also joins the lines at the starting point.
  const POINT pts[10] = {{l, t + yo}, {l + xo, t}, {r - xo, t}, {r, t + yo}, {r, b - yo},
                         {r - xo, b}, {l + xo, b}, {l, b - yo}, {l, t + yo}, {l + xo, t}};
  WINLAYER_Polygon(dc, pts, 10);
}

void Rectangle(HDC dc, int l, int t, int r, int b) {
  cairo_t* cr = Target(dc);
  if (!cr) return;
  HGDIOBJ brush = GdiDrawingBrush(dc), pen = GdiDrawingPen(dc);
  if (!brush && !pen) return;
  cairo_save(cr);
  cairo_rectangle(cr, l, t, r - l, b - t);
  Paint(dc, brush, pen, pen ? PenWidth(pen) : 0);
  cairo_restore(cr);
}

void Ellipse(HDC dc, int l, int t, int r, int b) {
  cairo_t* cr = Target(dc);
  if (!cr || r <= l || b <= t) return;
  HGDIOBJ brush = GdiDrawingBrush(dc), pen = GdiDrawingPen(dc);
  if (!brush && !pen) return;
  // The line width is the context's own, in device units: the scale is undone before stroking.
  const double lw = cairo_get_line_width(cr);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, (l + r) / 2.0, (t + b) / 2.0);
  // A unit circle is stretched to the box: 0, 0, 20, 10 gives centre (10, 5) and radii 10 and 5.
  cairo_scale(cr, (r - l) / 2.0, (b - t) / 2.0);
  cairo_arc(cr, 0, 0, 1, 0, 2 * G_PI);
  // The path keeps its stretched shape, because Cairo transforms points as they are added; only
  // the scale is dropped.
  cairo_restore(cr);
  Paint(dc, brush, pen, lw);
  cairo_restore(cr);
}

void WINLAYER_FillRect(HDC dc, const RECT* r, HBRUSH brush) {
  if (!Target(dc) || !r || !GdiLiveObject(brush, kGdiBrush) || brush->width < 0) return;
  FillBox(dc, r->left, r->top, r->right - r->left, r->bottom - r->top, brush);
}

void WINLAYER_SetPixel(HDC dc, int x, int y, COLORREF c) {
  if (!Target(dc)) return;
  cairo_save(dc->cr);
  GdiSetSourceColor(dc->cr, c);
  cairo_rectangle(dc->cr, x, y, 1, 1);
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  GdiClearPadBytes(dc, x, y, x + 1, y + 1);
}

// The level argument has no effect; the colour is always GetSysColor(2).
void WINLAYER_FillDialogBackground(HDC dc, const RECT* r, int) {
  if (!Target(dc) || !r) return;
  cairo_save(dc->cr);
  GdiSetSourceColor(dc->cr, GetSysColor(2));
  cairo_rectangle(dc->cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
  cairo_fill(dc->cr);
  cairo_restore(dc->cr);
  GdiClearPadBytes(dc, r->left, r->top, r->right, r->bottom);
}

void WINLAYER_PushClipRegion(HDC dc) {
  // Saves the whole Cairo state, not just the clip. Each push needs its own pop, since an
  // unmatched cairo_restore puts the context into an error state.
  if (Target(dc)) cairo_save(dc->cr);
}
void WINLAYER_SetClipRegion(HDC dc, const RECT* r) {
  if (!Target(dc) || !r) return;
  cairo_rectangle(dc->cr, r->left, r->top, r->right - r->left, r->bottom - r->top);
  // Cairo intersects the new rectangle with the current clip, so repeated calls can only narrow
  // it. Popping back to an earlier push widens it again.
  cairo_clip(dc->cr);
}
void WINLAYER_PopClipRegion(HDC dc) {
  if (Target(dc)) cairo_restore(dc->cr);
}

void StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                int mode) {
  if (!Target(dst) || !GdiLiveDc(src) || !src->pixels || !src->cr || sw <= 0 || sh <= 0) return;
  // The requested source size is kept, because the target has to shrink in the same proportion
  // once the source has been cut.
  const int swIn = sw, shIn = sh;
  // Source columns left of 0 are dropped and the target moves along: sx -2, sw 10, w 20 shifts x
  // by 4 and leaves sw 8; further down w becomes 16.
  if (sx < 0) {
    x += static_cast<int>(static_cast<long long>(-sx) * w / sw);
    sw += sx;
    sx = 0;
  }
  if (sy < 0) {
    y += static_cast<int>(static_cast<long long>(-sy) * h / sh);
    sh += sy;
    sy = 0;
  }
  if (sw > src->memWidth - sx) sw = src->memWidth - sx;
  if (sh > src->memHeight - sy) sh = src->memHeight - sy;
  if (sw <= 0 || sh <= 0) return;
  if (sw != swIn) w = w == swIn ? sw : static_cast<int>(static_cast<long long>(w) * sw / swIn);
  if (sh != shIn) h = h == shIn ? sh : static_cast<int>(static_cast<long long>(h) * sh / shIn);
  if (w <= 0 || h <= 0) return;

  cairo_surface_flush(src->memSurface);
  cairo_surface_mark_dirty(src->memSurface);  // callers write the pixels directly
  // Blending by the source's alpha, or copying from the context onto itself, reads a copy.
  cairo_surface_t* image;
  int ox = sx, oy = sy;
  // Compared unsigned because the mode constant is negative as an int.
  if (static_cast<uint32_t>(mode) == 0xDEADBEEFu) {
    image = AlphaCopy(src, sx, sy, sw, sh);
    // The copy begins at the cut rectangle's corner, so the source offset no longer applies.
    ox = oy = 0;
  } else if (src == dst) {
    image = cairo_surface_create_similar_image(src->memSurface, CAIRO_FORMAT_RGB24, sw, sh);
    cairo_t* c = cairo_create(image);
    cairo_set_source_surface(c, src->memSurface, -sx, -sy);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_paint(c);
    cairo_destroy(c);
    ox = oy = 0;
  } else {
    // Takes a reference so that the single destroy at the end is right for all three branches.
    image = cairo_surface_reference(src->memSurface);
  }
  cairo_t* cr = dst->cr;
  cairo_save(cr);
  // Without this clip the paint would also copy what surrounds the wanted part, as the image may
  // be the whole source surface.
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, static_cast<double>(w) / sw, static_cast<double>(h) / sh);
  // Under the scale one unit is one source pixel, so the offset is given in source pixels and
  // brings (ox, oy) to the target's corner.
  cairo_set_source_surface(cr, image, -ox, -oy);
  // The filter belongs to the pattern that the line above creates, so it has to be set after it.
  // Nearest copies whole pixels without blending neighbours.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(image);
  // Called after the restore, because the box is in the target's coordinates, not the scaled ones.
  GdiClearPadBytes(dst, x, y, x + w, y + h);
}

void BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int mode) {
  StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, mode);
}

void DrawImageInRect(HDC dc, HGDIOBJ bitmap, const RECT* r) {
  if (!Target(dc) || !r || !GdiLiveObject(bitmap, kGdiBitmap) || !bitmap->image) return;
  const int iw = cairo_image_surface_get_width(bitmap->image);
  const int ih = cairo_image_surface_get_height(bitmap->image);
  const int w = r->right - r->left, h = r->bottom - r->top;
  // Also keeps the scale factors below from dividing by zero or becoming zero, which Cairo treats
  // as an error.
  if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
  cairo_t* cr = dc->cr;
  cairo_save(cr);
  // The clip is what bounds the paint: with padded edges the image has colour everywhere.
  cairo_rectangle(cr, r->left, r->top, w, h);
  cairo_clip(cr);
  cairo_translate(cr, r->left, r->top);
  cairo_scale(cr, static_cast<double>(w) / iw, static_cast<double>(h) / ih);
  cairo_set_source_surface(cr, bitmap->image, 0, 0);
  // Edge pixels stay whole instead of fading into what lies outside the image.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  GdiClearPadBytes(dc, r->left, r->top, r->right, r->bottom);
}
