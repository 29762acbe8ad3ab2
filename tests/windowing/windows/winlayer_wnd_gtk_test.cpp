// Windows, dialogs, timers, keys, geometry and pictures on GTK (under Xvfb).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/windowing/shell/winlayer_test_app_main.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_seen_messages.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace wnd_gtk {

// What the application procedure does with key events, offered to it first.
INT_PTR (*g_keyHandler)(MSG*, GdkEventKey*) = nullptr;

// Messages in the order TestProc received them, from parents and children alike, so a count covers
// every window created with that procedure. Tests clear it midway to count only what follows.
SeenMessages g_seen;
// False while Create is inside WINLAYER_CreateDialog. TestProc uses it to tell whether
// WM_INITDIALOG came during that call or after it.
bool g_createReturned = false;
bool g_initBeforeReturn = false;
// TestProc's answer to WM_CLOSE: with 0 the window layer goes on to send IDCANCEL, with 1 it sends
// no command.
LRESULT g_closeAnswer = 0;
// The message on which TestProc destroys its own window; 0 switches this off.
UINT g_destroyOn = 0;
// Read only while g_limitSize is set. SetUp resets the flag but not these values, so a test that
// sets the flag fills in both sizes itself.
MINMAXINFO g_limits{};
bool g_limitSize = false;

// The key being handled as the procedure reads it without an event, in modes 0 and 1.
struct KeyRead {
  int code[2];
  int flags[2];
};
std::vector<KeyRead> g_keysRead;

// The procedure shared by the test dialogs. The order of its checks matters: a message named in
// g_destroyOn is handled before the general WM_CLOSE answer, so a test can destroy the window from
// within a close.
LRESULT TestProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Recorded before anything else, so a message whose handling destroys the window or throws is
  // still counted.
  g_seen.push_back({h, msg, wp, lp});
  if (msg == WM_KEYDOWN) {
    // The null event asks for the key being handled at this moment, so the reading has to happen
    // here and not later in the test body.
    KeyRead k{};
    for (int mode : {0, 1})
      k.code[mode] = WINLAYER_MacKeyToWindowsKeyEx(nullptr, &k.flags[mode], mode);
    g_keysRead.push_back(k);
  }
  if (msg == WM_INITDIALOG) g_initBeforeReturn = !g_createReturned;
  if (msg == WM_GETMINMAXINFO && g_limitSize) {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lp);
    mmi->ptMinTrackSize = g_limits.ptMinTrackSize;
    mmi->ptMaxTrackSize = g_limits.ptMaxTrackSize;
    return 0;
  }
  if (g_destroyOn && msg == g_destroyOn) {
    // WM_DESTROY and WM_NCDESTROY come back into this procedure while DestroyWindow runs, so
    // g_seen grows during the call and the handle is already dead when it returns.
    DestroyWindow(h);
    EXPECT_FALSE(IsWindow(h));
    return 1;
  }
  if (msg == WM_CLOSE) return g_closeAnswer;
  if (msg == WM_USER + 5 || (msg == WM_TIMER && wp == 77))
    throw std::runtime_error("procedure failed");
  return msg == WM_INITDIALOG ? 1 : 0;
}

// The resources form a list through their last field: g_main, then g_child, then g_scaled. They
// are defined in reverse because each takes the address of the next, and a lookup that starts at
// g_main can reach all three ids.
WINLAYER_DialogResourceIndex g_scaled{
    501, "Scaled", WINLAYER_DLG_SCALED | WINLAYER_DLG_FLIPPED, nullptr, 100, 50, nullptr};
WINLAYER_DialogResourceIndex g_child{
    502, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 120, 80, &g_scaled};
WINLAYER_DialogResourceIndex g_main{40001, "Stompforge", 28, nullptr, 933, 600, &g_child};

GtkWindow* WindowOf(HWND h) {
  return GTK_WINDOW(TopOf(h));
}

// Passes a key event to the current test's handler. A result of 0 leaves the key to the normal
// dialog handling, which is also what happens when no handler is set.
INT_PTR KeysAppMain(int msg, INT_PTR parm1, INT_PTR parm2) {
  if (msg == APPMSG_KEY_EVENT && g_keyHandler) {
    return g_keyHandler(reinterpret_cast<MSG*>(parm1), reinterpret_cast<GdkEventKey*>(parm2));
  }
  return 0;
}

