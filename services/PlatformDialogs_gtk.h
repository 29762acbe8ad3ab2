#pragma once
// Test access to the GTK choosers of PlatformDialogs. Main thread only.

#include <gtk/gtk.h>

namespace PlatformDialogs {

// Called with each chooser dialog just before it runs; it may answer the dialog (for
// example from a timer). Null: none. Returns the previous hook.
using ChooserHook = void (*)(GtkDialog* chooser);
ChooserHook SetChooserHookForTests(ChooserHook hook);

}  // namespace PlatformDialogs
