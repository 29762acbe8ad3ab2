#pragma once
// The current menu while a toolkit dialog runs (a chooser): a copy of the default modal-window
// menu, whose items send APPMSG_COMMAND. Shared by the GTK files of the layer only. Main thread.

#include "windowing/system/winlayer_types.h"

class WinLayerModalMenuScope {
 public:
  WinLayerModalMenuScope();
  // The active window's menu comes back (else the default window menu, else the one before);
  // the copy goes.
  ~WinLayerModalMenuScope();
  WinLayerModalMenuScope(const WinLayerModalMenuScope&) = delete;
  WinLayerModalMenuScope& operator=(const WinLayerModalMenuScope&) = delete;

 private:
  HMENU copy_ = nullptr;
  HMENU before_ = nullptr;  // one reference held
};