// Resets the file's globals for each test, since they outlive the fixture object. KeysAppMain is
// installed before the base class initialises the application and removed only after the base
// class has destroyed the windows and pumped, so it is in place for as long as they exist.
class GtkWindows : public WindowTest {
 protected:
  void SetUp() override {
    SetTestAppMain(KeysAppMain);
    WindowTest::SetUp();
    g_seen.clear();
    g_createReturned = false;
    g_initBeforeReturn = false;
    g_closeAnswer = 0;
    g_destroyOn = 0;
    g_limitSize = false;
    g_keyHandler = nullptr;
    g_keysRead.clear();
  }
  void TearDown() override {
    WindowTest::TearDown();
    SetTestAppMain(nullptr);
  }
  // Children are kept for TearDown as well as their parents. A handle that has already gone with
  // its parent does no harm there, because a second DestroyWindow just returns false.
  HWND Create(uint64_t id, HWND parent = nullptr) {
    g_createReturned = false;
    HWND h = Keep(WINLAYER_CreateDialog(&g_main, id, parent, TestProc, 0));
    g_createReturned = true;
    return h;
  }
  // Pumps a little longer after the view is mapped, so that events caused by showing the window
  // are handled before the test acts.
  HWND CreateShown(uint64_t id) {
    HWND h = Create(id);
    ShowAndWait(h);
    PumpFor(30);
    return h;
  }
};

TEST_F(GtkWindows, ADialogIsInitialisedBeforeCreationReturnsAndKeepsItsResourceFlags) {
  HWND h = Create(40001);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(g_initBeforeReturn);
  EXPECT_EQ(g_seen.Count(WM_INITDIALOG), 1);
  EXPECT_STREQ(gtk_window_get_title(WindowOf(h)), "Stompforge");
  EXPECT_FALSE(gtk_window_get_resizable(WindowOf(h)));
  EXPECT_FALSE(IsWindowVisible(h));
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 933);
  EXPECT_EQ(c.bottom, 600);
  // No entry in the resource list has the id 777, so creation fails with a null handle.
  EXPECT_EQ(WINLAYER_CreateDialog(&g_main, 777, nullptr, TestProc, 0), nullptr);
}

TEST_F(GtkWindows, FlagScaledGivesTheDialogDpiSize) {
  HWND h = Create(501);
  RECT c;
  GetClientRect(h, &c);
  // The scaled resource grows by 1.7: 100 by 50 becomes 170 by 85. The child below lacks the flag
  // and keeps its 120 by 80, even inside a scaled parent.
  EXPECT_EQ(c.right, 170);
  EXPECT_EQ(c.bottom, 85);
  HWND child = Create(502, h);
  ASSERT_NE(child, nullptr);
  GetClientRect(child, &c);
  EXPECT_EQ(c.right, 120);
  EXPECT_EQ(c.bottom, 80);
}

TEST_F(GtkWindows, TheCloseButtonSendsCloseThenCancelAndNeverClosesByItself) {
  HWND h = CreateShown(40001);
  gtk_window_close(WindowOf(h));
  // TestProc answered WM_CLOSE with 0, so the cancel command follows. It does nothing on that
  // command, which is why the window is still there and visible.
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_COMMAND, IDCANCEL) == 1; }));
  EXPECT_EQ(g_seen.Count(WM_CLOSE), 1);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(IsWindowVisible(h));

  g_seen.clear();
  g_closeAnswer = 1;
  gtk_window_close(WindowOf(h));
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_CLOSE) == 1; }));
  // Gives a late cancel command time to arrive; checking for zero at once would prove nothing.
  PumpFor(30);
  EXPECT_EQ(g_seen.Count(WM_COMMAND), 0);
}

