/*
 * Answers each call with null, 0 or nothing at all and keeps no state, so the calls need no set-up
 * and no order.
 */
#include "windowing/shell/winlayer_unavailable.h"

void* WINLAYER_GetAudioUnitCocoaView(HWND, void*, void*, RECT*) {
  return nullptr;
}

HWND WINLAYER_CreateCarbonWindowView(HWND, void** windowRef, const RECT*, bool) {
  // Cleared so that a caller testing this instead of the result finds no old value.
  if (windowRef) *windowRef = nullptr;
  return nullptr;
}

void* WINLAYER_GetWindowFromCarbonWindowView(HWND) {
  return nullptr;
}

void WINLAYER_AddCarbonPaneToView(HWND, void*) {}

int WINLAYER_EnableMetal(HWND, int) {
  return 0;
}

HDC WINLAYER_CreateMetalDC(HWND) {
  return nullptr;
}

void WINLAYER_SetWindowRepre(HWND, const char*, bool) {}

void SetAllowNoMiddleManRendering(HWND, bool) {}

void WINLAYER_SetNoMultiMonitorAutoSize(HWND, bool) {}
