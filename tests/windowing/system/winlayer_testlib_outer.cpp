// A library for the loader tests whose entry point loads (and later frees) another library.
#include "windowing/system/winlayer_library.h"

extern "C" void WinLayerTestRecord(const char* event);

namespace {
HINSTANCE g_inner = nullptr;
}

extern "C" BOOL DllMain(HINSTANCE, DWORD reason, void*) {
  if (reason == 1) {
    WinLayerTestRecord("outer attach");
    g_inner = LoadLibrary(WINLAYER_TEST_INNER_PATH);
    return g_inner != nullptr;
  }
  FreeLibrary(g_inner);
  WinLayerTestRecord("outer detach");
  return TRUE;
}

extern "C" HINSTANCE WinLayerTestOuterInner() {
  return g_inner;
}