TEST_F(GtkWindows, ClosingAWindowThroughAnyOfItsViewsDestroysItWithoutAsking) {
  HWND h = CreateShown(40001);
  HWND child = Create(502, h);
  // The child's handle is enough to take down the whole top-level window, and WM_CLOSE is skipped,
  // so the procedure gets no chance to refuse.
  WINLAYER_CloseWindow(child);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(g_seen.Count(WM_CLOSE), 0);
  EXPECT_GE(g_seen.Count(WM_DESTROY), 1);
  WINLAYER_CloseWindow(h);  // gone already: nothing
  WINLAYER_CloseWindow(nullptr);
}

TEST_F(GtkWindows, DestructionDeliversDestroyOnceThenNoTimerOrPostedMessage) {
  HWND top = CreateShown(40001);
  HWND child = Create(502, top);
  ASSERT_TRUE(SetTimer(top, 5, 5, nullptr));
  ASSERT_TRUE(PostMessage(top, WM_USER, 1, 0));
  // Waits for a real tick, so that the silence checked at the end means a running timer was
  // stopped and not that it never started.
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_TIMER) > 0; }));
  // Nothing pumps between this post and DestroyWindow, so the message is still queued when its
  // window dies. Clearing the log next drops the earlier ticks and the first WM_USER, leaving only
  // what destruction causes.
  ASSERT_TRUE(PostMessage(top, WM_USER, 2, 0));
  g_seen.clear();
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(g_seen.Count(WM_DESTROY), 2);  // the window and its child, once each
  EXPECT_EQ(g_seen.Count(WM_NCDESTROY), 2);
  EXPECT_FALSE(IsWindow(child));
  // Long enough for a timer with an interval of 5 to have ticked many times had it survived.
  PumpFor(150);
  EXPECT_EQ(g_seen.Count(WM_TIMER), 0);
  EXPECT_EQ(g_seen.Count(WM_USER), 0);
  EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 0);
}

TEST_F(GtkWindows, AProcedureMayDestroyItsWindowInCloseTimerAndCommand) {
  for (UINT msg :
       {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_TIMER), static_cast<UINT>(WM_COMMAND)}) {
    g_seen.clear();
    HWND h = CreateShown(40001);
    // Set only once the window is shown, so that nothing sent during creation can trigger the
    // destruction early.
    g_destroyOn = msg;
    if (msg == WM_CLOSE) {
      gtk_window_close(WindowOf(h));
    } else if (msg == WM_TIMER) {
      ASSERT_TRUE(SetTimer(h, 1001, 10, nullptr));
    } else {
      // Two commands are queued on purpose: the first destroys the window, and the second must
      // then be dropped, which keeps the count below at 1.
      ASSERT_TRUE(PostMessage(h, WM_COMMAND, 40007, 0));
      ASSERT_TRUE(PostMessage(h, WM_COMMAND, 40007, 0));
    }
    ASSERT_TRUE(PumpUntil([h] { return !IsWindow(h); })) << msg;
    // g_destroyOn stays set during this wait, so a stray second message would still be recorded
    // and would break the counts.
    PumpFor(80);
    g_destroyOn = 0;
    EXPECT_EQ(g_seen.Count(msg), 1) << msg;
    EXPECT_EQ(g_seen.Count(WM_DESTROY), 1) << msg;
    EXPECT_EQ(g_seen.Count(WM_COMMAND, IDCANCEL), 0)
        << msg;  // no cancel after a close that destroyed
  }
}

// Builds a key event as if it came from the keyboard. The top level must already be shown, because
// a widget that is not realised has no GdkWindow to attach. The caller owns the result and
// normally gives it to Put.
GdkEvent* KeyEvent(HWND h, guint keyval, GdkModifierType state, bool press = true) {
  GdkEvent* ev = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  GdkWindow* window = gtk_widget_get_window(TopOf(h));
  // The event owns this reference, and gdk_event_free releases it together with the event.
  ev->key.window = GDK_WINDOW(g_object_ref(window));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  ev->key.state = state;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // Uses the first physical key that yields the keyval. If the keymap has none, the hardware code
  // stays at the 0 that gdk_event_new left there.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0) {
    ev->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  // GTK expects input events to carry a device, so the seat's keyboard is attached.
  gdk_event_set_device(ev, gdk_seat_get_keyboard(seat));
  return ev;
}

