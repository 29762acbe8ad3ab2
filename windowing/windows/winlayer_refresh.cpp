/*
 * Keeps the display refresh procedure in one global, null until it is set.
 */
#include "windowing/windows/winlayer_refresh.h"

namespace {
WinLayerDisplayRefresh g_refresh = nullptr;
}

void WINLAYER_SetDisplayRefresh(WinLayerDisplayRefresh refresh) {
  g_refresh = refresh;
}
WinLayerDisplayRefresh WINLAYER_DisplayRefresh() {
  return g_refresh;
}
