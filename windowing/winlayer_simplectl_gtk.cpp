// The makers of buttons, text fields, labels, combo boxes, group boxes, statics, sliders, tab
// controls and progress bars.
#include "windowing/winlayer_control_gtk.h"

void WinLayerInstallSimpleControls() {}
