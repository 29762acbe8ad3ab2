#pragma once
// The drawing records, shared by the Cairo files of the layer only.

#include <cairo.h>
#include <pango/pango.h>

#include <mutex>

#include "windowing/drawing/winlayer_gdi.h"

struct HDC__ {
  cairo_t* cr = nullptr;                  // owned for memory contexts only
  cairo_surface_t* memSurface = nullptr;  // memory contexts: the surface over the pixels
  void* buffer = nullptr;                 // memory contexts: owned pixel buffer
  uint32_t* pixels = nullptr;             // memory contexts: 64-byte aligned within buffer
  int memWidth = 0;
  int memHeight = 0;
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  COLORREF textColor = 0;
  bool textColorSet = false;  // SetTextColor was called: the colour pass reads it
  COLORREF bkColor = 0;
  int bkMode = 0;
  float curX = 0;
  float curY = 0;
  bool pooled = false;
  HDC__* poolNext = nullptr;
};

enum : uint32_t { kGdiPen = 1, kGdiBrush = 2, kGdiFont = 3, kGdiBitmap = 4 };

struct HGDIOBJ__ {
  uint32_t type = 0;
  int32_t extraRefs = 0;
  double red = 0, green = 0, blue = 0, alpha = 1;  // pens and brushes
  int32_t width = 0;  // pen width; -1 the null pen and brush; bitmaps: 1 owns its image
  COLORREF color = 0;
  cairo_surface_t* image = nullptr;  // bitmaps: ARGB32
  bool pooled = false;
  HGDIOBJ__* poolNext = nullptr;
  PangoFontDescription* font = nullptr;  // fonts: owned
  float lineGap = 0, ascent = 0, descent = 0;
};

// Guards both record pools.
std::mutex& GdiPoolMutex();

// A cleared object record of the type, from the pool when one is free.
HGDIOBJ GdiNewObject(uint32_t type);

// A usable context: not null and not sitting in the pool.
inline bool GdiLiveDc(HDC dc) {
  return dc && !dc->pooled;
}
// A live record of the given type in a slot (values below 5 are markers, not records).
bool GdiLiveObject(HGDIOBJ o, uint32_t type);
// The pen or brush in a slot when it draws (live, width not negative), else null.
HGDIOBJ GdiDrawingPen(HDC dc);
HGDIOBJ GdiDrawingBrush(HDC dc);
void GdiSetSource(cairo_t* cr, HGDIOBJ penOrBrush);
void GdiSetSourceColor(cairo_t* cr, COLORREF c);

// Cairo writes the unused top byte of RGB24 pixels; memory contexts keep it 0. The box is in
// user space of the context and is cut to its clip and surface.
void GdiClearPadBytes(HDC dc, double x0, double y0, double x1, double y1);

// The metrics of a font in device units (the layer's points): ascent, descent, line gap.
struct GdiFontMetrics {
  float ascent = 0;
  float descent = 0;
  float lineGap = 0;
};
GdiFontMetrics GdiReadFontMetrics(const PangoFontDescription* desc);
// The default text font (a 10-unit sans), made once.
const PangoFontDescription* GdiDefaultFont();
// The context for laying text out without a drawing target.
PangoContext* GdiMeasureContext();
