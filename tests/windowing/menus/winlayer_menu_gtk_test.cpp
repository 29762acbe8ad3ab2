// Menu bars, key equivalents and pop-up menus on GTK (under Xvfb, keys typed with xdotool).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/MainMenu.h"
#include "tests/windowing/shell/winlayer_test_app_main.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_seen_messages.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

// Last: X11 headers define names that collide with the test framework's.
#include <gdk/gdkx.h>

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace menu_gtk {

SeenMessages g_seen;
std::vector<INT_PTR> g_appCommands;

LRESULT TestProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back({h, msg, wp, lp});
  return msg == WM_INITDIALOG ? 1 : 0;
}

WINLAYER_DialogResourceIndex g_fixed{601, "Fixed", WINLAYER_DLG_FLIPPED, nullptr, 400,
                                     300, nullptr};
WINLAYER_DialogResourceIndex g_sizable{
    602, "Sizable", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_RESIZABLE, nullptr, 420, 280, &g_fixed};

// A copy of the application menu, taken while it is the current menu: before any window of
// this process was active. An active window (the pointer left over it by another test gives
// it the focus) makes its own bar current, and a later bar would be built from that one.
HMENU g_applicationMenu = nullptr;

// The bar the host builds from the application menu, with a Ctrl+A item that a focused text
// field takes first.
HMENU HostBar() {
  HMENU bar = plugin::BuildMainMenuBar(g_applicationMenu, &plugin::gMainMenuResource);
  WINLAYER_Menu_AddMenuItem(GetSubMenu(bar, 1), "Select &All\tCtrl+A", 1234, 0);
  return bar;
}

// Types keys until the command arrives: another display test's pop-up menu may hold the
// keyboard for a moment, and a grab takes typed keys away from every other window.
bool TypeUntil(HWND h, const char* keys, WPARAM command);

bool Type(HWND h, const char* keys) {
  const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(TopOf(h)));
  const std::string cmd =
      "xdotool windowfocus --sync " + std::to_string(xid) + " key --delay 30 " + keys;
  return std::system(cmd.c_str()) == 0;
}

bool TypeUntil(HWND h, const char* keys, WPARAM command) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (!Type(h, keys)) return false;
    if (PumpUntil([&] { return g_seen.Count(WM_COMMAND, command) > 0; }, 1000)) return true;
  }
  return false;
}

INT_PTR CommandsAppMain(int msg, INT_PTR parm1, INT_PTR) {
  if (msg == APPMSG_COMMAND) g_appCommands.push_back(parm1);
  return 0;
}

class GtkMenus : public WindowTest {
 protected:
  void SetUp() override {
    SetTestAppMain(CommandsAppMain);
    WindowTest::SetUp();
    if (!g_applicationMenu) g_applicationMenu = WINLAYER_DuplicateMenu(WINLAYER_GetCurrentMenu());
    g_seen.clear();
    g_appCommands.clear();
  }
  void TearDown() override {
    WindowTest::TearDown();
    SetTestAppMain(nullptr);
  }
  HWND CreateShown(uint64_t id) {
    HWND h = Keep(WINLAYER_CreateDialog(&g_sizable, id, nullptr, TestProc, 0));
    ShowAndWait(h);
    PumpFor(50);
    return h;
  }
};

TEST_F(GtkMenus, SetMenuShowsABarAndKeepsTheClientSize) {
  ASSERT_GT(GetSystemMetrics(15), 0);
  for (uint64_t id : {601, 602}) {
    HWND h = CreateShown(id);
    RECT client0, window0;
    GetClientRect(h, &client0);
    GetWindowRect(h, &window0);
    HMENU bar = HostBar();
    ASSERT_TRUE(SetMenu(h, bar));
    EXPECT_EQ(GetMenu(h), bar);
    EXPECT_EQ(BarLabels(TopOf(h)), (std::vector<std::string>{"Stompforge", "Debug"}));
    RECT window1{};
    ASSERT_TRUE(PumpUntil([&] {
      GetWindowRect(h, &window1);
      return window1.bottom - window1.top > window0.bottom - window0.top;
    }));
    PumpFor(100);
    RECT client1;
    GetClientRect(h, &client1);
    EXPECT_EQ(client1.right, client0.right) << id;
    EXPECT_EQ(client1.bottom, client0.bottom) << id;
    ASSERT_TRUE(SetMenu(h, nullptr));
    EXPECT_EQ(GetMenu(h), nullptr);
    EXPECT_TRUE(BarLabels(TopOf(h)).empty());
    ASSERT_TRUE(PumpUntil([&] {
      GetWindowRect(h, &window1);
      return window1.bottom - window1.top == window0.bottom - window0.top;
    }));
    GetClientRect(h, &client1);
    EXPECT_EQ(client1.bottom, client0.bottom) << id;
    DestroyMenu(bar);
  }
  EXPECT_FALSE(SetMenu(nullptr, nullptr));
}

