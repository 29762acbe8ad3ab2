// Focus, enabling, the window hierarchy and searches over it.
#include <strings.h>

#include <cstring>
#include <vector>

#include "windowing/controls/winlayer_ctl.h"  // upward: searches tell static texts
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_window.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

constexpr int kEnableWithoutFocus = -1000;
constexpr int kTitleRoom = 512;
constexpr int kClassRoom = 1024;

// Looks through all GTK windows of the process, not just the layer's. The list is ours to free,
// but its widgets carry no reference, so nothing in the loop may destroy them.
GtkWindow* KeyWindow() {
  GtkWindow* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !found; l = l->next) {
    if (gtk_window_is_active(GTK_WINDOW(l->data))) found = GTK_WINDOW(l->data);
  }
  g_list_free(tops);
  return found;
}

// The handle of the focused widget of a window: the control or view it belongs to.
HWND HandleOfFocus(GtkWindow* win) {
  GtkWidget* focus = gtk_window_get_focus(win);
  // The focus may sit on an inner widget of a control, so the walk goes up until a widget has a
  // handle. A focused widget with no such ancestor gets a native-view handle instead.
  for (GtkWidget* w = focus; w; w = gtk_widget_get_parent(w)) {
    if (HWND h = WinLayerHandleOfWidget(w)) return h;
  }
  return focus ? WINLAYER_HandleForNativeView(focus) : nullptr;
}

HWND ContentOf(GtkWindow* win) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(win));
  if (!child) return nullptr;
  if (HWND h = WinLayerHandleOfWidget(child)) return h;
  // A window with a menu bar holds its content view in a box.
  HWND found = nullptr;
  if (GTK_IS_CONTAINER(child)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* l = kids; l && !found; l = l->next)
      found = WinLayerHandleOfWidget(GTK_WIDGET(l->data));
    g_list_free(kids);
  }
  return found;
}

// The view counts as being inside itself. EnableWindow relies on that to catch focus on the very
// view it disables, while IsChild rules out equal handles first.
bool IsInside(HWND view, HWND ancestor) {
  for (auto w = WINLAYER_Windows().Find(view); w; w = WINLAYER_Windows().Find(w->parent)) {
    if (w->handle == ancestor) return true;
  }
  return false;
}

std::vector<HWND> Siblings(const WinLayerWindow& w) {
  auto parent = WINLAYER_Windows().Find(w.parent);
  return parent ? parent->children : std::vector<HWND>{};
}

BOOL EnumBelow(HWND h, BOOL (*proc)(HWND, LPARAM), LPARAM lp) {
  auto w = WINLAYER_Windows().Find(h);
  if (!w) return TRUE;
  // The list is copied because proc may destroy or move views, which would upset a loop over the
  // live list. A child whose record is gone after proc simply has nothing below it to walk.
  const std::vector<HWND> children = w->children;
  for (HWND child : children) {
    if (!proc(child, lp)) return FALSE;
    if (!EnumBelow(child, proc, lp)) return FALSE;
  }
  return TRUE;
}

}  // namespace

HWND GetFocus() {
  GtkWindow* key = KeyWindow();
  if (!key) return nullptr;
  if (HWND h = HandleOfFocus(key)) return h;
  return ContentOf(key);
}

HWND GetForegroundWindow() {
  return GetFocus();
}

void SetForegroundWindow(HWND hwnd) {
  SetFocus(hwnd);
}

void EnableWindow(HWND hwnd, int enable) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget) return;
  if (enable == 0) {
    const HWND focus = GetFocus();
    // The focus is moved while the view is still enabled. Without a parent there is nowhere to
    // send it, so it stays.
    if (focus && w->parent && IsInside(focus, hwnd)) SetFocus(w->parent);
    w->enabled = 0;
  } else {
    // The sign keeps the two enabled states apart: -1 and 1 both count as enabled, but a child
    // view with -1 cannot take the keyboard focus.
    w->enabled = enable == kEnableWithoutFocus ? -1 : 1;
  }
  if (w->control || w->isNative) {
    gtk_widget_set_sensitive(w->widget, w->enabled != 0);
  } else {
    // A window view takes the keyboard focus while enabled; with -1 only as a window's content.
    gtk_widget_set_can_focus(w->widget, w->enabled > 0 || (w->enabled < 0 && w->isTopLevel));
  }
}

