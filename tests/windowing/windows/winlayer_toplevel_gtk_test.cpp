// Menu bars of modal windows, frames around views, owner changes, window levels and activation
// on GTK (under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "app/window/MainMenu.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/menus/winlayer_modal.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_wnd.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace toplevel_gtk {

LRESULT PlainProc(HWND, UINT msg, WPARAM, LPARAM) {
  return msg == WM_INITDIALOG ? 1 : 0;
}

std::function<LRESULT(HWND, UINT, WPARAM)> g_action;
LRESULT ActingProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  return g_action ? g_action(h, msg, wp) : 0;
}

WINLAYER_DialogResourceIndex g_child{
    902, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 120, 60, nullptr};
WINLAYER_DialogResourceIndex g_dialog{901, "Modal", WINLAYER_DLG_FLIPPED, nullptr, 200,
                                      120, &g_child};
WINLAYER_DialogResourceIndex g_main{900, "Main",   WINLAYER_DLG_FLIPPED, nullptr, 300,
                                    200, &g_dialog};

GtkWindow* Top(HWND h) {
  return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(WINLAYER_GetNativeView(h))));
}

class GtkTopLevels : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    g_action = nullptr;
    main_ = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
    ShowWindow(main_, SW_SHOW);
  }
  void TearDown() override {
    DestroyWindow(main_);
    PumpFor(20);
  }
  HWND main_ = nullptr;
};

TEST_F(GtkTopLevels, ModalWindowsShowTheirOwnMenuOrTheDefaultModalOne) {
  HMENU bar = plugin::BuildMainMenuBar(WINLAYER_GetCurrentMenu(), &plugin::gMainMenuResource);
  ASSERT_TRUE(SetMenu(main_, bar));
  WINLAYER_SetDefaultModalWindowMenu(bar);
  struct Case {
    bool ownMenu;
    std::vector<std::string> labels;
  };
  const Case cases[] = {{false, {"Stompforge", "Debug"}}, {true, {"Own"}}};
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    RECT client{};
    g_action = [&](HWND h, UINT msg, WPARAM wp) -> LRESULT {
      if (msg == WM_INITDIALOG && c.ownMenu) {
        HMENU own = CreatePopupMenu();
        WINLAYER_InsertMenu(own, 0, MF_BYPOSITION | MF_POPUP,
                            reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Own");
        SetMenu(h, own);
        DestroyMenu(own);  // the window keeps it
      }
      if (msg == WM_INITDIALOG) SetTimer(h, 3, 300, nullptr);
      if (msg == WM_TIMER && wp == 3) {
        shown = BarLabels(GTK_WIDGET(Top(h)));
        GetClientRect(h, &client);
        EndDialog(h, 5);
      }
      return msg == WM_INITDIALOG ? 1 : 0;
    };
    EXPECT_EQ(WINLAYER_DialogBox(&g_main, 901, main_, ActingProc, 0), 5);
    EXPECT_EQ(shown, c.labels);
    // The bar counts as frame.
    EXPECT_EQ(client.right - client.left, 200);
    EXPECT_EQ(client.bottom - client.top, 120);
  }

  // A session's window shows the bar while the session runs, and none after it.
  g_action = nullptr;
  HWND h = WINLAYER_CreateDialog(&g_main, 901, main_, ActingProc, 0);
  EXPECT_TRUE(BarLabels(GTK_WIDGET(Top(h))).empty());
  void* session = WINLAYER_ModalWindowStart(h);
  EXPECT_EQ(BarLabels(GTK_WIDGET(Top(h))), (std::vector<std::string>{"Stompforge", "Debug"}));
  WINLAYER_ModalWindowRun(session, nullptr);
  WINLAYER_ModalWindowEnd(session);
  EXPECT_TRUE(BarLabels(GTK_WIDGET(Top(h))).empty());
  DestroyWindow(h);
  WINLAYER_SetDefaultModalWindowMenu(nullptr);
  DestroyMenu(bar);
}

TEST_F(GtkTopLevels, AClosedDialogBoxHearsCancel) {
  g_action = [](HWND h, UINT msg, WPARAM wp) -> LRESULT {
    if (msg == WM_INITDIALOG) SetTimer(h, 4, 300, nullptr);
    if (msg == WM_TIMER && wp == 4) {
      KillTimer(h, 4);
      gtk_window_close(Top(h));
    }
    if (msg == WM_COMMAND && wp == IDCANCEL) EndDialog(h, IDCANCEL);
    return msg == WM_INITDIALOG ? 1 : 0;
  };
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 901, main_, ActingProc, 0), IDCANCEL);
}

