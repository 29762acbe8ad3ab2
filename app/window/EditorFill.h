#pragma once
// The editor fills the main window's client area at every size of the window. Main thread only.

#include "windowing/system/winlayer_types.h"

namespace plugin {

// Lets the window be resized and the editor's views (its holder and the web view in it) follow
// the client area's size instead of the fixed size they were made with, which would also keep
// the window from becoming smaller. Call once the editor is in the window.
void FillClientArea(HWND window);

}  // namespace plugin
