// The application's key filter: the program sees each key first, then Escape, Ctrl+W and
// Return act as dialog keys on windows of the layer.
#include <gtk/gtk.h>

#include "windowing/controls/winlayer_ctl.h"
#include "windowing/input/winlayer_keys.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/shell/winlayer_shell_gtk_internal.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

WinLayerKeyRepeatTracker g_repeats;

bool IsTextWidget(GtkWidget* w) {
  return w && (GTK_IS_ENTRY(w) || GTK_IS_TEXT_VIEW(w));
}

bool IsMultiLineEdit(GtkWidget* w) {
  return w && GTK_IS_TEXT_VIEW(w) && gtk_text_view_get_editable(GTK_TEXT_VIEW(w));
}

// A held key arrives as presses without releases; a repeat with a like press queued behind it
// is dropped so that a slow handler does not fall behind.
bool MergeAutoRepeat(GdkEventKey* ev) {
  if (ev->type == GDK_KEY_RELEASE) {
    g_repeats.OnRelease(ev->hardware_keycode);
    return false;
  }
  const bool isRepeat = g_repeats.OnPress(ev->hardware_keycode);
  if (!isRepeat) return false;
  bool samePending = false;
  if (GdkEvent* next = gdk_event_peek()) {
    samePending = next->type == GDK_KEY_PRESS && next->key.hardware_keycode == ev->hardware_keycode;
    gdk_event_free(next);
  }
  return WINLAYER_ShouldMergeKeyPress(isRepeat, samePending);
}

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
  if ((f & ~FVIRTKEY) == FCONTROL && (v == 'C' || v == 'X' || v == 'V') && isText) {
    static constexpr const char* kActions[] = {"copy-clipboard", "cut-clipboard",
                                               "paste-clipboard"};
    g_signal_emit_by_name(focus, kActions[v == 'C' ? 0 : v == 'X' ? 1 : 2]);
    return true;
  }
  if (v == 27 && (f & ~(FVIRTKEY | FSHIFT)) == 0) {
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

// What the key types without the modifiers that pick another level (AltGr): Shift and Caps
// Lock still count. The event's own keyval when the keymap does not know the key.
uint32_t UnmodifiedCharacter(const GdkEventKey& key) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  guint keyval = 0;
  const auto levelState =
      static_cast<GdkModifierType>(key.state & (GDK_SHIFT_MASK | GDK_LOCK_MASK));
  if (!keymap ||
      !gdk_keymap_translate_keyboard_state(keymap, key.hardware_keycode, levelState, key.group,
                                           &keyval, nullptr, nullptr, nullptr))
    keyval = key.keyval;
  return gdk_keyval_to_unicode(keyval);
}

// A dead key types nothing by itself; followed by space it gives its accent as a character.
uint32_t DeadKeyAccent(guint keyval) {
  struct Accent {
    guint keyval;
    uint32_t character;
  };
  static constexpr Accent kAccents[] = {
      {GDK_KEY_dead_grave, 0x60},      {GDK_KEY_dead_acute, 0xB4},
      {GDK_KEY_dead_circumflex, 0x5E}, {GDK_KEY_dead_tilde, 0x7E},
      {GDK_KEY_dead_macron, 0xAF},     {GDK_KEY_dead_breve, 0x2D8},
      {GDK_KEY_dead_abovedot, 0x2D9},  {GDK_KEY_dead_diaeresis, 0xA8},
      {GDK_KEY_dead_abovering, 0x2DA}, {GDK_KEY_dead_doubleacute, 0x2DD},
      {GDK_KEY_dead_caron, 0x2C7},     {GDK_KEY_dead_cedilla, 0xB8},
      {GDK_KEY_dead_ogonek, 0x2DB},
  };
  for (const Accent& a : kAccents)
    if (a.keyval == keyval) return a.character;
  return 0;
}

