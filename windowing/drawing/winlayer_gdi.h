#pragma once
// Win32-style drawing: drawing contexts (HDC) with their pens, brushes, fonts and bitmaps
// (HGDIOBJ), and the operations that draw through them. Memory contexts are 32-bit words
// 0x00RRGGBB, rows top-down, width * 4 bytes a row, y growing downward.
// Drawing runs on the main thread; records may be made and deleted from any thread.

#include "windowing/system/winlayer_types.h"

// ---- records -------------------------------------------------------------------------------

struct TEXTMETRIC {
  int32_t tmHeight;
  int32_t tmAscent;
  int32_t tmDescent;
  int32_t tmInternalLeading;
  int32_t tmAveCharWidth;
};

struct LOGFONT {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[32];
};

struct BITMAP {
  int32_t bmWidth;
  int32_t bmHeight;
  int32_t bmWidthBytes;
  uint16_t bmPlanes;
  uint16_t bmBitsPixel;
  void* bmBits;
};

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};

enum : int {
  DT_CENTER = 1,
  DT_RIGHT = 2,
  DT_VCENTER = 4,
  DT_BOTTOM = 8,
  DT_SINGLELINE = 0x20,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
};

enum : int { TRANSPARENT = 0, OPAQUE = 1 };

enum : int { FR_PRIVATE = 1 };

// The blit mode word that makes the source's top byte count as (straight) alpha.
enum : int { WINLAYER_BLIT_ALPHA = static_cast<int>(0xDEADBEEF) };

// ---- contexts ------------------------------------------------------------------------------

// An off-screen context of width x height pixels; null for sizes below 1 or too large a buffer.
HDC WINLAYER_CreateMemContext(HDC ignored, int width, int height);
// A context drawing through a Cairo context (a cairo_t*) that the caller keeps alive.
HDC WINLAYER_CreateGfxContext(void* cairoContext);
HDC WINLAYER_GDP_CTX_NEW();
void WINLAYER_DeleteGfxContext(HDC dc);
void* WINLAYER_GetCtxGC(HDC dc);  // the cairo_t*
void* WINLAYER_GetCtxFrameBuffer(HDC dc);
// False when g_winlayer_disable_retina is set, true when g_winlayer_force_retina is; otherwise
// whether one unit covers more than 1.9 device pixels across. False for a null context.
bool WINLAYER_IsRetinaDC(HDC dc);
// 0 unless an embedding program sets them.
extern bool g_winlayer_disable_retina;
extern bool g_winlayer_force_retina;
// The system's version code (WINLAYER_GetOSXVersion), for drawing code.
int WINLAYER_GDI_GetOSXVersion();

void SetTextColor(HDC dc, COLORREF c);
COLORREF GetTextColor(HDC dc);  // 0xFFFFFFFF for a null or released context
void SetBkColor(HDC dc, COLORREF c);
void SetBkMode(HDC dc, int mode);

// ---- objects -------------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF c);
HPEN CreatePenAlpha(int style, int width, COLORREF c, float alpha);
HBRUSH CreateSolidBrush(COLORREF c);
HBRUSH CreateSolidBrushAlpha(COLORREF c, float alpha);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, int italic,
                 int underline, int strikeOut, int charset, int outPrecision, int clipPrecision,
                 int quality, int pitchAndFamily, const char* face);
HFONT CreateFontIndirect(const LOGFONT* lf);
// Only 32 bits a pixel (little-endian 0xAARRGGBB words); null bits give a cleared bitmap.
HBITMAP CreateBitmap(int width, int height, int planes, int bitsPerPixel, const void* bits);
HICON CreateIconIndirect(const ICONINFO* info);
// An image file (a name with '/') or, failing that, an image of the application's resources
// (the name as given, then with ".png"); null when neither loads. With magentaTransparent the
// opaque 0xFF00FF pixels become transparent.
HBITMAP LoadNamedImage(const char* name, bool magentaTransparent);

HGDIOBJ SelectObject(HDC dc, HGDIOBJ o);
void DeleteObject(HGDIOBJ o);
HGDIOBJ WINLAYER_CloneGDIObject(HGDIOBJ o);
HGDIOBJ GetStockObject(int index);  // 1 the null pen, 2 the null brush
int GetObject(HGDIOBJ o, int size, void* out);
void* WINLAYER_GetNSFont(HGDIOBJ o);   // the font's PangoFontDescription*
void* GetNSImageFromHICON(HGDIOBJ o);  // the bitmap's cairo_surface_t*

HIMAGELIST ImageList_CreateEx();
int ImageList_Add(HIMAGELIST list, HGDIOBJ image, HGDIOBJ mask);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HGDIOBJ icon);
bool ImageList_Remove(HIMAGELIST list, int index);
void ImageList_Destroy(HIMAGELIST list);
// An image list's entry by index (the list keeps it); null when there is none.
HGDIOBJ WINLAYER_Internal_ImageListEntry(HIMAGELIST list, int index);

// Adds the fonts of a file for this process (any flags). 1 when added.
int AddFontResourceEx(const char* path, int flags, void* reserved);

COLORREF GetSysColor(int index);
bool WINLAYER_osx_is_dark_mode(int mode);  // dark appearance is never honoured: false

// ---- drawing -------------------------------------------------------------------------------

int WINLAYER_DrawText(HDC dc, const char* text, int len, RECT* r, int flags);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm);
int GetTextFace(HDC dc, int len, char* buf);
enum : int { GGI_MARK_NONEXISTING_GLYPHS = 1 };
// The selected font's glyph ids of count characters: count when the font record has a font
// that maps every one, else 0 with out filled with 0xFFFF (GGI_MARK_NONEXISTING_GLYPHS) or 0.
int GetGlyphIndicesW(HDC dc, const wchar_t* text, int count, uint16_t* out, int flags);

void MoveToEx(HDC dc, int x, int y, POINT* previous);
void WINLAYER_LineTo(HDC dc, int x, int y);
void PolyPolyline(HDC dc, const POINT* pts, const int* counts, int nPolylines);
void PolyBezierTo(HDC dc, const POINT* pts, int n);
void WINLAYER_Polygon(HDC dc, const POINT* pts, int n);
void RoundRect(HDC dc, int l, int t, int r, int b, int cornerW, int cornerH);
void Rectangle(HDC dc, int l, int t, int r, int b);
void Ellipse(HDC dc, int l, int t, int r, int b);
void WINLAYER_FillRect(HDC dc, const RECT* r, HBRUSH brush);
void WINLAYER_SetPixel(HDC dc, int x, int y, COLORREF c);
void WINLAYER_FillDialogBackground(HDC dc, const RECT* r, int level);

void WINLAYER_PushClipRegion(HDC dc);
void WINLAYER_SetClipRegion(HDC dc, const RECT* r);
void WINLAYER_PopClipRegion(HDC dc);

void StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                int mode);
void BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int mode);
void DrawImageInRect(HDC dc, HGDIOBJ bitmap, const RECT* r);
