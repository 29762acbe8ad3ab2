/*
 * Converts between toolkit values and the Windows forms: colour channels to bytes, a LOGFONT to a
 * font request, and a chosen font back into a LOGFONT.
 */
#include "windowing/menus/winlayer_colorfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "windowing/system/winlayer_textcut.h"

namespace {

constexpr LONG kBoldWeight = 700;
constexpr LONG kNormalWeight = 400;

}  // namespace

unsigned WINLAYER_Internal_ChannelByte(double v) {
  // Adding 0.5 rounds to nearest: 0.5 becomes 128, while 1.0 gives 255.5 and is capped at 255.
  const double scaled = v * 255.0 + 0.5;
  if (!(scaled > 0)) return 0;  // NaN too
  return static_cast<unsigned>(std::min(scaled, 255.0));
}

WinLayerFontRequest WINLAYER_Internal_FontRequest(const LOGFONT& font) {
  WinLayerFontRequest r;
  // strnlen stops at the array's end, so a name filling it without a terminator is fine.
  r.family.assign(font.lfFaceName, strnlen(font.lfFaceName, sizeof font.lfFaceName));
  r.bold = font.lfWeight >= kBoldWeight;
  r.italic = font.lfItalic != 0;
  if (font.lfHeight > 0) {
    r.size = font.lfHeight;
    r.isCellHeight = true;
  } else if (font.lfHeight < 0) {
    r.size = -static_cast<double>(font.lfHeight);
  } else {
    r.size = font.lfWidth;
  }
  return r;
}

bool WINLAYER_Internal_ApplyChosenFont(LOGFONT* font, const char* family, double points, bool bold,
                                       bool italic) {
  const LOGFONT before = *font;
  // Negative marks a character height, not a cell height: 11.6 is stored as -12.
  font->lfHeight = -static_cast<LONG>(std::lround(points));
  font->lfWidth = 0;
  // Clears the tail of a longer old name, because the memcmp below compares every byte.
  std::memset(font->lfFaceName, 0, sizeof font->lfFaceName);
  WINLAYER_CopyTextBounded(font->lfFaceName, sizeof font->lfFaceName, family ? family : "");
  font->lfItalic = italic ? 1 : 0;
  font->lfWeight = bold ? kBoldWeight : kNormalWeight;
  return std::memcmp(&before, font, sizeof before) != 0;
}
