// The application's key filter: the program sees each key first, then Escape, Ctrl+W and
// Return act as dialog keys on windows of the layer.
#include <gtk/gtk.h>

#include "windowing/winlayer_app.h"
#include "windowing/winlayer_ctl.h"
#include "windowing/winlayer_gtk_internal.h"
#include "windowing/winlayer_keys.h"
#include "windowing/winlayer_msg.h"
#include "windowing/winlayer_wnd.h"

namespace {

// Keyed by hardware keycode and shared by all windows, so a key held while the focus moves still
// counts as held.
WinLayerKeyRepeatTracker g_repeats;

bool IsTextWidget(GtkWidget* w) {
  return w && (GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w));
}

// A read-only text view does not count, so Return and Escape act there as dialog keys.
bool IsMultiLineEdit(GtkWidget* w) {
  return w && GTK_IS_TEXT_VIEW(w) && gtk_text_view_get_editable(GTK_TEXT_VIEW(w));
}

// A held key arrives as presses without releases; a repeat with a like press queued behind it
// is dropped so that a slow handler does not fall behind.
bool MergeAutoRepeat(GdkEventKey* ev) {
  if (ev->type == GDK_KEY_RELEASE) {
    // Without this the next real press of the key would be taken for a repeat.
    g_repeats.OnRelease(ev->hardware_keycode);
    return false;
  }
  const bool isRepeat = g_repeats.OnPress(ev->hardware_keycode);
  if (!isRepeat) return false;
  bool samePending = false;
  // Looks at the next queued event alone, and receives a copy that must be freed. Any other event
  // in between keeps the repeat.
  if (GdkEvent* next = gdk_event_peek()) {
    samePending = next->type == GDK_KEY_PRESS && next->key.hardware_keycode == ev->hardware_keycode;
    gdk_event_free(next);
  }
  return WINLAYER_ShouldMergeKeyPress(isRepeat, samePending);
}

// GDK keeps the owning widget as a window's user data. The result is null unless that leads to a
// GtkWindow.
GtkWidget* EventToplevel(GdkEventKey* ev) {
  if (!ev->window) return nullptr;
  gpointer data = nullptr;
  gdk_window_get_user_data(gdk_window_get_toplevel(ev->window), &data);
  if (!data || !GTK_IS_WIDGET(data)) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(data));
  return GTK_IS_WINDOW(top) ? top : nullptr;
}

bool DialogKey(GdkEventKey* ev, HWND content, GtkWidget* focus) {
  int f = 0;
  const int v = WINLAYER_MacKeyToWindowsKey(ev, &f);
  const bool isText = IsTextWidget(focus);
  const bool isMultiLine = IsMultiLineEdit(focus);
  // The modifiers must be exactly Control, so Ctrl+Shift+C is not taken here. Ctrl+X picks index
  // 1, "cut-clipboard".
  if ((f & ~FVIRTKEY) == FCONTROL && (v == 'C' || v == 'X' || v == 'V') && isText) {
    static constexpr const char* kActions[] = {"copy-clipboard", "cut-clipboard",
                                               "paste-clipboard"};
    g_signal_emit_by_name(focus, kActions[v == 'C' ? 0 : v == 'X' ? 1 : 2]);
    return true;
  }
  if (v == 27 && (f & ~(FVIRTKEY | FSHIFT)) == 0) {
    // Escape cancels outside text and in single-line fields. In a multi-line editor, or with Shift
    // in any text widget, it just moves the focus to the content view.
    if (!isText || (!(f & FSHIFT) && !isMultiLine)) {
      SendMessage(content, WM_COMMAND, IDCANCEL, 0);
    } else {
      SetFocus(content);
    }
    return true;
  }
  if (v == 'W' && (f & ~FVIRTKEY) == FCONTROL) {
    SendMessage(content, WM_COMMAND, IDCANCEL, 0);
    return true;
  }
  // Return in a multi-line editor is left to the toolkit so that it can insert a line. An id of 0
  // means there is no default button.
  if (v == 13 && (f & ~FVIRTKEY) == 0 && !isMultiLine) {
    if (const int id = WINLAYER_GetDefaultButtonID(content, false)) {
      SendMessage(content, WM_COMMAND, static_cast<WPARAM>(id), 0);
    } else {
      SetFocus(content);
    }
    return true;
  }
  return false;
}

}  // namespace

int WINLAYER_MacKeyToWindowsKey(const void* keyEvent, int* flags) {
  if (!keyEvent) {
    if (flags) *flags = 0;
    return 0;
  }
  const GdkEventKey* ev = static_cast<const GdkEventKey*>(keyEvent);
  WinLayerKeyInput in;
  in.keyval = ev->keyval;
  in.unicode = gdk_keyval_to_unicode(ev->keyval);
  in.hardwareKeycode = ev->hardware_keycode;
  in.shift = (ev->state & GDK_SHIFT_MASK) != 0;
  in.control = (ev->state & GDK_CONTROL_MASK) != 0;
  in.alt = (ev->state & GDK_MOD1_MASK) != 0;
  // The Super key can show up as either modifier bit, so both are tested.
  in.super = (ev->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
  return WINLAYER_TranslateKey(in, flags);
}

bool WINLAYER_IsTextView(HWND view) {
  auto w = WinLayerFindGtk(view);
  return w && IsTextWidget(w->widget);
}

BOOL WINLAYER_SendKeyEvent(HWND view, const void* keyEvent) {
  auto w = WinLayerFindGtk(view);
  if (!w || !keyEvent || !gtk_widget_get_realized(w->widget)) return FALSE;
  // The caller's event is const while GTK takes a mutable one, so a copy is delivered and freed
  // here.
  GdkEvent* copy = gdk_event_copy(static_cast<const GdkEvent*>(keyEvent));
  const gboolean handled = gtk_widget_event(w->widget, copy);
  gdk_event_free(copy);
  return handled ? TRUE : FALSE;
}

// Returns true when the key is used up. Repeats are merged first, so a dropped press reaches
// neither the program nor the dialog keys.
bool WinLayerFilterKeyEvent(GdkEventKey* ev) {
  if (MergeAutoRepeat(ev)) return true;
  const bool isPress = ev->type == GDK_KEY_PRESS;
  GtkWidget* top = EventToplevel(ev);
  GtkWidget* child = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  const HWND content = child ? WinLayerHandleOfWidget(child) : nullptr;
  GtkWidget* focus = top ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // A window of the layer without a focused control stands for its content view.
  if (!focus && content) focus = child;

  // While a widget holds a GTK grab the program's hook is skipped, but the dialog keys below still
  // apply.
  if (!gtk_grab_get_current()) {
    if (top && !focus) return false;
    int flags = 0;
    MSG msg{};
    msg.hwnd = focus ? WINLAYER_HandleForNativeView(focus) : nullptr;
    msg.message = isPress ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = static_cast<WPARAM>(WINLAYER_MacKeyToWindowsKey(ev, &flags));
    msg.lParam = flags;
    // A positive answer from the program ends the handling, so it can override the dialog keys.
    if (WINLAYERAppMain(APPMSG_KEY_EVENT, reinterpret_cast<INT_PTR>(&msg),
                        reinterpret_cast<INT_PTR>(ev)) > 0) {
      return true;
    }
  }
  // Releases go to the program but never act as dialog keys. The hook may have destroyed the
  // window, so the handle is tested again here.
  if (!isPress || !focus || !content || !IsWindow(content)) return false;
  return DialogKey(ev, content, focus);
}