// What the key typed with every modifier; else what it types without them; else a dead key's
// accent.
uint32_t TypedCharacter(const GdkEventKey& key) {
  if (const uint32_t typed = gdk_keyval_to_unicode(key.keyval)) return typed;
  if (const uint32_t plain = UnmodifiedCharacter(key)) return plain;
  return DeadKeyAccent(key.keyval);
}

}  // namespace

int WINLAYER_MacKeyToWindowsKeyEx(const void* keyEvent, int* flags, int mode) {
  GdkEvent* current = keyEvent ? nullptr : gtk_get_current_event();
  const auto* ev = static_cast<const GdkEvent*>(keyEvent ? keyEvent : current);
  int code = 0, f = 0;
  if (ev && (ev->type == GDK_KEY_PRESS || ev->type == GDK_KEY_RELEASE)) {
    const GdkEventKey& key = ev->key;
    WinLayerKeyInput in;
    in.keyval = key.keyval;
    in.unicode = mode == 1 ? TypedCharacter(key) : UnmodifiedCharacter(key);
    in.hardwareKeycode = key.hardware_keycode;
    in.shift = (key.state & GDK_SHIFT_MASK) != 0;
    in.control = (key.state & GDK_CONTROL_MASK) != 0;
    in.alt = (key.state & GDK_MOD1_MASK) != 0;
    in.super = (key.state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0;
    code = WINLAYER_TranslateKey(in, &f, !IsRightClickEmulateEnabled());
  }
  if (current) gdk_event_free(current);
  if (flags) *flags = f;
  return code;
}

int WINLAYER_MacKeyToWindowsKey(const void* keyEvent, int* flags) {
  if (!keyEvent) {
    if (flags) *flags = 0;
    return 0;
  }
  return WINLAYER_MacKeyToWindowsKeyEx(keyEvent, flags, 0);
}

bool WINLAYER_IsTextView(HWND view) {
  auto w = WinLayerFindGtk(view);
  return w && IsTextWidget(w->widget);
}

BOOL WINLAYER_SendKeyEvent(HWND view, const void* keyEvent) {
  auto w = WinLayerFindGtk(view);
  if (!w || !keyEvent || !gtk_widget_get_realized(w->widget)) return FALSE;
  GdkEvent* copy = gdk_event_copy(static_cast<const GdkEvent*>(keyEvent));
  const gboolean handled = gtk_widget_event(w->widget, copy);
  gdk_event_free(copy);
  return handled ? TRUE : FALSE;
}

bool WinLayerFilterKeyEvent(GdkEventKey* ev) {
  if (MergeAutoRepeat(ev)) return true;
  const bool isPress = ev->type == GDK_KEY_PRESS;
  GtkWidget* top = EventToplevel(ev);
  GtkWidget* child = top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr;
  const HWND content = child ? WinLayerHandleOfWidget(child) : nullptr;
  GtkWidget* focus = top ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // A window of the layer without a focused control stands for its content view.
  if (!focus && content) focus = child;

  if (!gtk_grab_get_current()) {
    if (top && !focus) return false;
    int flags = 0;
    MSG msg{};
    msg.hwnd = focus ? WINLAYER_HandleForNativeView(focus) : nullptr;
    msg.message = isPress ? WM_KEYDOWN : WM_KEYUP;
    msg.wParam = static_cast<WPARAM>(WINLAYER_MacKeyToWindowsKey(ev, &flags));
    msg.lParam = flags;
    if (WINLAYERAppMain(APPMSG_KEY_EVENT, reinterpret_cast<INT_PTR>(&msg),
                        reinterpret_cast<INT_PTR>(ev)) > 0) {
      return true;
    }
  }
  if (!isPress || !focus || !content || !IsWindow(content)) return false;
  // An open menu takes its own keys: Escape closes it, Return runs the highlighted item.
  if (GtkWidget* grab = gtk_grab_get_current(); grab && GTK_IS_MENU_SHELL(grab)) return false;
  return DialogKey(ev, content, focus);
}
