// A library for the loader tests: reports its entry-point calls to the test program.
#include "windowing/system/winlayer_library.h"

extern "C" void WinLayerTestRecord(const char* event);

extern "C" int WINLAYER_dllMain(HINSTANCE, int reason, void*) {
  WinLayerTestRecord(reason ? "inner attach" : "inner detach");
  return 1;
}

extern "C" int WinLayerTestInnerValue() {
  return 42;
}
