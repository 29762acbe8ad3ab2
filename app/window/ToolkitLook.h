#pragma once
// The toolkit's own parts that the page opens or shares the window with (drop-down lists, the
// context menu, the menu bar, choosers) are drawn dark, as the page is. Main thread only.

namespace plugin {

// Asks the toolkit for its dark variant; call before the editor opens. Calling again is harmless.
void PreferDarkToolkit();

// The toolkit's focus ring (a faint dashed line in its theme) drawn as the page draws its own:
// 2 px, light on the dark controls, shown from a window's start. Calling again is harmless.
void ShowToolkitFocus();

}  // namespace plugin