// GDK queues a copy, so the original can be freed here. The key is handled only when the loop next
// runs, and callers therefore pump before checking.
void Put(GdkEvent* ev) {
  gdk_display_put_event(gdk_display_get_default(), ev);
  gdk_event_free(ev);
}

TEST_F(GtkWindows, EscapeCtrlWAndReturnActAsDialogKeys) {
  HWND h = CreateShown(40001);
  Put(KeyEvent(h, GDK_KEY_Escape, static_cast<GdkModifierType>(0)));
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_COMMAND, IDCANCEL) == 1; }));
  Put(KeyEvent(h, GDK_KEY_w, GDK_CONTROL_MASK));
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_COMMAND, IDCANCEL) == 2; }));
  // Alt+W and Ctrl+Shift+W are not dialog keys.
  Put(KeyEvent(h, GDK_KEY_w, GDK_MOD1_MASK));
  Put(KeyEvent(h, GDK_KEY_W, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  // Lets both keys pass through the loop, so that the unchanged count of 2 shows they were ignored
  // and not merely still waiting.
  PumpFor(50);
  EXPECT_EQ(g_seen.Count(WM_COMMAND, IDCANCEL), 2);
  // Return has no default button to press: it focuses the dialog.
  gtk_window_set_focus(WindowOf(h), nullptr);
  Put(KeyEvent(h, GDK_KEY_Return, static_cast<GdkModifierType>(0)));
  GtkWidget* view = ViewOf(h);
  // The focus was cleared before the key was sent, so finding it on the dialog's view shows that
  // Return moved it.
  ASSERT_TRUE(PumpUntil([&] { return gtk_window_get_focus(WindowOf(h)) == view; }));
  // Counts commands of any id: the two cancels from before and nothing from Return.
  EXPECT_EQ(g_seen.Count(WM_COMMAND), 2);
}

GtkWidget* g_entry = nullptr;
int g_entryKeys = 0;
// Takes only a plain Escape press: 27 is its key code, and flags below 2 leave room for FVIRTKEY
// (1) but not for Shift, Control or Alt, whose bits are higher. Any other key returns 0 and goes
// on to the dialog. For Escape, the result of delivering the event to the focused view becomes the
// application's answer.
INT_PTR HandEscapeToFocus(MSG* msg, GdkEventKey* ev) {
  int flags = 0;
  const int vk = WINLAYER_MacKeyToWindowsKey(ev, &flags);
  if (msg->message != WM_KEYDOWN || vk != 27 || flags >= 2) return 0;
  EXPECT_TRUE(WINLAYER_IsTextView(msg->hwnd));
  return WINLAYER_SendKeyEvent(msg->hwnd, ev);
}
// Returning TRUE ends the signal, so the entry's own key handling never sees the press.
gboolean CountEntryKey(GtkWidget*, GdkEvent*, gpointer) {
  ++g_entryKeys;
  return TRUE;
}

TEST_F(GtkWindows, TheProgramSeesKeysFirstAndCanHandThemToTheFocusedView) {
  HWND h = CreateShown(40001);
  g_entry = gtk_entry_new();
  g_entryKeys = 0;
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), g_entry, 10, 10);
  gtk_widget_show(g_entry);
  g_signal_connect(g_entry, "key-press-event", G_CALLBACK(CountEntryKey), nullptr);
  gtk_widget_grab_focus(g_entry);
  PumpFor(30);
  g_keyHandler = HandEscapeToFocus;
  Put(KeyEvent(h, GDK_KEY_Escape, static_cast<GdkModifierType>(0)));
  ASSERT_TRUE(PumpUntil([] { return g_entryKeys == 1; }));
  PumpFor(30);
  // The entry got the Escape and the dialog did not cancel, so the key was used once and not
  // twice.
  EXPECT_EQ(g_seen.Count(WM_COMMAND), 0);
  // Not consumed by the program: Escape in a single-line field cancels the dialog.
  g_keyHandler = nullptr;
  Put(KeyEvent(h, GDK_KEY_Escape, static_cast<GdkModifierType>(0)));
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_COMMAND, IDCANCEL) == 1; }));
}

