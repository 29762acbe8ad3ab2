// Moving views between parents: a child into another view, a top-level window into a view (its
// frame goes) and a child out into a window of its own. The new parent may also be a control's
// or a foreign view that can hold one more child.
#include <algorithm>

#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_owner_gtk.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// The frame of a view made without a style of its own: titled, closable, miniaturisable and
// resizable.
constexpr unsigned kDefaultFrameStyle = 15;

// The widget a view moved into target goes into: a window view, a container of the toolkit's
// that places children by position or lays out one more (a box, an empty frame), or a foreign
// window's content; null for a view that cannot hold another (a button, a list, a full frame).
GtkWidget* HolderOf(const WinLayerGtkWindow& target) {
  GtkWidget* t = target.widget;
  if (t && GTK_IS_WINDOW(t)) t = gtk_bin_get_child(GTK_BIN(t));
  if (!t) return nullptr;
  if (GTK_IS_FIXED(t) || GTK_IS_LAYOUT(t) || GTK_IS_BOX(t)) return t;
  if (GTK_IS_FRAME(t) || GTK_IS_EVENT_BOX(t) || GTK_IS_VIEWPORT(t))
    return gtk_bin_get_child(GTK_BIN(t)) ? nullptr : t;
  return nullptr;
}

// A view whose widget a foreign container destroys (the container went) is destroyed with it.
void OnViewWidgetDestroyed(GtkWidget*, gpointer data) {
  const HWND h = static_cast<HWND>(data);
  WinLayerGuard("view destroyed", [&] {
    auto w = WinLayerFindGtk(h);
    if (!w || w->destroyState) return;
    KillTimer(h, static_cast<UINT_PTR>(-1));
    SendMessage(h, WM_DESTROY, 0, 0);
  });
}

// A foreign view taking one of the layer's views joins the layer's tree under the nearest view
// of the layer around it, so the view still finds its window.
void LinkForeign(WinLayerGtkWindow& target) {
  if (!target.isNative || target.parent) return;
  for (GtkWidget* a = gtk_widget_get_parent(target.widget); a; a = gtk_widget_get_parent(a)) {
    const HWND around = WinLayerHandleOfWidget(a);
    auto holder = WinLayerFindGtk(around);
    if (!holder) continue;
    target.parent = around;
    holder->children.push_back(target.handle);
    return;
  }
}

// Makes the view the last child of target, its top-left corner at (x, yDown) there when the
// target places children by position.
void PutInto(WinLayerGtkWindow& w, WinLayerGtkWindow& target, GtkWidget* holder, int x, int yDown) {
  g_object_ref(w.widget);
  if (GtkWidget* old = gtk_widget_get_parent(w.widget))
    gtk_container_remove(GTK_CONTAINER(old), w.widget);
  if (GTK_IS_FIXED(holder))
    gtk_fixed_put(GTK_FIXED(holder), w.widget, x, yDown);
  else if (GTK_IS_LAYOUT(holder))
    gtk_layout_put(GTK_LAYOUT(holder), w.widget, x, yDown);
  else
    gtk_container_add(GTK_CONTAINER(holder), w.widget);
  g_object_unref(w.widget);
  LinkForeign(target);
  if (target.isNative || target.control) {
    static constexpr char kWatched[] = "winlayer-watched-destroy";
    if (!g_object_get_data(G_OBJECT(w.widget), kWatched)) {
      g_object_set_data(G_OBJECT(w.widget), kWatched, GINT_TO_POINTER(1));
      g_signal_connect(w.widget, "destroy", G_CALLBACK(OnViewWidgetDestroyed), w.handle);
    }
  }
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

HWND TopLevelIntoView(WinLayerGtkWindow& w, WinLayerGtkWindow& target, GtkWidget* holder) {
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
  PutInto(w, target, holder, 0,
          target.isFlipped || target.isNative ? 0 : target.clientHeight - w.clientHeight);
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
  if (!target || target->destroyState) return nullptr;
  GtkWidget* holder = HolderOf(*target);
  if (!holder) return nullptr;
  // Never into itself: by the layer's parents, and by widgets for views it did not make.
  if (holder == w->widget || gtk_widget_is_ancestor(holder, w->widget)) return nullptr;
  for (auto p = target; p; p = WinLayerFindGtk(p->parent)) {
    if (p == w) return nullptr;
  }
  if (w->isTopLevel) return TopLevelIntoView(*w, *target, holder);
  const HWND oldParent = w->parent;
  GtkAllocation a;
  gtk_widget_get_allocation(w->widget, &a);
  PutInto(*w, *target, holder, std::max(a.x, 0), std::max(a.y, 0));
  return oldParent;
}
