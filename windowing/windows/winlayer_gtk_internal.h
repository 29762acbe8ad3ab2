#pragma once
// The GTK side of window records, shared by the GTK files of the layer only. The pieces that other
// folders define and the shell installs sit in those folders' own GTK headers.

#include <gtk/gtk.h>

#include <memory>

#include "windowing/windows/winlayer_window.h"

struct WinLayerGtkWindow : WinLayerWindow {
  ~WinLayerGtkWindow() override;
  void SetAcceptsFiles(bool on) override;  // upward: with the drop handling in input/
  GtkWidget* widget = nullptr;    // our GtkFixed (ref held), or a native handle's foreign view
  GtkWidget* toplevel = nullptr;  // the GtkWindow of a top-level content view (ref held)
  unsigned frameStyle = 0;
  int reportedWidth = 0;  // last size told through WM_SIZE
  int reportedHeight = 0;
  bool reportedZoomed = false;
  int reportedX = 0;  // last position told through WM_MOVE
  int reportedY = 0;
  bool movedOnce = false;
  HWND lastTopLevelOwner = nullptr;  // its owner when it last was a top-level window
  gint64 activatedAtUs = 0;          // monotonic time its window last became active; 0 once clicked
  bool wantKeyOnShow = false;        // WM_INITDIALOG asked for focus before the window was shown
};

std::shared_ptr<WinLayerGtkWindow> WinLayerFindGtk(HWND hwnd);
HWND WinLayerHandleOfWidget(GtkWidget* widget);  // our window's handle, or null
// Makes the widget's handle (for WinLayerHandleOfWidget and native-view look-ups) this one.
void WinLayerSetWidgetHandle(GtkWidget* widget, HWND hwnd);

// Height of the whole screen space: the y-up flip axis.
double WinLayerScreenHeight();
// Asks WM_GETMINMAXINFO and hands the answer to the window manager as size hints.
void WinLayerApplySizeHints(WinLayerGtkWindow& w);
// Clamps a client size to what WM_GETMINMAXINFO allows.
void WinLayerClampClientSize(WinLayerGtkWindow& w, int* width, int* height);
// Sets a window's client size, for resizable and fixed-size windows alike.
void WinLayerSetClientSize(WinLayerGtkWindow& w, int width, int height);
// The view's size before WM_NCCALCSIZE narrows it, known without asking the X server.
void WinLayerViewSize(const WinLayerGtkWindow& w, int* width, int* height);

// Logs the exception being handled, with where it was caught.
void WinLayerLogException(const char* where);
// Runs the body of a toolkit callback: no exception may cross into GLib, so one from a
// procedure is logged and ends the callback.
template <class Body>
void WinLayerGuard(const char* where, Body&& body) {
  try {
    body();
  } catch (...) {
    WinLayerLogException(where);
  }
}

// A window view's widget: a GtkFixed whose accessible adds the procedure's WM_GETOBJECT element.
GtkWidget* WinLayerNewViewWidget();
// A top-level window of the layer: a GtkWindow whose accessible stands back when it has
// nothing to offer.
GtkWidget* WinLayerNewFrameWidget();

// Installs the toolkit half of the window records (timers, titles, focus queries).
void WinLayerInstallGtkPlatform();
// Paints the view in the Win32 order and hands it pointer input; before it is realized.
void WinLayerConnectPaint(WinLayerGtkWindow& w);
void WinLayerConnectMouse(WinLayerGtkWindow& w);
// WM_SETFOCUS (then WM_MOUSEACTIVATE) and WM_KILLFOCUS as the view gains and loses the focus.
void WinLayerConnectFocus(WinLayerGtkWindow& w);
// GWL_STYLE of a window view: visible, child, title bar and sizable frame as its widgets say.
// Writing a top-level's title-bar and sizable bits changes its window in place.
LONG WinLayerReadViewStyle(const WinLayerGtkWindow& w);
void WinLayerWriteViewStyle(WinLayerGtkWindow& w, LONG value);
// While the cursor is hidden: sums the movement and puts the pointer back; true when hidden.
bool WinLayerTrackHiddenMotion(double xRoot, double yRoot);
// Lets mouse delivery set the arrow cursor.
void WinLayerInstallCursorHooks();
// While a button drags in the view: the program's last cursor again when the view's window
// shows another (a window made after it was set shows the arrow).
void WinLayerReapplyProgramCursor(GtkWidget* view);
// The deepest visible layer view inside root under a screen point (y up); root when none.
HWND WinLayerDeepestViewAt(HWND root, POINT screen);