TEST_F(GtkWindows, TheProcedureReadsTheKeyBeingHandledInBothModes) {
  HWND h = CreateShown(40001);
  // With the focus on the dialog's own view, key presses reach TestProc as WM_KEYDOWN, where they
  // are read in both modes.
  gtk_widget_grab_focus(static_cast<GtkWidget*>(WINLAYER_GetNativeView(h)));
  PumpFor(30);
  const GdkModifierType none = static_cast<GdkModifierType>(0);
  struct Case {
    guint keyval;
    GdkModifierType state;
    int mode0, flags0, mode1, flags1;
  };
  // A letter comes as its upper-case key code, so 'a' gives 'A' with FVIRTKEY, and Control adds
  // FCONTROL. The shifted '<' comes as a character instead: its flags are 0, with no trace of
  // Shift.
  const Case cases[] = {
      {GDK_KEY_a, none, 'A', FVIRTKEY, 'A', FVIRTKEY},
      {GDK_KEY_s, GDK_CONTROL_MASK, 'S', FVIRTKEY | FCONTROL, 'S', FVIRTKEY | FCONTROL},
      {GDK_KEY_less, GDK_SHIFT_MASK, '<', 0, '<', 0},
      {GDK_KEY_F5, none, 116, FVIRTKEY, 116, FVIRTKEY},
      // A dead key types nothing by itself: mode 1 gives its accent as a character.
      {GDK_KEY_dead_acute, none, 1024, FVIRTKEY, 0xB4, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that front() below is the reading of this key and not of the one
    // before.
    g_keysRead.clear();
    Put(KeyEvent(h, c.keyval, c.state));
    ASSERT_TRUE(PumpUntil([] { return !g_keysRead.empty(); })) << c.keyval;
    const KeyRead& k = g_keysRead.front();
    EXPECT_EQ(k.code[0], c.mode0) << c.keyval;
    EXPECT_EQ(k.flags[0], c.flags0) << c.keyval;
    EXPECT_EQ(k.code[1], c.mode1) << c.keyval;
    EXPECT_EQ(k.flags[1], c.flags1) << c.keyval;
    // Ends the press before the next case. The release adds no reading, as only WM_KEYDOWN is
    // read.
    Put(KeyEvent(h, c.keyval, c.state, false));
  }
  // Outside a key event there is no key to read.
  int flags = -1;
  // flags starts at -1, so the 0 checked below shows that the call wrote it even without a key.
  EXPECT_EQ(WINLAYER_MacKeyToWindowsKeyEx(nullptr, &flags, 1), 0);
  EXPECT_EQ(flags, 0);
}

TEST_F(GtkWindows, SizeAndPositionAreYUpAndTheFrameIsTakenOffTheWindowSize) {
  HWND h = Create(40001);
  // The expected values fix the display at 1280 by 1024; the positions further down are worked out
  // from that size.
  const int sw = GetSystemMetrics(0), sh = GetSystemMetrics(1);
  EXPECT_EQ(sw, 1280);
  EXPECT_EQ(sh, 1024);
  RECT c, r;
  GetClientRect(h, &c);
  GetWindowRect(h, &r);
  const int w = 933, ht = 672;
  // Centres the window: left is 640 - 466 = 174 and lower edge 512 - 336 = 176, with 933 / 2
  // rounded down to 466. The frame, which is the window rectangle less the client size, is added
  // so that the client area comes out at exactly 933 by 672.
  SetWindowPos(h, nullptr, sw / 2 - w / 2, sh / 2 - ht / 2, w + (r.right - r.left - c.right),
               ht + (r.bottom - r.top - c.bottom), 0);
  ShowWindow(h, SW_SHOW);
  GtkWidget* view = ViewOf(h);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_allocated_height(view) == ht; }));
  // The view can have its new size before the window's position has settled, so the loop runs on
  // before the rectangles are read.
  PumpFor(50);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, w);
  EXPECT_EQ(c.bottom, ht);
  GetWindowRect(h, &r);
  EXPECT_EQ(r.left, 640 - 466);
  EXPECT_EQ(r.top, 512 - 336);  // y grows upward: top is the lower edge
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, ht);
  EXPECT_GE(g_seen.Count(WM_SIZE), 1);
}

