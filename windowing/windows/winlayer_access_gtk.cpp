// Window views and top-level windows as GTK widgets of their own types, for their accessibles.
// A view's accessible adds the element its procedure supplies through WM_GETOBJECT (an
// AtkObject) as its last child, and hit tests ask that element first. A view with no widgets
// inside whose procedure supplies one, and an untitled window around a view with no widgets
// inside, stand back as redundant objects, which assistive tools skip. ATK has no question for
// the focused descendant: the element reports its own focus through its state.
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"

namespace {

constexpr WPARAM kElementQuery = 0x1001;

struct ViewAccessible {
  GtkContainerAccessible parent;
  AtkObject* element;  // the last element supplied, referenced
};
struct ViewAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};

struct ViewWidget {
  GtkFixed parent;
};
struct ViewWidgetClass {
  GtkFixedClass parent_class;
};

gpointer g_accessibleParentClass = nullptr;
AtkComponentIface* g_parentComponent = nullptr;

void DropElement(ViewAccessible* self) {
  AtkObject* old = self->element;
  if (!old) return;
  self->element = nullptr;
  // The element refers to us as its parent; let go of that too, or we never part.
  if (atk_object_get_parent(old) == ATK_OBJECT(self)) atk_object_set_parent(old, nullptr);
  g_object_unref(old);
}

// Asks the view's procedure for its element; null when there is none.
AtkObject* Element(AtkObject* obj) {
  auto* self = reinterpret_cast<ViewAccessible*>(obj);
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  const HWND h = widget ? WinLayerHandleOfWidget(widget) : nullptr;
  void* slot = nullptr;
  if (h) {
    WinLayerGuard("accessibility", [&] {
      SendMessage(h, WM_GETOBJECT, kElementQuery, reinterpret_cast<LPARAM>(&slot));
    });
  }
  AtkObject* supplied = slot && ATK_IS_OBJECT(slot) ? ATK_OBJECT(slot) : nullptr;
  if (supplied != self->element) {
    DropElement(self);
    if (supplied) {
      self->element = ATK_OBJECT(g_object_ref(supplied));
      atk_object_set_parent(supplied, obj);
    }
  }
  return self->element;
}

AtkObjectClass* ParentAtk() {
  return ATK_OBJECT_CLASS(g_accessibleParentClass);
}

gint NChildren(AtkObject* obj) {
  const gint own = ParentAtk()->get_n_children(obj);
  return own + (Element(obj) ? 1 : 0);
}

AtkObject* RefChild(AtkObject* obj, gint i) {
  const gint own = ParentAtk()->get_n_children(obj);
  if (i >= 0 && i < own) return ParentAtk()->ref_child(obj, i);
  AtkObject* element = i == own ? Element(obj) : nullptr;
  return element ? ATK_OBJECT(g_object_ref(element)) : nullptr;
}

bool HasWidgetsInside(AtkObject* obj) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  if (!widget || !GTK_IS_CONTAINER(widget)) return false;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(widget));
  const bool any = kids != nullptr;
  g_list_free(kids);
  return any;
}

AtkRole Role(AtkObject* obj) {
  if (!HasWidgetsInside(obj) && Element(obj)) return ATK_ROLE_REDUNDANT_OBJECT;
  return ParentAtk()->get_role(obj);
}

AtkObject* AtPoint(AtkComponent* component, gint x, gint y, AtkCoordType coords) {
  AtkObject* element = Element(ATK_OBJECT(component));
  if (element && ATK_IS_COMPONENT(element) &&
      atk_component_contains(ATK_COMPONENT(element), x, y, coords)) {
    AtkObject* inner = atk_component_ref_accessible_at_point(ATK_COMPONENT(element), x, y, coords);
    return inner ? inner : ATK_OBJECT(g_object_ref(element));
  }
  if (g_parentComponent && g_parentComponent->ref_accessible_at_point)
    return g_parentComponent->ref_accessible_at_point(component, x, y, coords);
  return nullptr;
}

