/*
 * Keeps the installed toolkit implementation, null until set, without owning it.
 */
#include "windowing/windows/winlayer_platform.h"

namespace {
WinLayerPlatform* g_platform = nullptr;
}

void WINLAYER_SetPlatform(WinLayerPlatform* platform) {
  g_platform = platform;
}
WinLayerPlatform* WINLAYER_Platform() {
  return g_platform;
}