bool IsWindowEnabled(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->widget) return false;
  // For controls and native views this reads the widget's own flag, so a disabled ancestor does
  // not make them answer false.
  return w->isNative || w->control ? gtk_widget_get_sensitive(w->widget) : w->enabled != 0;
}

bool IsChild(HWND parent, HWND child) {
  if (!parent || !child || parent == child || !IsWindow(child)) return false;
  return IsInside(child, parent);
}

HWND GetParent(HWND hwnd) {
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w) return nullptr;
  if (!w->isTopLevel) return w->parent;
  return WINLAYER_Internal_GetOwner(hwnd);
}

HWND GetWindow(HWND hwnd, int cmd) {
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w) return nullptr;
  switch (cmd) {
    case 4:
      return w->isTopLevel ? WINLAYER_Internal_GetOwner(hwnd) : w->parent;
    case 5:
      return w->children.empty() ? nullptr : w->children.front();
    case 0:
    case 1:
    case 2:
    case 3: {
      // A view without siblings to search is its own first and last, and has no next or previous.
      if (w->isTopLevel || !w->parent) return cmd <= 1 ? hwnd : nullptr;
      const std::vector<HWND> list = Siblings(*w);
      if (list.empty()) return nullptr;
      if (cmd == 0) return list.front();
      if (cmd == 1) return list.back();
      // Among children A, B, C, asking from B gives C for 2 and A for 3. Asking past either end
      // gives null.
      for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != hwnd) continue;
        if (cmd == 2) return i + 1 < list.size() ? list[i + 1] : nullptr;
        return i > 0 ? list[i - 1] : nullptr;
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

BOOL EnumWindows(BOOL (*proc)(HWND, LPARAM), LPARAM lp) {
  if (!proc) return TRUE;
  for (const auto& w : WINLAYER_Windows().All()) {
    // Native views and windows already being destroyed are passed over, and FALSE means that proc
    // stopped the walk.
    if (w->isTopLevel && !w->isNative && w->destroyState == 0 && !proc(w->handle, lp)) return FALSE;
  }
  return TRUE;
}

BOOL EnumChildWindows(HWND hwnd, BOOL (*proc)(HWND, LPARAM), LPARAM lp) {
  if (!proc) return TRUE;
  return EnumBelow(hwnd, proc, lp);
}

HWND FindWindowEx(HWND parent, HWND after, const char* className, const char* title) {
  if (!parent) {
    if (!title) return nullptr;
    bool started = after == nullptr;
    for (const auto& w : WINLAYER_Windows().All()) {
      if (!w->isTopLevel || w->isNative || w->destroyState) continue;
      // The search resumes behind the window given as after, which is itself not returned. If it
      // is never met among the eligible windows, the result is null.
      if (!started) {
        started = w->handle == after;
        continue;
      }
      char cls[kClassRoom];
      if (std::strcmp(w->title, title) != 0) continue;
      // The comma first fills cls and then compares it, so a non-zero result means a different
      // class and the window is skipped.
      if (className && (GetClassName(w->handle, cls, sizeof cls), std::strcmp(cls, className)))
        continue;
      return w->handle;
    }
    return nullptr;
  }
  // Passing the last hit as after continues the search with its next sibling, so a caller can step
  // through all matches.
  for (HWND h = after ? GetWindow(after, 2) : GetWindow(parent, 5); h; h = GetWindow(h, 2)) {
    char text[kTitleRoom];
    const bool hasText = GetDlgItemText(h, 0, text, sizeof text);
    if (!className) {
      // With neither a class name nor a title the first candidate matches, even one without text.
      if (!title || (hasText && !std::strcmp(text, title))) return h;
      continue;
    }
    if (title && (!hasText || std::strcmp(text, title))) continue;
    char cls[kClassRoom];
    GetClassName(h, cls, sizeof cls);
    if (!std::strcmp(cls, className)) return h;
    // Class names are compared exactly above. Just "Static" is accepted in any letter case, and
    // then it is the kind of control that decides.
    if (!strcasecmp(className, "Static") && WINLAYER_IsStaticText(h)) return h;
  }
  return nullptr;
}

bool IsEquivalentTextView(HWND a, HWND b) {
  return a == b;
}

HWND WINLAYER_NavigateUpScrollClipViews(HWND hwnd) {
  return IsWindow(hwnd) ? hwnd : nullptr;
}