TEST_F(GtkWindows, SizeLimitsFromTheProcedureBoundTheWindow) {
  g_limitSize = true;
  g_limits.ptMinTrackSize = POINT{400, 300};
  g_limits.ptMaxTrackSize = POINT{800, 500};
  HWND h = Create(40001);
  // 933 by 672 exceeds the maximum in both directions and is cut to 800 by 500, although the
  // window has not been shown yet.
  SetWindowPos(h, nullptr, 0, 0, 933, 672, SWP_NOMOVE);
  RECT c;
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 800);
  EXPECT_EQ(c.bottom, 500);
  // Both values lie below the minimum, and the negative height is raised to 300 just as the width
  // is raised to 400.
  SetWindowPos(h, nullptr, 0, 0, 100, -100, SWP_NOMOVE);
  GetClientRect(h, &c);
  EXPECT_EQ(c.right, 400);
  EXPECT_EQ(c.bottom, 300);
}

// Paints only the left half, so that a saved picture can be checked for position as well as
// colour: in a width of 170, columns 0 to 84 are red.
gboolean DrawHalfRed(GtkWidget* w, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w) / 2.0,
                  gtk_widget_get_allocated_height(w));
  cairo_fill(cr);
  return TRUE;
}

TEST_F(GtkWindows, APictureOfTheClientAreaIsSavedOnlyWhileShown) {
  // A writable array and not a literal, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/winlayer-shot-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/shot.png";
  HWND h = Create(501);
  // The window exists but has not been shown, so there is no picture to save.
  EXPECT_FALSE(WINLAYER_SaveWindowPng(h, path.c_str()));
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, 170, 85);
  g_signal_connect(area, "draw", G_CALLBACK(DrawHalfRed), nullptr);
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), area, 0, 0);
  gtk_widget_show(area);
  ShowWindow(h, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(area); }));
  PumpFor(30);
  ASSERT_TRUE(WINLAYER_SaveWindowPng(h, path.c_str()));
  // The folder "missing" does not exist, so this save must fail even though the window is on
  // screen.
  EXPECT_FALSE(WINLAYER_SaveWindowPng(h, (std::string(dir) + "/missing/x.png").c_str()));
  GdkPixbuf* png = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(png), 170);
  EXPECT_EQ(gdk_pixbuf_get_height(png), 85);
  const guchar* px = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png), n = gdk_pixbuf_get_n_channels(png);
  // Row 40, column 10: rows are stride bytes apart, which may be more than width times channels,
  // and each pixel takes n bytes starting with red. The next byte is green, which is 0 in pure
  // red. Column 160 lies past the middle at 85.
  EXPECT_EQ(px[40 * stride + 10 * n], 255);  // left half red
  EXPECT_EQ(px[40 * stride + 10 * n + 1], 0);
  EXPECT_NE(px[40 * stride + 160 * n + 1], 0);  // right half is the window's background
  g_object_unref(png);
  GDir* d = g_dir_open(dir, 0, nullptr);
  int files = 0;
  while (g_dir_read_name(d)) ++files;
  g_dir_close(d);
  EXPECT_EQ(files, 1);  // no temporary file left behind
  // rmdir removes only an empty directory, so the picture has to go first.
  unlink(path.c_str());
  rmdir(dir);
  DestroyWindow(h);
  EXPECT_FALSE(WINLAYER_SaveWindowPng(h, path.c_str()));
}

TEST_F(GtkWindows, AForeignViewsHandleLastsAsLongAsTheView) {
  HWND h = Create(40001);
  GtkWidget* label = gtk_label_new("editor");
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), label, 0, 0);
  // The label was made by GTK directly and has no window procedure. Asking again returns the same
  // handle, and a message sent to it is answered with 0.
  HWND view = WINLAYER_HandleForNativeView(label);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(WINLAYER_HandleForNativeView(label), view);
  EXPECT_EQ(WINLAYER_GetNativeView(view), label);
  EXPECT_TRUE(IsWindow(view));
  EXPECT_FALSE(WINLAYER_IsTextView(view));
  EXPECT_EQ(SendMessage(view, WM_USER, 0, 0), 0);
  // Destroying the widget through GTK is enough to end the handle: it stops being a window, no
  // longer leads to the label, and cannot be shown.
  gtk_widget_destroy(label);
  EXPECT_FALSE(IsWindow(view));
  EXPECT_EQ(WINLAYER_GetNativeView(view), nullptr);
  EXPECT_FALSE(ShowWindow(view, SW_SHOW));
  EXPECT_EQ(WINLAYER_HandleForNativeView(nullptr), nullptr);
}

