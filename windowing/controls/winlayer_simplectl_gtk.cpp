// The makers of buttons, text fields, labels, combo boxes, group boxes, statics, trackbars, tab
// controls and progress bars.
#include "windowing/controls/winlayer_control_gtk.h"

void WinLayerInstallButtons();
void WinLayerInstallTextControls();
void WinLayerInstallComboBoxes();
void WinLayerInstallTabsAndBars();

void WinLayerInstallSimpleControls() {
  WinLayerInstallButtons();
  WinLayerInstallTextControls();
  WinLayerInstallComboBoxes();
  WinLayerInstallTabsAndBars();
}
