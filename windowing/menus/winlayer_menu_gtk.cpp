// Menus on GTK: a window's HMENU shown as a GtkMenuBar above its content view, the widgets
// rebuilt from the records whenever a menu opens; key equivalents matched against the current
// menu for keys the focused widget left unhandled. The bar shows key equivalents as labels
// only: real accelerators would run before the page sees the key.
#include <gtk/gtk.h>

#include "windowing/menus/winlayer_menu.h"
#include "windowing/menus/winlayer_menu_gtk.h"
#include "windowing/system/winlayer_appproc.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"

namespace {

// The state of this half lives as data on the GTK widgets: box, bar and key-watch mark sit on the
// toplevel, the window handle on the box. The bar entry must be cleared when its widget is
// destroyed, because WinLayerMenuBarHeight measures whatever it finds there.
constexpr char kBoxKey[] = "winlayer-menu-box";
constexpr char kBarKey[] = "winlayer-menu-bar";
constexpr char kHandleKey[] = "winlayer-hwnd";
constexpr char kKeysKey[] = "winlayer-menu-keys";

// The table is searched in both directions and the first match wins, so row order matters: 13 is
// shown as Return, while both Return and keypad Enter are read as 13.
struct SpecialKey {
  uint16_t key;
  guint keyval;
};

// Key equivalents of special keys and the keys that type them; F1 to F24 are counted.
constexpr SpecialKey kSpecialKeys[] = {
    {WINLAYER_KEY_UP, GDK_KEY_Up},
    {WINLAYER_KEY_DOWN, GDK_KEY_Down},
    {WINLAYER_KEY_LEFT, GDK_KEY_Left},
    {WINLAYER_KEY_RIGHT, GDK_KEY_Right},
    {WINLAYER_KEY_INSERT, GDK_KEY_Insert},
    {WINLAYER_KEY_DELETE, GDK_KEY_Delete},
    {WINLAYER_KEY_HOME, GDK_KEY_Home},
    {WINLAYER_KEY_END, GDK_KEY_End},
    {WINLAYER_KEY_PAGEUP, GDK_KEY_Page_Up},
    {WINLAYER_KEY_PAGEDOWN, GDK_KEY_Page_Down},
    {8, GDK_KEY_BackSpace},
    {9, GDK_KEY_Tab},
    {13, GDK_KEY_Return},
    {13, GDK_KEY_KP_Enter},
    {27, GDK_KEY_Escape},
    {127, GDK_KEY_Delete},
};

// Used only to label items. F-keys are an offset from F1, so F5 is F1 + 4 on both sides. Codes
// from 0xF700 up that the table lacks give 0, which MakeItem takes as no label.
guint KeyvalOfKey(uint16_t key) {
  if (key >= WINLAYER_KEY_F1 && key < WINLAYER_KEY_F1 + 24)
    return GDK_KEY_F1 + (key - WINLAYER_KEY_F1);
  for (const SpecialKey& s : kSpecialKeys) {
    if (s.key == key) return s.keyval;
  }
  return key < 0xF700 ? gdk_unicode_to_keyval(key) : 0;
}

// The reverse, for pressed keys. Special keys are looked up before the Unicode conversion; control
// characters and values from 0xF700 up that the table lacks become 0, meaning the press can match
// no item.
uint16_t KeyOfKeyval(guint keyval) {
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) {
    return static_cast<uint16_t>(WINLAYER_KEY_F1 + (keyval - GDK_KEY_F1));
  }
  for (const SpecialKey& s : kSpecialKeys) {
    if (s.keyval == keyval) return s.key;
  }
  const guint32 c = gdk_keyval_to_unicode(keyval);
  return c >= 32 && c < 0xF700 ? static_cast<uint16_t>(c) : 0;
}

// Ctrl is read as the Command modifier and Super as the Control modifier. Super may arrive as its
// own bit or as Mod4, so either is accepted; StateOfModifiers writes only the Super bit.
UINT ModifiersOfState(guint state) {
  UINT m = 0;
  if (state & GDK_SHIFT_MASK) m |= WINLAYER_KEYMOD_SHIFT;
  if (state & GDK_CONTROL_MASK) m |= WINLAYER_KEYMOD_COMMAND;
  if (state & GDK_MOD1_MASK) m |= WINLAYER_KEYMOD_OPTION;
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= WINLAYER_KEYMOD_CONTROL;
  return m;
}