void WidgetUnset(GtkAccessible* accessible) {
  DropElement(reinterpret_cast<ViewAccessible*>(accessible));
  auto* parent = GTK_ACCESSIBLE_CLASS(g_accessibleParentClass);
  if (parent->widget_unset) parent->widget_unset(accessible);
}

void Finalize(GObject* obj) {
  DropElement(reinterpret_cast<ViewAccessible*>(obj));
  G_OBJECT_CLASS(g_accessibleParentClass)->finalize(obj);
}

void AccessibleClassInit(gpointer klass, gpointer) {
  g_accessibleParentClass = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = NChildren;
  atk->ref_child = RefChild;
  atk->get_role = Role;
  GTK_ACCESSIBLE_CLASS(klass)->widget_unset = WidgetUnset;
}

void ComponentInit(gpointer iface, gpointer) {
  auto* component = static_cast<AtkComponentIface*>(iface);
  g_parentComponent = static_cast<AtkComponentIface*>(g_type_interface_peek_parent(iface));
  component->ref_accessible_at_point = AtPoint;
}

GType ViewAccessibleType() {
  static const GType type = [] {
    const GType t = g_type_register_static_simple(
        GTK_TYPE_CONTAINER_ACCESSIBLE, "WinLayerViewAccessible", sizeof(ViewAccessibleClass),
        AccessibleClassInit, sizeof(ViewAccessible), nullptr, static_cast<GTypeFlags>(0));
    const GInterfaceInfo component{ComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return type;
}

void ViewClassInit(gpointer klass, gpointer) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), ViewAccessibleType());
}

GType ViewWidgetType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_FIXED, "WinLayerView", sizeof(ViewWidgetClass), ViewClassInit, sizeof(ViewWidget),
      nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// ---- top-level windows: an untitled one around an empty view stands back too -------------

struct FrameAccessible {
  GtkWindowAccessible parent;
};
struct FrameAccessibleClass {
  GtkWindowAccessibleClass parent_class;
};
struct FrameWidget {
  GtkWindow parent;
};
struct FrameWidgetClass {
  GtkWindowClass parent_class;
};
gpointer g_frameAccessibleParentClass = nullptr;

// The window's content view: the first view of the layer inside it (a menu bar may come first).
GtkWidget* ContentView(GtkWidget* widget) {
  if (WinLayerHandleOfWidget(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* l = kids; l && !found; l = l->next) found = ContentView(GTK_WIDGET(l->data));
  g_list_free(kids);
  return found;
}

AtkRole FrameRole(AtkObject* obj) {
  GtkWidget* window = gtk_accessible_get_widget(GTK_ACCESSIBLE(obj));
  if (window && GTK_IS_WINDOW(window)) {
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    GtkWidget* view = ContentView(window);
    if ((!title || !*title) && view && !HasWidgetsInside(gtk_widget_get_accessible(view)))
      return ATK_ROLE_REDUNDANT_OBJECT;
  }
  return ATK_OBJECT_CLASS(g_frameAccessibleParentClass)->get_role(obj);
}

void FrameAccessibleClassInit(gpointer klass, gpointer) {
  g_frameAccessibleParentClass = g_type_class_peek_parent(klass);
  ATK_OBJECT_CLASS(klass)->get_role = FrameRole;
}

void FrameClassInit(gpointer klass, gpointer) {
  static const GType accessible = g_type_register_static_simple(
      GTK_TYPE_WINDOW_ACCESSIBLE, "WinLayerFrameAccessible", sizeof(FrameAccessibleClass),
      FrameAccessibleClassInit, sizeof(FrameAccessible), nullptr, static_cast<GTypeFlags>(0));
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), accessible);
}

GType FrameWidgetType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_WINDOW, "WinLayerFrame", sizeof(FrameWidgetClass), FrameClassInit,
      sizeof(FrameWidget), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

}  // namespace

GtkWidget* WinLayerNewViewWidget() {
  return GTK_WIDGET(g_object_new(ViewWidgetType(), nullptr));
}

GtkWidget* WinLayerNewFrameWidget() {
  return GTK_WIDGET(g_object_new(FrameWidgetType(), "type", GTK_WINDOW_TOPLEVEL, nullptr));
}
