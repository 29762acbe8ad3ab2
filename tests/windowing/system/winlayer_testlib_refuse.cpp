// A library for the loader tests that refuses to load.
#include "windowing/system/winlayer_library.h"

extern "C" void WinLayerTestRecord(const char* event);

extern "C" int WINLAYER_dllMain(HINSTANCE, int reason, void*) {
  WinLayerTestRecord(reason ? "refuse winlayer attach" : "refuse winlayer detach");
  return 1;
}

extern "C" BOOL DllMain(HINSTANCE, DWORD, void*) {
  WinLayerTestRecord("refuse dllmain");
  return FALSE;
}
