#pragma once
// What the platform-free half of the layer needs from the toolkit half. The GTK files install
// one implementation at start-up; tests install fakes. Main thread only.

#include <cstdint>

#include "windowing/system/winlayer_types.h"
#include "windowing/windows/winlayer_window.h"

class WinLayerPlatform {
 public:
  virtual ~WinLayerPlatform() = default;

  // Starts a repeating timer that calls WINLAYER_Internal_FireTimer(serial) on the main thread
  // every ms milliseconds; returns a non-zero token for StopTimer.
  virtual uintptr_t StartTimer(UINT ms, uint64_t serial) = 0;
  virtual void StopTimer(uintptr_t token) = 0;

  // A window's text changed: a top-level content view's window shows it as its title.
  virtual void TitleChanged(WinLayerWindow& window) = 0;

  // What kind of view has the keyboard focus in the window of this view (for the default key
  // handling): 0 other, 1 a list or tree, 2 a push button, 3 a pop-up button.
  virtual int FocusKind(WinLayerWindow& window) = 0;

  // GWL_STYLE of a window view (not a control) as its widgets show it, and a new style for it.
  virtual LONG ReadViewStyle(WinLayerWindow& window) { return window.style; }
  virtual void WriteViewStyle(WinLayerWindow& window, LONG value) { window.style = value; }
};

void WINLAYER_SetPlatform(WinLayerPlatform* platform);
WinLayerPlatform* WINLAYER_Platform();
