#pragma once
// The standalone program's entry and application procedure: the command line, the host's
// start, the menu bar and main window, key routing and the end of a run. Main thread only.

#include <string>

#include "framework/UtilString.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/system/winlayer_types.h"

// The path given after "--screenshot"; empty when none.
extern UtilString gScreenshotPath;
// 1 when "--no-io" was given.
extern int gNoIO;
// The main window; set and cleared by the main window's procedure.
extern HWND gHWND;

namespace plugin {

struct AppOptions {
  std::string screenshotPath;
  bool noIO = false;
};

// "--screenshot PATH" (the last one wins; without a path it is ignored) and "--no-io"; every
// other argument is ignored.
AppOptions ParseCommandLine(int argc, char** argv);

// Whether the application procedure hands a key straight to the focused view: Escape and
// Return, key-down, no modifier, and not while a text control has the focus.
bool IsKeyForFocusedView(bool focusIsTextView, UINT message, int virtualKey, int flags);

// Builds the menu bar and the main window (APPMSG_LOADED).
void CreateMainWindowAndMenu();

// After the loop: a quit that waited on a box or chooser the loop's end cut short runs now,
// and whatever is left of the window and host goes. The exit status for the loop's status.
int FinishStandaloneRun(int loopStatus);

// The whole of main: options, the toolkit and the layer, the web view host, the loop, and the
// exit status (non-zero when a screenshot run could not write its file).
int RunStandaloneApp(int argc, char** argv);

}  // namespace plugin