// An upper-case letter carries Shift in its case, so it is added back for the label: 'S' with the
// Command modifier shows as Ctrl+Shift+S.
GdkModifierType StateOfModifiers(uint16_t key, UINT m) {
  guint s = 0;
  if ((m & WINLAYER_KEYMOD_SHIFT) || (key >= 'A' && key <= 'Z')) s |= GDK_SHIFT_MASK;
  if (m & WINLAYER_KEYMOD_COMMAND) s |= GDK_CONTROL_MASK;
  if (m & WINLAYER_KEYMOD_OPTION) s |= GDK_MOD1_MASK;
  if (m & WINLAYER_KEYMOD_CONTROL) s |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(s);
}

// Runs when the signal closure of an item goes, giving back the menu reference MakeItem took for
// it.
void FreeItemCommand(gpointer data) {
  auto* c = static_cast<WinLayerItemCommand*>(data);
  WINLAYER_Internal_ReleaseMenu(c->menu);
  delete c;
}

void OnItemActivate(GtkMenuItem*, gpointer data) {
  const auto* c = static_cast<const WinLayerItemCommand*>(data);
  WinLayerGuard("menu command", [&] { WinLayerMenuCommand(c->menu, c->tag); });
}

// Declared ahead because building is recursive: Fill calls MakeItem, which fills each submenu, and
// OnSubmenuShow fills again.
void Fill(GtkMenuShell* shell, HMENU menu, WinLayerMenuActivate activate);

// The menu's destination hears WM_INITMENUPOPUP, then the widgets are built anew.
void OnSubmenuShow(GtkWidget* widget, gpointer data) {
  HMENU menu = static_cast<HMENU>(data);
  WinLayerGuard("menu update", [&] {
    // The message handler may change the records, so it has to run before Fill reads them. The
    // submenu widget holds a reference to the menu, released by ReleaseMenuData, which keeps this
    // pointer usable as long as the widget exists.
    if (!WINLAYER_Internal_IsMenu(menu)) return;
    if (menu->destination) {
      SendMessage(menu->destination, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    auto activate = reinterpret_cast<WinLayerMenuActivate>(
        g_object_get_data(G_OBJECT(widget), "winlayer-activate"));
    Fill(GTK_MENU_SHELL(widget), menu, activate);
  });
}

void ReleaseMenuData(gpointer data) {
  WINLAYER_Internal_ReleaseMenu(static_cast<HMENU>(data));
}

// Makes one widget from an item's view. An item with a submenu gets no activate handler of its
// own, and neither does one with tag 0, a tag WinLayerMenuCommand would find no target for.
GtkWidget* MakeItem(HMENU menu, const WinLayerMenuItemView& v, WinLayerMenuActivate activate) {
  if (v.separator) return gtk_separator_menu_item_new();
  GtkWidget* item = v.checked ? gtk_check_menu_item_new_with_label(v.title)
                              : gtk_menu_item_new_with_label(v.title);
  // Must come before the activate handler is connected: setting the check mark emits "activate",
  // which would otherwise run the command while the menu is being built.
  if (v.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), TRUE);
  gtk_widget_set_sensitive(item, v.enabled);
  if (v.key) {
    if (const guint keyval = KeyvalOfKey(v.key)) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), keyval,
                                StateOfModifiers(v.key, v.keyModifiers));
    }
  }
  if (v.submenu) {
    GtkWidget* sub = gtk_menu_new();
    WINLAYER_Internal_RetainMenu(v.submenu);
    g_object_set_data_full(G_OBJECT(sub), "winlayer-menu", v.submenu, ReleaseMenuData);
    // The callback travels with each submenu widget, so a rebuild on show gives nested items the
    // same activate function as the top level.
    g_object_set_data(G_OBJECT(sub), "winlayer-activate", reinterpret_cast<gpointer>(activate));
    g_signal_connect(sub, "show", G_CALLBACK(OnSubmenuShow), v.submenu);
    // Filled at once, to the full depth of nesting, so the items exist before the first show;
    // OnSubmenuShow replaces them each time the submenu opens.
    Fill(GTK_MENU_SHELL(sub), v.submenu, activate);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
  } else if (v.tag != 0) {
    // This reference belongs to the command record, so the menu outlives the widget's handler even
    // if the program destroys its own handle meanwhile.
    WINLAYER_Internal_RetainMenu(menu);
    g_signal_connect_data(
        item, "activate", G_CALLBACK(activate), new WinLayerItemCommand{menu, v.tag},
        [](gpointer data, GClosure*) { FreeItemCommand(data); }, static_cast<GConnectFlags>(0));
  }
  return item;
}

