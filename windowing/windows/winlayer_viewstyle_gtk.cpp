// Window views on GTK: their focus messages and the style word their widgets imply.
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

constexpr LONG kVisible = 0x2000000;
constexpr LONG kChild = 0x40000000;
// Two bits, 0x800000 and 0x400000; a view counts as titled only when both are set.
constexpr LONG kTitleBar = 0xC00000;
constexpr LONG kSizable = 0x40000;

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  WinLayerGuard("focus", [&] {
    const HWND h = static_cast<HWND>(data);
    SendMessage(h, WM_SETFOCUS, 0, 0);
    SendMessage(h, WM_MOUSEACTIVATE, 0, 0);
  });
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  WinLayerGuard("focus", [&] { SendMessage(static_cast<HWND>(data), WM_KILLFOCUS, 0, 0); });
  return FALSE;
}

}  // namespace

void WinLayerConnectFocus(WinLayerGtkWindow& w) {
  g_signal_connect(w.widget, "focus-in-event", G_CALLBACK(OnFocusIn), w.handle);
  g_signal_connect(w.widget, "focus-out-event", G_CALLBACK(OnFocusOut), w.handle);
}

// Built from the widgets' present state, not from a stored word: a visible child gives 0x42000000,
// a visible titled and resizable window 0x2C40000.
LONG WinLayerReadViewStyle(const WinLayerGtkWindow& w) {
  LONG bits = 0;
  if (!w.isTopLevel) {
    bits = kChild;
  } else if (w.toplevel && gtk_window_get_decorated(GTK_WINDOW(w.toplevel))) {
    bits = kTitleBar | (gtk_window_get_resizable(GTK_WINDOW(w.toplevel)) ? kSizable : 0);
  }
  if (w.widget && gtk_widget_get_visible(w.widget)) bits |= kVisible;
  return bits;
}

void WinLayerWriteViewStyle(WinLayerGtkWindow& w, LONG value) {
  if (!w.isTopLevel || !w.toplevel) return;
  // Only the title and sizing bits are compared, so a change in other bits alone leaves the window
  // untouched.
  const LONG current = WinLayerReadViewStyle(w) & (kTitleBar | kSizable);
  if (current == (value & (kTitleBar | kSizable))) return;
  // The window changes in place: its title bar and frame follow the new style.
  GtkWindow* win = GTK_WINDOW(w.toplevel);
  const bool titled = (value & kTitleBar) == kTitleBar;
  // Sizing needs a title bar: 0x40000 alone gives an undecorated window of fixed size.
  const bool sizable = titled && (value & kSizable);
  gtk_window_set_decorated(win, titled);
  gtk_window_set_resizable(win, sizable);
  // Keeps the record's frame style in step with the window: 15 titled and resizable, 1 titled
  // only, 0 without a frame.
  w.frameStyle = titled ? (sizable ? 15u : 1u) : 0u;
}