TEST_F(GtkMenus, KeyEquivalentsReachTheWindowUnlessTheFocusedFieldUsesTheKey) {
  HWND h = CreateShown(602);
  HMENU bar = HostBar();
  ASSERT_TRUE(SetMenu(h, bar));
  ASSERT_TRUE(TypeUntil(h, "ctrl+shift+s", 40029));
  EXPECT_EQ(WINLAYER_GetCurrentMenu(), bar);
  EXPECT_GT(g_seen.Count(WM_INITMENUPOPUP), 0);

  GtkWidget* entry = gtk_entry_new();
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), entry, 10, 10);
  gtk_widget_show(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), "text");
  gtk_widget_grab_focus(entry);
  PumpFor(50);
  // The field selects all on Ctrl+A; the item with that key equivalent hears nothing.
  ASSERT_TRUE(TypeUntil(h, "ctrl+a ctrl+q", 40007));
  EXPECT_EQ(g_seen.Count(WM_COMMAND, 1234), 0);
  // With the field gone, the same key reaches the item; a disabled item takes none.
  gtk_widget_destroy(entry);
  EnableMenuItem(GetMenu(h), 40029, MF_GRAYED);
  const int saves = g_seen.Count(WM_COMMAND, 40029);
  ASSERT_TRUE(TypeUntil(h, "ctrl+shift+s ctrl+a", 1234));
  EXPECT_EQ(g_seen.Count(WM_COMMAND, 40029), saves);
  DestroyWindow(h);
  EXPECT_EQ(WINLAYER_GetCurrentMenu(), nullptr);
  DestroyMenu(bar);
}

// The pop-up a test timer acts on: choose the item at index, or cancel with -1.
int g_popupAction = 0;
gboolean ActOnPopup(gpointer data) {
  GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(data));
  if (!menus) return G_SOURCE_CONTINUE;  // not up yet
  GtkMenuShell* shell = GTK_MENU_SHELL(menus->data);
  if (g_popupAction < 0) {
    gtk_menu_shell_cancel(shell);
  } else {
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    gtk_menu_shell_activate_item(shell, GTK_WIDGET(g_list_nth_data(items, g_popupAction)), TRUE);
    g_list_free(items);
  }
  return G_SOURCE_REMOVE;
}

TEST_F(GtkMenus, PopUpsAreChosenOrCancelledWhileTimersAndPostsArrive) {
  HWND h = CreateShown(602);
  HMENU popup = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(popup, "One", 501, 0);
  WINLAYER_Menu_AddMenuItem(popup, "Two", 502, 0);
  SetTimer(h, 9, 20, nullptr);
  struct Case {
    int action;
    int flags;
    int answer;
  };
  const Case cases[] = {{1, TPM_RETURNCMD, 502}, {1, 0, 1}, {-1, 0, 0}, {-1, TPM_RETURNCMD, 0}};
  for (const Case& c : cases) {
    g_popupAction = c.action;
    g_seen.clear();
    PostMessage(h, WM_USER + 3, 0, 0);
    g_timeout_add(300, ActOnPopup, TopOf(h));
    RECT r;
    GetWindowRect(h, &r);
    SetCapture(h);  // a view holding the pointer lets it go to the menu
    EXPECT_EQ(TrackPopupMenu(popup, c.flags, r.left + 40, r.top - 40, 0, h, nullptr), c.answer);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(g_seen.Count(WM_CAPTURECHANGED), 1);
    EXPECT_EQ(g_seen.Count(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup)), 1);
    EXPECT_GT(g_seen.Count(WM_TIMER, 9), 0);
    EXPECT_EQ(g_seen.Count(WM_USER + 3), 1);
    EXPECT_EQ(g_seen.Count(WM_COMMAND, 502), c.answer == 1 ? 1 : 0);
  }
  KillTimer(h, 9);
  DestroyMenu(popup);
  EXPECT_EQ(TrackPopupMenu(nullptr, 0, 0, 0, 0, h, nullptr), 0);
}

}  // namespace menu_gtk
}  // namespace
