// Every kind of control registers its makers with the factory here, once per process.
#include "windowing/shell/winlayer_shell_gtk_internal.h"

void WinLayerInstallSimpleControls();
void WinLayerInstallListControls();  // list, list box and tree views

void WinLayerInstallControls() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  WinLayerInstallSimpleControls();
  WinLayerInstallListControls();
}