TEST_F(GtkTopLevels, FramesAroundViewsAreOwnedTopLevelWindows) {
  HWND owner = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND view = WINLAYER_CreateDialog(&g_main, 902, main_, PlainProc, 0);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Top(view), Top(main_));
  EXPECT_EQ(WINLAYER_CreateModelessFrameForWindow(view, owner, 15), view);
  EXPECT_NE(Top(view), Top(main_));
  EXPECT_EQ(gtk_window_get_transient_for(Top(view)), Top(owner));
  EXPECT_EQ(GetWindowLong(view, GWL_HWNDPARENT), reinterpret_cast<LONG_PTR>(owner));
  EXPECT_TRUE(gtk_window_get_resizable(Top(view)));
  ShowWindow(view, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Top(view))); }));
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(client.right - client.left, 120);
  EXPECT_EQ(client.bottom - client.top, 60);
  // Only a child view of the layer gets a frame.
  EXPECT_EQ(WINLAYER_CreateModelessFrameForWindow(view, owner, 15), nullptr);
  EXPECT_EQ(WINLAYER_CreateModelessFrameForWindow(main_, nullptr, 15), nullptr);
  EXPECT_EQ(WINLAYER_CreateModelessFrameForWindow(nullptr, nullptr, 15), nullptr);
  // The main window lost its child; the owner takes the frame with it.
  DestroyWindow(main_);
  EXPECT_TRUE(IsWindow(view));
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(view));
}

TEST_F(GtkTopLevels, OwnerChangesMoveTheWindowAboveItsNewOwner) {
  HWND a = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND b = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND c = WINLAYER_CreateDialog(&g_main, 901, a, PlainProc, 0);
  EXPECT_EQ(gtk_window_get_transient_for(Top(c)), Top(a));
  EXPECT_EQ(SetWindowLong(c, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(b)),
            reinterpret_cast<LONG_PTR>(a));
  EXPECT_EQ(gtk_window_get_transient_for(Top(c)), Top(b));
  // B owned by C would close a cycle: refused, B stays free.
  SetWindowLong(b, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(c));
  EXPECT_EQ(gtk_window_get_transient_for(Top(b)), nullptr);
  // A no longer owns C: destroying A leaves C.
  DestroyWindow(a);
  EXPECT_TRUE(IsWindow(c));
  SetWindowLong(c, GWL_HWNDPARENT, 0);
  EXPECT_EQ(gtk_window_get_transient_for(Top(c)), nullptr);
  DestroyWindow(b);
  EXPECT_TRUE(IsWindow(c));
  EXPECT_EQ(WINLAYER_SetWindowLevel(c, 1), 0);
  EXPECT_EQ(WINLAYER_SetWindowLevel(c, 0), 1);
  DestroyWindow(c);
}

// The windows among those given, in the X server's stacking order, bottom first.
std::vector<HWND> Stacking(const std::vector<HWND>& windows) {
  GdkDisplay* display = gdk_display_get_default();
  gdk_display_sync(display);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  std::vector<HWND> out;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &kids, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    for (HWND h : windows) {
      GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(Top(h)));
      if (g && GDK_WINDOW_XID(g) == kids[i]) out.push_back(h);
    }
  }
  XFree(kids);
  return out;
}

// Shows a window without asking to activate it (a dialog that asked for the focus is made active
// on its first showing all the same).
bool ShowAndWaitForMap(HWND h) {
  return ShowAndWaitForMapEvent(GTK_WIDGET(Top(h)), [h] { ShowWindow(h, SW_SHOWNA); });
}

TEST_F(GtkTopLevels, WindowsOfHigherLevelsStackAboveThoseOfLowerOnes) {
  HWND a = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND b = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND c = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  HWND d = WINLAYER_CreateDialog(&g_main, 900, nullptr, PlainProc, 0);
  for (HWND h : {a, b, c}) ASSERT_TRUE(ShowAndWaitForMap(h));
  using Order = std::vector<HWND>;
  EXPECT_EQ(WINLAYER_SetWindowLevel(b, 2), 0);
  EXPECT_EQ(WINLAYER_SetWindowLevel(c, 1), 0);
  EXPECT_EQ(Stacking({a, b, c}), (Order{a, c, b}));
  // A window shown later stays under the raised ones.
  ASSERT_TRUE(ShowAndWaitForMap(d));
  EXPECT_EQ(Stacking({a, b, c, d}), (Order{a, d, c, b}));
  EXPECT_EQ(WINLAYER_SetWindowLevel(c, 3), 1);
  EXPECT_EQ(Stacking({a, b, c, d}), (Order{a, d, b, c}));
  // Below normal goes under every normal window; back to normal, in front of them.
  EXPECT_EQ(WINLAYER_SetWindowLevel(b, -1), 2);
  EXPECT_EQ(Stacking({a, b, c, d}), (Order{b, a, d, c}));
  EXPECT_EQ(WINLAYER_SetWindowLevel(b, 0), -1);
  EXPECT_EQ(Stacking({a, b, c, d}), (Order{a, d, b, c}));
  for (HWND h : {a, b, c, d}) DestroyWindow(h);
}

