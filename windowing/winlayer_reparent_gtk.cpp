// Moving views between parents: a child into another view, a top-level window into a view (its
// frame goes) and a child out into a window of its own.
#include <algorithm>

#include "windowing/winlayer_gtk_internal.h"
#include "windowing/winlayer_hierarchy.h"
#include "windowing/winlayer_msg.h"
#include "windowing/winlayer_owner.h"
#include "windowing/winlayer_owner_gtk.h"
#include "windowing/winlayer_toplevel.h"
#include "windowing/winlayer_wnd.h"

namespace {

// The frame of a view made without a style of its own: titled, closable, miniaturisable and
// resizable.
constexpr unsigned kDefaultFrameStyle = 15;

// Makes the view the last child of target, its top-left corner at (x, yDown) there.
void PutInto(WinLayerGtkWindow& w, WinLayerGtkWindow& target, int x, int yDown) {
  g_object_ref(w.widget);
  if (GtkWidget* holder = gtk_widget_get_parent(w.widget))
    gtk_container_remove(GTK_CONTAINER(holder), w.widget);
  gtk_fixed_put(GTK_FIXED(target.widget), w.widget, x, yDown);
  g_object_unref(w.widget);
  if (auto old = WinLayerFindGtk(w.parent)) {
    auto& list = old->children;
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
  }
  w.parent = target.handle;
  target.children.push_back(w.handle);
}

bool IsOwnedBy(HWND window, HWND owner) {
  for (HWND o = WINLAYER_Internal_GetOwner(window); o; o = WINLAYER_Internal_GetOwner(o)) {
    if (o == owner) return true;
  }
  return false;
}

HWND TopLevelIntoView(WinLayerGtkWindow& w, WinLayerGtkWindow& target) {
  // The windows this one owns go with its frame: the new parent must not be in one of them.
  const HWND targetWindow = WINLAYER_Internal_TopLevelOf(target.handle);
  if (targetWindow && IsOwnedBy(targetWindow, w.handle)) return nullptr;
  w.lastTopLevelOwner = WINLAYER_Internal_GetOwner(w.handle);
  WinLayerDestroyOwned(w.handle);
  // Their procedures ran: either view may be gone now.
  if (!IsWindow(w.handle) || !IsWindow(target.handle)) return nullptr;
  GtkWidget* frame = w.toplevel;
  w.toplevel = nullptr;
  w.isTopLevel = false;
  w.frameStyle = 0;
  // At the parent's origin, which is its lower-left corner when it is not flipped.
  PutInto(w, target, 0, target.isFlipped ? 0 : target.clientHeight - w.clientHeight);
  WinLayerSetClientSize(w, w.clientWidth, w.clientHeight);  // a child keeps a fixed size
  // Ends a modal run of the window too.
  gtk_widget_destroy(frame);
  g_object_unref(frame);
  return target.handle;
}

void ChildIntoWindow(WinLayerGtkWindow& w) {
  const bool wasShown = gtk_widget_get_visible(w.widget);
  // Null when that owner's window is gone.
  const HWND owner = WINLAYER_Internal_TopLevelOf(w.lastTopLevelOwner);
  const unsigned style = w.createWindowFlags ? w.createWindowFlags : kDefaultFrameStyle;
  if (WINLAYER_CreateModelessFrameForWindow(w.handle, owner, style) && wasShown)
    ShowWindow(w.handle, SW_SHOWNA);
}

}  // namespace

HWND SetParent(HWND hwnd, HWND newParent) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative || w->destroyState) return nullptr;
  if (!newParent) {
    if (!w->isTopLevel) ChildIntoWindow(*w);
    return nullptr;
  }
  auto target = WinLayerFindGtk(newParent);
  if (!target || target->isNative || target->destroyState || !GTK_IS_FIXED(target->widget))
    return nullptr;
  for (auto p = target; p; p = WinLayerFindGtk(p->parent)) {
    if (p == w) return nullptr;  // never into itself
  }
  if (w->isTopLevel) return TopLevelIntoView(*w, *target);
  const HWND oldParent = w->parent;
  GtkAllocation a;
  gtk_widget_get_allocation(w->widget, &a);
  PutInto(*w, *target, std::max(a.x, 0), std::max(a.y, 0));
  return oldParent;
}