TEST_F(GtkWindows, AnExceptionFromAProcedureIsLoggedAndTheLoopGoesOn) {
  HWND h = CreateShown(40001);
  ASSERT_TRUE(SetTimer(h, 77, 5, nullptr));
  // This message throws in TestProc, and so does each tick of timer 77. The WM_USER + 6 queued
  // behind it shows that the loop went on, and a second tick shows that the exception did not stop
  // the timer.
  ASSERT_TRUE(PostMessage(h, WM_USER + 5, 0, 0));
  ASSERT_TRUE(PostMessage(h, WM_USER + 6, 0, 0));
  ASSERT_TRUE(
      PumpUntil([] { return g_seen.Count(WM_USER + 6) == 1 && g_seen.Count(WM_TIMER, 77) >= 2; }));
  gtk_window_close(WindowOf(h));
  ASSERT_TRUE(PumpUntil([] { return g_seen.Count(WM_COMMAND, IDCANCEL) == 1; }));
}

// lp carries the address of the caller's vector. The rectangle is copied because the pointer is
// only lent for the call, and TRUE asks for the next monitor.
BOOL CountMonitor(HMONITOR m, HDC, RECT* r, LPARAM lp) {
  auto* out = reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(lp);
  out->push_back({m, *r});
  return TRUE;
}

TEST_F(GtkWindows, MonitorsAreListedWithYUpRectanglesAndNames) {
  std::vector<std::pair<HMONITOR, RECT>> seen;
  EXPECT_TRUE(EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&seen)));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second.right, 1280);
  EXPECT_EQ(seen[0].second.bottom, 1024);
  seen.clear();
  // Reaches past the screen to the right and above, so the callback gets only the overlap: 1200 to
  // 1280 across and 1000 to 1024 up.
  const RECT clip{1200, 1000, 1400, 1100};
  EnumDisplayMonitors(nullptr, &clip, CountMonitor, reinterpret_cast<LPARAM>(&seen));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second.left, 1200);
  EXPECT_EQ(seen[0].second.top, 1000);
  EXPECT_EQ(seen[0].second.right, 1280);
  EXPECT_EQ(seen[0].second.bottom, 1024);
  // Starts at x = 2000, beyond the screen's 1280, so the callback is not called at all.
  const RECT outside{2000, 0, 2100, 10};
  seen.clear();
  EnumDisplayMonitors(nullptr, &outside, CountMonitor, reinterpret_cast<LPARAM>(&seen));
  EXPECT_TRUE(seen.empty());

  EnumDisplayMonitors(nullptr, nullptr, CountMonitor, reinterpret_cast<LPARAM>(&seen));
  MONITORINFOEX info{};
  // The size tells GetMonitorInfo that the larger structure is behind the MONITORINFO pointer, so
  // that it can fill in the device name too.
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfo(seen[0].first, reinterpret_cast<MONITORINFO*>(&info)));
  EXPECT_EQ(info.rcMonitor.right, 1280);
  EXPECT_NE(info.szDevice[0], '\0');
  // One byte short of a plain MONITORINFO in the Win32 layout, 4 + 16 + 16 + 4 = 40, so the call
  // must refuse it.
  info.cbSize = 39;
  EXPECT_FALSE(GetMonitorInfo(seen[0].first, reinterpret_cast<MONITORINFO*>(&info)));
  // A valid size again, so that the next refusal can only be due to the unknown monitor handle.
  info.cbSize = sizeof info;
  EXPECT_FALSE(
      GetMonitorInfo(reinterpret_cast<HMONITOR>(99), reinterpret_cast<MONITORINFO*>(&info)));
  RECT vp;
  WINLAYER_GetViewPort(&vp, nullptr, false);
  EXPECT_EQ(vp.right - vp.left, 1280);
}

}  // namespace wnd_gtk
}  // namespace
