// The keyboard fix of the page's web view: a few Ctrl shortcuts belong to the window's
// accelerators first, so the application's commands work while the page has focus; copy and
// paste fall back to the page when the window has no such accelerator (there is no Edit
// menu). Whatever the page leaves unused goes on to the menus' key equivalents.
#include "framework/WebViewKeys_gtk.h"
#include "services/PlatformDialogs.h"

#include <cstring>
#include <mutex>

namespace {

constexpr guint kModifiers =
    GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK;

bool IsMenuKey(gunichar key) {
  return key != 0 && key < 128 && std::strchr(",chqsvwxz", static_cast<int>(key));
}

// The key's character in its layout when that is Latin, else in the first Latin layout
// group, so that Ctrl+C works the same on a Cyrillic or Greek layout.
gunichar LatinKey(const GdkEventKey* event) {
  const gunichar own = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  if (own != 0 && own < 128) return own;
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  gunichar latin = 0;
  if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gdk_display_get_default()),
                                         event->hardware_keycode, &keys, &keyvals, &count)) {
    for (gint i = 0; i < count && latin == 0; ++i) {
      const gunichar c = gdk_keyval_to_unicode(gdk_keyval_to_lower(keyvals[i]));
      if (keys[i].level == 0 && c != 0 && c < 128) latin = c;
    }
    g_free(keys);
    g_free(keyvals);
  }
  return latin;
}

gboolean FixedKeyPress(GtkWindow* window, GtkWidget* webView, GdkEventKey* event,
                       plugin::gtk::WebViewKeyPass passToView) {
  if ((event->state & kModifiers) == GDK_CONTROL_MASK) {
    const gunichar key = LatinKey(event);
    if (IsMenuKey(key)) {
      GdkEvent* latin = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
      latin->key.keyval = gdk_unicode_to_keyval(key);
      const gboolean isTaken = gtk_window_activate_key(window, &latin->key);
      gdk_event_free(latin);
      if (isTaken) return TRUE;
    }
  }
  // The page next; what it leaves goes on to the windowing layer's menus.
  return passToView(window, webView, event);
}

}  // namespace

void PlatformDialogs::InstallWebViewKeyboardFix() {
  static std::once_flag installed;
  std::call_once(installed, [] { plugin::gtk::SetWebViewKeyPressHook(FixedKeyPress); });
}