void Fill(GtkMenuShell* shell, HMENU menu, WinLayerMenuActivate activate) {
  // The returned list is a copy, so it can be walked while destroying items changes the shell's
  // own list. Only the list is freed here; the destroy calls take care of the widgets.
  GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
  g_list_free(old);
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    WinLayerMenuItemView v{};
    if (!WINLAYER_Internal_MenuItemAt(menu, i, &v)) continue;
    GtkWidget* item = MakeItem(menu, v, activate);
    gtk_menu_shell_append(shell, item);
    gtk_widget_show_all(item);
  }
}

// The box between the window and its content view, made the first time a menu comes.
GtkWidget* EnsureBox(WinLayerGtkWindow& w) {
  if (auto* box = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w.toplevel), kBoxKey)))
    return box;
  // The box stays once made, even after the menu goes; later bars are packed into it again. The
  // content is packed at the end and expands, which leaves the top for the bar.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // The key filter finds the content view through the window's child.
  g_object_set_data(G_OBJECT(box), kHandleKey, w.handle);
  // A widget can have only one parent, so the content view must leave the toplevel before the box
  // takes it.
  gtk_container_remove(GTK_CONTAINER(w.toplevel), w.widget);  // our reference keeps it
  gtk_box_pack_end(GTK_BOX(box), w.widget, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w.toplevel), box);
  gtk_widget_show(box);
  g_object_set_data(G_OBJECT(w.toplevel), kBoxKey, box);
  return box;
}

// Returns TRUE only when an item was run, which stops the key there; otherwise it goes on
// unhandled.
gboolean OnUnhandledKey(GtkWidget*, GdkEventKey* ev, gpointer data) {
  BOOL used = FALSE;
  WinLayerGuard("menu key", [&] {
    // The window that has the key is the active one, even before the focus change arrives.
    WinLayerMenuWindowActivated(static_cast<HWND>(data));
    used = WINLAYER_MenuKeyEquivalent(ev);
  });
  return used;
}

void WatchKeys(const WinLayerGtkWindow& w) {
  // Both ShowBar and WinLayerMenuWindowActivated come here repeatedly; the mark keeps the handler
  // from being connected twice, which would try an unmatched key two times.
  if (g_object_get_data(G_OBJECT(w.toplevel), kKeysKey)) return;
  g_object_set_data(G_OBJECT(w.toplevel), kKeysKey, GINT_TO_POINTER(1));
  // Runs only when neither the focused widget nor the window used the key.
  g_signal_connect_after(w.toplevel, "key-press-event", G_CALLBACK(OnUnhandledKey), w.handle);
}

// A modal window without a menu of its own shows the one it makes current: the user can reach
// the application's commands there while the other windows take no input.
HMENU ModalBarMenu(const WinLayerGtkWindow& w) {
  return gtk_window_get_modal(GTK_WINDOW(w.toplevel)) ? WINLAYER_GetDefaultModalWindowMenu()
                                                      : nullptr;
}

// Rebuilds the bar from scratch; SetMenu reaches it through the hook and WinLayerRefreshMenuBar
// calls it directly. With neither an own menu nor a modal default, the old bar just goes.
void ShowBar(HWND hwnd) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || !w->isTopLevel || !w->toplevel || w->destroyState) return;
  WatchKeys(*w);
  HMENU own = GetMenu(hwnd);
  HMENU menu = own ? own : ModalBarMenu(*w);
  // Measured before the old bar is destroyed, so the comparison below sees a bar that appears,
  // goes or changes height. Going from no bar to one 24 pixels high compares 0 with 24 and sets
  // the client size again.
  const int before = WinLayerMenuBarHeight(*w);
  auto* old = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w->toplevel), kBarKey));
  if (old) gtk_widget_destroy(old);
  g_object_set_data(G_OBJECT(w->toplevel), kBarKey, nullptr);
  if (menu) {
    GtkWidget* box = EnsureBox(*w);
    GtkWidget* bar = gtk_menu_bar_new();
    Fill(GTK_MENU_SHELL(bar), menu, OnItemActivate);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_widget_show(bar);
    g_object_set_data(G_OBJECT(w->toplevel), kBarKey, bar);
  }
  // The bar counts as frame: the client area keeps its size.
  if (WinLayerMenuBarHeight(*w) != before) {
    WinLayerSetClientSize(*w, w->clientWidth, w->clientHeight);
    WinLayerApplySizeHints(*w);
  }
  // Only the window's own menu is made current here, and only while the window is active. A
  // borrowed modal menu becomes current through WinLayerMenuWindowActivated instead.
  if (gtk_window_is_active(GTK_WINDOW(w->toplevel)) && own && own != WINLAYER_GetCurrentMenu()) {
    WINLAYER_SetCurrentMenu(own);
    SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(own), 0);
  }
}

}  // namespace

