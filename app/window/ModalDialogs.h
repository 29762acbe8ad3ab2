#pragma once
// The toolkit side of quitting under a nested modal loop, and the web view host. Main thread.

namespace plugin {

// Ends every open modal dialog (a message box, a chooser) as its close button or Cancel would.
void EndModalDialogs();
// The WebKit web views of the framework; without them the editor never opens.
void InstallWebViews();

}  // namespace plugin
