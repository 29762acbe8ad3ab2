#pragma once
// The background erase that a dialog view's default procedure runs before WM_PAINT when its
// dialog procedure leaves WM_ERASEBKGND unanswered. The toolkit half installs the eraser, which
// paints through the paint context. Main thread only.

struct WinLayerWindow;

class WinLayerEraser {
 public:
  virtual ~WinLayerEraser() = default;
  virtual void Erase(WinLayerWindow& window) = 0;
};

void WINLAYER_SetEraser(WinLayerEraser* eraser);
WinLayerEraser* WINLAYER_Eraser();