struct Activation {
  HWND window;
  WPARAM active;
  LPARAM previous;
};
std::vector<Activation> g_activations;
LRESULT ActivationProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ACTIVATE) g_activations.push_back({h, wp, lp});
  return 0;  // WM_INITDIALOG included: shown, the window waits to be made active
}

void Activate(HWND h) {
  g_activations.clear();
  SetFocus(h);
  ASSERT_TRUE(PumpUntil([&] {
    for (const Activation& a : g_activations)
      if (a.window == h && a.active) return true;
    return false;
  }));
  PumpFor(50);
}

LPARAM PreviousOf(HWND h) {
  for (const Activation& a : g_activations)
    if (a.window == h && a.active) return a.previous;
  return -1;
}

TEST_F(GtkTopLevels, AWindowBecomingActiveHearsWhichWindowWasActiveBefore) {
  HWND a = WINLAYER_CreateDialog(&g_main, 900, nullptr, ActivationProc, 0);
  HWND b = WINLAYER_CreateDialog(&g_main, 900, nullptr, ActivationProc, 0);
  HWND c = WINLAYER_CreateDialog(&g_main, 900, nullptr, ActivationProc, 0);
  for (HWND h : {a, b, c}) ShowWindow(h, SW_SHOWNA);
  ASSERT_TRUE(PumpUntil([&] { return Stacking({a, b, c}).size() == 3; }));
  Activate(a);
  Activate(b);
  EXPECT_EQ(PreviousOf(b), reinterpret_cast<LPARAM>(a));
  bool heardDeactivation = false;
  for (const Activation& m : g_activations) {
    if (m.window != a) continue;
    heardDeactivation = true;
    EXPECT_EQ(m.active, 0u);
    EXPECT_EQ(m.previous, 0);
  }
  EXPECT_TRUE(heardDeactivation);
  Activate(c);
  EXPECT_EQ(PreviousOf(c), reinterpret_cast<LPARAM>(b));
  // A window that went is no previous window. Without a window manager X may hand the focus of
  // a destroyed window on (to the window under the pointer, where an earlier test on the same
  // display left it): then b was active in between.
  DestroyWindow(c);
  Activate(a);
  const LPARAM previous = PreviousOf(a);
  EXPECT_NE(previous, reinterpret_cast<LPARAM>(c));
  EXPECT_TRUE(previous == 0 || previous == reinterpret_cast<LPARAM>(b)) << previous;
  Activate(b);
  EXPECT_EQ(PreviousOf(b), reinterpret_cast<LPARAM>(a));
  DestroyWindow(a);
  DestroyWindow(b);
}

LRESULT QuietProc(HWND, UINT, WPARAM, LPARAM) {
  return 0;  // WM_INITDIALOG included: the dialog asks for no focus
}

bool IsActive(HWND h) {
  return gtk_window_is_active(Top(h));
}

void MakeActive(HWND h) {
  SetFocus(h);
  ASSERT_TRUE(PumpUntil([&] { return IsActive(h); }));
}

TEST_F(GtkTopLevels, ADialogAskingForFocusBecomesActiveWhenFirstShownAndAnOwnerWhenItsWindowGoes) {
  MakeActive(main_);
  HWND quiet = WINLAYER_CreateDialog(&g_main, 900, nullptr, QuietProc, 0);
  ShowWindow(quiet, SW_SHOWNA);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Top(quiet))); }));
  PumpFor(200);
  EXPECT_TRUE(IsActive(main_));
  EXPECT_FALSE(IsActive(quiet));

  HWND eager = WINLAYER_CreateDialog(&g_main, 900, main_, PlainProc, 0);
  ShowWindow(eager, SW_SHOWNA);
  EXPECT_TRUE(PumpUntil([&] { return IsActive(eager); }));
  // Only the first showing: hidden and shown again, it leaves the active window alone.
  MakeActive(main_);
  ShowWindow(eager, SW_HIDE);
  ShowWindow(eager, SW_SHOWNA);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Top(eager))); }));
  PumpFor(200);
  EXPECT_TRUE(IsActive(main_));

  // The active owned window going makes its owner active.
  MakeActive(eager);
  MakeActive(quiet);
  MakeActive(eager);
  DestroyWindow(eager);
  EXPECT_TRUE(PumpUntil([&] { return IsActive(main_); }));
  DestroyWindow(quiet);
}

}  // namespace toplevel_gtk
}  // namespace