// Item widgets and key equivalents both end here. The target is looked up at the moment of choice,
// so an item removed since its widget was built sends nothing.
void WinLayerMenuCommand(HMENU menu, int tag) {
  HWND target = nullptr;
  if (!WINLAYER_Internal_MenuItemTarget(menu, tag, &target)) return;
  if (target) {
    SendMessage(target, WM_COMMAND, static_cast<WPARAM>(tag), 0);
  } else {
    WINLAYERAppMain(APPMSG_COMMAND, tag, reinterpret_cast<INT_PTR>(menu));
  }
}

void WinLayerFillGtkMenu(GtkWidget* shell, HMENU menu, WinLayerMenuActivate activate) {
  Fill(GTK_MENU_SHELL(shell), menu, activate);
}

int WinLayerMenuBarHeight(const WinLayerGtkWindow& w) {
  if (!w.toplevel) return 0;
  auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w.toplevel), kBarKey));
  if (!bar) return 0;
  int minimum = 0, natural = 0;
  // The preferred height is asked for rather than the allocated one, so the answer holds before
  // GTK has laid out a new bar.
  gtk_widget_get_preferred_height(bar, &minimum, &natural);
  return natural;
}

int WinLayerMenuBarHeightOfStyle() {
  // A throwaway bar with one labelled item, so the height includes a line of text. Sinking the
  // floating reference makes it ours, and the unref after the destroy gives it back.
  GtkWidget* bar = g_object_ref_sink(gtk_menu_bar_new());
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), gtk_menu_item_new_with_label("Stompforge"));
  gtk_widget_show_all(bar);
  int minimum = 0, natural = 0;
  gtk_widget_get_preferred_height(bar, &minimum, &natural);
  gtk_widget_destroy(bar);
  g_object_unref(bar);
  return natural;
}

void WinLayerMenuWindowActivated(HWND content) {
  auto w = WinLayerFindGtk(content);
  if (!w || !w->toplevel || g_winlayer_terminating) return;
  WatchKeys(*w);
  // A modal window uses its own menu or the modal default and never its owner's; other windows
  // walk up their owners. If the general default is missing too, the current menu stays.
  HMENU menu = gtk_window_get_modal(GTK_WINDOW(w->toplevel))
                   ? (GetMenu(content) ? GetMenu(content) : WINLAYER_GetDefaultModalWindowMenu())
                   : WINLAYER_Internal_EffectiveMenu(content, false);
  if (!menu) menu = WINLAYER_GetDefaultWindowMenu();
  if (menu && menu != WINLAYER_GetCurrentMenu()) WINLAYER_SetCurrentMenu(menu);
}

void WinLayerRefreshMenuBar(HWND content) {
  ShowBar(content);
}

void WinLayerInstallMenus() {
  // From here on SetMenu rebuilds bars through ShowBar. A menu set earlier has no bar until
  // WinLayerRefreshMenuBar or another SetMenu for its window.
  WINLAYER_Internal_SetMenuBarHook(ShowBar);
  HMENU bar = WINLAYER_Internal_MakeDefaultMenuBar();
  WINLAYER_SetCurrentMenu(bar);
  DestroyMenu(bar);  // the current-menu slot holds it
}

// Ctrl+S arrives as 's' with the Command modifier, Ctrl+Shift+S as 'S' with Command and Shift; the
// search lets the letter's case stand for Shift.
BOOL WINLAYER_MenuKeyEquivalent(const void* keyEvent) {
  const auto* ev = static_cast<const GdkEventKey*>(keyEvent);
  HMENU menu = WINLAYER_GetCurrentMenu();
  if (!ev || ev->type != GDK_KEY_PRESS || !menu) return FALSE;
  const uint16_t key = KeyOfKeyval(ev->keyval);
  const UINT modifiers = ModifiersOfState(ev->state);
  if (!key) return FALSE;
  // The items' states are brought up to date first, as when a menu opens.
  WINLAYER_Internal_RetainMenu(menu);
  // The reference taken above keeps the menu alive if a handler replaces the current one. The
  // count is read anew each round because handlers may add or remove items. Only direct submenus
  // with a destination are told.
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    HMENU sub = GetSubMenu(menu, i);
    if (sub && sub->destination) {
      SendMessage(sub->destination, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), 0);
    }
  }
  HMENU itemMenu = nullptr;
  int tag = 0;
  const bool found = WINLAYER_Internal_FindKeyEquivalent(menu, key, modifiers, &itemMenu, &tag);
  if (found) WinLayerMenuCommand(itemMenu, tag);
  WINLAYER_Internal_ReleaseMenu(menu);
  return found ? TRUE : FALSE;
}
