#pragma once
// The colour and font choosers: the toolkit's own dialogs with their OK and Cancel, run modally
// in a nested loop where timers and posted messages keep arriving. Main thread only.

#include <string>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/system/winlayer_types.h"

// TRUE when confirmed; *color (0xRRGGBB) is the chooser's starting and chosen colour.
BOOL WINLAYER_ChooseColor(HWND parent, COLORREF* color, int customCount, COLORREF* custom);
// TRUE when confirmed and the description changed: face name, height (minus the point size),
// width 0, weight 700 or 400 and the italic flag from the chosen font. The preview shows the
// text WINLAYER_ExtendedAPI("FONTPANGRAM") stored, when there is one.
BOOL WINLAYER_ChooseFont(HWND parent, LOGFONT* font);

// ---- shared with the toolkit half and tests --------------------------------------------------

// A channel of 0 to 1 as a byte: v * 255 + 0.5, truncated and clamped to 0-255.
unsigned WINLAYER_Internal_ChannelByte(double v);

// The font a chooser starts with. A positive height is a cell height: the toolkit scales the
// size by height / (ascent + descent) of the font at that size.
struct WinLayerFontRequest {
  std::string family;
  bool bold = false;
  bool italic = false;
  double size = 0;  // a negative height's magnitude, else the height, 0 giving the width
  bool isCellHeight = false;
};
WinLayerFontRequest WINLAYER_Internal_FontRequest(const LOGFONT& font);

// Writes the chosen font into *font; true when that changed it.
bool WINLAYER_Internal_ApplyChosenFont(LOGFONT* font, const char* family, double points, bool bold,
                                       bool italic);
