#pragma once
// The GTK side of PlatformDialogs shared by its files, and test access to its choosers.
// Main thread only.

#include <gtk/gtk.h>

namespace PlatformDialogs {

// Called with each chooser dialog just before it runs; it may answer the dialog (for
// example from a timer). Null: none. Returns the previous hook.
using ChooserHook = void (*)(GtkDialog* chooser);
ChooserHook SetChooserHookForTests(ChooserHook hook);

// The top-level window that has the focus, or null: what choosers and the browser panel
// stand in front of.
GtkWindow* ActiveWindow();

}  // namespace PlatformDialogs
