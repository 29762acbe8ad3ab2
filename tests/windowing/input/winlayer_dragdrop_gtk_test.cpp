// Drag and drop between window views, gestures, the cursor while dragging and mouse routing on
// GTK (under Xvfb, the pointer moved by xdotool).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFolder.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/input/winlayer_clipboard.h"
#include "windowing/input/winlayer_dragdrop.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_cursor.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_props.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace dragdrop_gtk {

// Drives real pointer input and hand-built GDK events through windows that share one procedure,
// and checks what arrives. Proc records messages, drops and gestures in globals, and it starts a
// drag itself when the source view is pressed, so a test sets those globals first and then calls
// Drag. Drag waits until Proc has stored a drop, which means the list of drops must be empty
// beforehand. The fixture clears the records and points TMPDIR at its own folder, where the
// dragged files are then expected. Gestures and mouse routing bypass the pointer and feed events
// in directly.
struct Dropped {
  HWND hwnd;
  std::vector<std::string> paths;
  POINT pt;
  void* repre;  // the content view's property while the drop is handled
};
std::vector<Dropped> g_dropped;
std::vector<std::string> g_entered;
std::vector<UINT> g_messages;
std::vector<GESTUREINFO> g_gestures;
HWND g_content = nullptr;
HWND g_source = nullptr;
LRESULT g_hit = HTCLIENT;
LPARAM g_pressedAt = -1;  // lParam of the last WM_LBUTTONDOWN
std::string g_contents;   // what the drag's writer writes
// A file list the source drags instead, with its icon (may be null).
std::vector<const char*> g_fileList;
HICON g_listIcon = nullptr;

// Handed to the drag as its writer. It uses g_contents as it stands when called, so a test sets
// that before dragging; different contents tell one drag's file from the next.
void WriteTake(const char* path) {
  std::ofstream(path) << g_contents;
}

// Installed as the drag-enter callback. It keeps the paths in g_entered, where a test can see that
// entering named the same file as the drop.
void Enter(HDROP drop, POINT) {
  char buf[1024];
  for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
    DragQueryFile(drop, i, buf, sizeof buf);
    g_entered.emplace_back(buf);
  }
}

INT_PTR Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Recorded before any handling, so tests can count messages that Proc otherwise ignores and Drag
  // can tell that its press has arrived.
  g_messages.push_back(msg);
  switch (msg) {
    case WM_INITDIALOG:
      return 1;
    case WM_LBUTTONDOWN:
      g_pressedAt = lp;
      // Only the source view starts a drag; a press elsewhere is just recorded. A non-empty
      // g_fileList chooses existing files over a file written on demand.
      if (h == g_source) {
        const RECT from{5, 5, 37, 37};
        if (g_fileList.empty())
          WINLAYER_InitiateDragDrop(h, &from, "take 7.wav", WriteTake);
        else
          WINLAYER_InitiateDragDropOfFileList(h, &from, g_fileList.data(),
                                              static_cast<int>(g_fileList.size()), g_listIcon);
      }
      return 0;
    case WM_DROPFILES: {
      auto drop = reinterpret_cast<HDROP>(wp);
      // The property is read now because it should be set only while the drop is being handled;
      // the test looks again afterwards and expects null.
      Dropped d{h, {}, {}, GetProp(g_content, "WINLAYER_DisableWindowRepre")};
      char buf[1024];
      for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
        DragQueryFile(drop, i, buf, sizeof buf);
        d.paths.emplace_back(buf);
      }
      DragQueryPoint(drop, &d.pt);
      g_dropped.push_back(d);
      return 0;
    }
    case WM_GESTURE:
      g_gestures.push_back(*reinterpret_cast<const GESTUREINFO*>(lp));
      return 0;
    case WM_NCHITTEST:
      // All views give the same answer, so one assignment turns every one of them into, say, a
      // caption.
      return g_hit;
    case WM_SETCURSOR:
      return 1;  // the program keeps its own cursor
    default:
      return 0;
  }
}

// The three templates form a chain through their last field, from g_main to g_target to g_plain,
// so they are defined in reverse. A search that starts at g_main can reach each id.
WINLAYER_DialogResourceIndex g_plain{
    812, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 60, 40, nullptr};
WINLAYER_DialogResourceIndex g_target{
    811, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED | WINLAYER_DLG_DROPTARGET, nullptr, 140,
    100, &g_plain};
WINLAYER_DialogResourceIndex g_main{
    810, "Drag", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_OPAQUE, nullptr, 320, 200, &g_target};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DragAndDrop : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_dropped.clear();
    g_entered.clear();
    g_messages.clear();
    g_gestures.clear();
    g_hit = HTCLIENT;
    // Set before any drag, because the file a drag writes is expected under this folder.
    setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  void TearDown() override {
    // The callback is registered for the process, not for a window, so it is removed before the
    // next test.
    WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragEnter", nullptr);
    WindowTest::TearDown();
    unsetenv("TMPDIR");
  }
  // A window in the lower left corner, away from the other display tests' windows.
  HWND Window(const WINLAYER_DialogResourceIndex* res, int id, int x, int y) {
    HWND h = Keep(WINLAYER_CreateDialog(const_cast<WINLAYER_DialogResourceIndex*>(res), id, nullptr,
                                        Proc, 0));
    MoveTo(h, x, y);
    ShowAndWait(h);
    PumpFor(50);
    return h;
  }
  HWND Child(HWND parent, int id, int x, int y) {
    HWND h = WINLAYER_CreateDialog(&g_main, id, parent, Proc, 0);
    // Only the position is applied; the size stays that of the template.
    SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(h, SW_SHOW);
    return h;
  }
  // A view's client point on the root window.
  static std::pair<std::string, std::string> Root(HWND view, int x, int y) {
    // Converted to root coordinates at the time of the call, and returned as strings because they
    // become xdotool arguments.
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(ViewOf(view)), &ox, &oy);
    return {std::to_string(ox + x), std::to_string(oy + y)};
  }
  // Presses in one view, moves in steps to the other and lets go there.
  static void Drag(HWND from, HWND to, int x, int y) {
    // A failed ASSERT in here leaves only this function, not the test, so callers check g_dropped
    // themselves.
    const auto [fx, fy] = Root(from, 20, 20);
    ASSERT_TRUE(Xdotool({"mousemove", "--sync", fx, fy}));
    PumpFor(50);
    // Cleared after the pointer has settled, so that messages from moving it are not mistaken for
    // the press.
    g_messages.clear();
    ASSERT_TRUE(Xdotool({"mousedown", "1"}));
    ASSERT_TRUE(PumpUntil([] { return !g_messages.empty(); }, 10000));
    PumpFor(100);
    // Several small moves let the drag start and enter the views on the way. For (15, 10) the
    // first step is (1, 1) and the eighth is exactly the target, where the button is released.
    for (int step = 1; step <= 8; ++step) {
      const auto [sx, sy] = Root(to, x * step / 8, y * step / 8);
      ASSERT_TRUE(Xdotool({"mousemove", "--sync", sx, sy}));
      PumpFor(40);
    }
    ASSERT_TRUE(Xdotool({"mouseup", "1"}));
    // Ends at once if an earlier drop is still in the list, so tests clear it before dragging
    // again. A timeout is not reported here.
    PumpUntil([] { return !g_dropped.empty(); }, 15000);
    PumpFor(100);  // the drag ends
  }
  testsupport::TempFolder folder_;
};

TEST_F(DragAndDrop, AFileDraggedOutIsWrittenOnceAndDropsOnTheDeepestViewTakingFiles) {
  PointerTurn turn;
  WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragEnter", reinterpret_cast<void*>(Enter));
  // With the template's height of 200, a top of 1024 - 200 - 10 = 814 leaves the lower edge 10
  // above 1024.
  g_content = Window(&g_main, 810, 10, 1024 - 200 - 10);
  g_source = Child(g_content, 812, 10, 10);
  const HWND target = Child(g_content, 811, 150, 60);
  const HWND inner = Child(target, 812, 20, 20);
  const HWND leaf = Child(inner, 812, 10, 10);
  // The template's 60 by 40 would reach beyond the inner view; at 30 by 20 the leaf fits, and the
  // drop point (15, 10) is its middle.
  SetWindowPos(leaf, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
  // The template's drop-target flag shows up as the extended style, which can also be set and
  // cleared later, as done with the inner view.
  EXPECT_EQ(GetWindowLong(target, GWL_EXSTYLE), WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetWindowLong(inner, GWL_EXSTYLE), 0);
  SetWindowLong(inner, GWL_EXSTYLE, WS_EX_ACCEPTFILES);
  PumpFor(100);

  // Over the plain view inside the inner one: the inner one takes it, with the point in its
  // own coordinates; the file was written once, though this process asked for it on entering.
  g_contents = "first";
  Drag(g_source, leaf, 15, 10);
  ASSERT_EQ(g_dropped.size(), 1u);
  EXPECT_EQ(g_dropped[0].hwnd, inner);
  // The leaf sits at (10, 10) in the inner view, so its point (15, 10) becomes (25, 20) there.
  EXPECT_EQ(g_dropped[0].pt.x, 25);
  EXPECT_EQ(g_dropped[0].pt.y, 20);
  ASSERT_EQ(g_dropped[0].paths.size(), 1u);
  const std::string path = g_dropped[0].paths[0];
  EXPECT_EQ(path.rfind(folder_.path().string() + "/", 0), 0u);
  EXPECT_EQ(path.substr(path.size() - 11), "/take 7.wav");
  EXPECT_EQ(Read(path), "first");
  EXPECT_EQ(g_entered, std::vector<std::string>{path});
  // From the same window: the content view is marked only while the drop is handled.
  EXPECT_EQ(g_dropped[0].repre, reinterpret_cast<void*>(1));
  EXPECT_EQ(GetProp(g_content, "WINLAYER_DisableWindowRepre"), nullptr);

  // Taking files no more, the inner view passes the drop to the target around it.
  SetWindowLong(inner, GWL_EXSTYLE, 0);
  PumpFor(100);
  g_dropped.clear();
  g_entered.clear();
  g_contents = "second";
  Drag(g_source, leaf, 15, 10);
  ASSERT_EQ(g_dropped.size(), 1u);
  EXPECT_EQ(g_dropped[0].hwnd, target);
  // Offsets add up through both levels: 20 for the inner view, 10 for the leaf and 15 inside it.
  EXPECT_EQ(g_dropped[0].pt.x, 20 + 10 + 15);
  ASSERT_EQ(g_dropped[0].paths.size(), 1u);
  EXPECT_NE(g_dropped[0].paths[0], path);  // a fresh folder for each drag
  EXPECT_EQ(Read(g_dropped[0].paths[0]), "second");
  EXPECT_EQ(Read(path), "first");
}

TEST_F(DragAndDrop, AFileListDragsOutAsItsPathsWithOrWithoutAnIcon) {
  PointerTurn turn;
  g_content = Window(&g_main, 810, 10, 1024 - 200 - 10);
  g_source = Child(g_content, 812, 10, 10);
  const HWND target = Child(g_content, 811, 150, 60);
  const std::string a = folder_.Write("a b.nam", "x"), c = folder_.Write("c.wav", "y");
  // These are pointers into a and c, good only while both strings live; the list is emptied before
  // the test ends.
  g_fileList = {a.c_str(), c.c_str()};
  const std::vector<uint32_t> pixels(24 * 24, 0xFF336699u);
  ICONINFO info{TRUE, 0, 0, nullptr, CreateBitmap(24, 24, 1, 32, pixels.data())};
  // The same drag runs first with an icon and then with none, and both must deliver the same paths
  // and point.
  for (HICON icon : {CreateIconIndirect(&info), static_cast<HICON>(nullptr)}) {
    g_listIcon = icon;
    g_dropped.clear();
    Drag(g_source, target, 30, 40);
    ASSERT_EQ(g_dropped.size(), 1u);
    EXPECT_EQ(g_dropped[0].hwnd, target);
    EXPECT_EQ(g_dropped[0].paths, (std::vector<std::string>{a, c}));
    EXPECT_EQ(g_dropped[0].pt.x, 30);
    EXPECT_EQ(g_dropped[0].pt.y, 40);
    if (icon) DeleteObject(icon);
  }
  DeleteObject(info.hbmColor);
  g_fileList.clear();
  g_listIcon = nullptr;
}

TEST_F(DragAndDrop, TheProgramsCursorStaysWhileDraggingInALaterWindow) {
  PointerTurn turn;
  Window(&g_main, 810, 10, 1024 - 200 - 10);
  const HCURSOR cross = WINLAYER_LoadCursor(IDC_SIZEALL);
  // The first window already exists at this point; the one made below has not been given this
  // cursor.
  WINLAYER_SetCursor(cross);
  // Made after the cursor was set: it shows the arrow until a drag in it.
  const HWND later = Window(&g_main, 810, 340, 1024 - 200 - 10);
  GdkWindow* shown = gtk_widget_get_window(TopOf(later));
  EXPECT_EQ(gdk_window_get_cursor(shown), nullptr);
  const auto [x, y] = Root(later, 100, 100);
  const auto [x2, y2] = Root(later, 120, 110);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", x, y, "mousedown", "1"}));
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", x2, y2}));
  EXPECT_TRUE(PumpUntil([&] { return gdk_window_get_cursor(shown) != nullptr; }));
  ASSERT_TRUE(Xdotool({"mouseup", "1"}));
  PumpFor(50);
  EXPECT_EQ(WINLAYER_GetCursor(), cross);
  // The cursor setting outlasts the window, so it is put back for later tests.
  WINLAYER_SetCursor(nullptr);
}

TEST_F(DragAndDrop, WhileTheCursorIsHiddenClicksHappenAtTheTrackedPosition) {
  PointerTurn turn;
  const HWND h = Window(&g_main, 810, 10, 1024 - 200 - 10);
  const auto [x, y] = Root(h, 150, 100);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", x, y}));
  PumpFor(50);
  // The result is the display count, which falls from 0 to -1.
  ASSERT_EQ(WINLAYER_ShowCursor(false), -1);
  RECT r;
  ASSERT_TRUE(GetWindowRect(h, &r));
  // The real pointer rests at client (150, 100), so a press reported at (50, 60) can only come
  // from the tracked position.
  WINLAYER_SetCursorPos(r.left + 50, r.bottom - 60);  // client (50, 60), flipped
  g_pressedAt = -1;
  ASSERT_TRUE(Xdotool({"click", "1"}));
  const bool pressed = PumpUntil([] { return g_pressedAt != -1; });
  // Shown again before the ASSERT below can leave the test, or the cursor would stay hidden for
  // the ones that follow.
  WINLAYER_ShowCursor(true);
  ASSERT_TRUE(pressed);
  // The lParam holds y in its upper 16 bits and x in the lower ones: 60 * 65536 + 50 = 3932210.
  EXPECT_EQ(g_pressedAt, (60 << 16) | 50);
}

// A touchpad swipe and pinch as GDK reports them.
void Touchpad(HWND view, GdkEventType type, GdkTouchpadGesturePhase phase, double dx, double dy,
              double scale) {
  GdkEvent* e = gdk_event_new(type);
  GdkWindow* gw = gtk_widget_get_window(ViewOf(view));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(e, gdk_seat_get_pointer(seat));
  if (type == GDK_TOUCHPAD_SWIPE) {
    // Freeing the event releases its window, so the event needs a reference of its own.
    e->touchpad_swipe.window = GDK_WINDOW(g_object_ref(gw));
    e->touchpad_swipe.phase = phase;
    e->touchpad_swipe.n_fingers = 3;
    e->touchpad_swipe.x = 30;
    e->touchpad_swipe.y = 40;
    e->touchpad_swipe.x_root = ox + 30;
    e->touchpad_swipe.y_root = oy + 40;
    e->touchpad_swipe.dx = dx;
    e->touchpad_swipe.dy = dy;
  } else {
    e->touchpad_pinch.window = GDK_WINDOW(g_object_ref(gw));
    e->touchpad_pinch.phase = phase;
    e->touchpad_pinch.n_fingers = 2;
    e->touchpad_pinch.x_root = ox + 30;
    e->touchpad_pinch.y_root = oy + 40;
    e->touchpad_pinch.scale = scale;
  }
  // Goes through GTK's normal dispatch, as an event from the display would.
  gtk_main_do_event(e);
  gdk_event_free(e);
}

TEST_F(DragAndDrop, TouchpadSwipesAndPinchesBecomeGestures) {
  const HWND h = Window(&g_main, 810, 10, 1024 - 200 - 10);
  RECT r;
  ASSERT_TRUE(GetWindowRect(h, &r));
  // With y running upwards, bottom is the larger value and belongs to the upper edge, so a point
  // 40 below that edge is bottom - 40.
  const int x = r.left + 30, y = r.bottom - 40;  // screen, y up

  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0, 1);
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, -30, 5, 1);
  // The two updates add up to -50 across and 9 down, so the swipe counts as horizontal and
  // leftward.
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, -20, 4, 1);
  EXPECT_TRUE(g_gestures.empty());  // told once it ends
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_END, 0, 0, 1);
  ASSERT_EQ(g_gestures.size(), 2u);
  EXPECT_EQ(g_gestures[0].dwID, static_cast<DWORD>(GID_PAN));
  EXPECT_EQ(g_gestures[0].dwFlags, static_cast<DWORD>(GF_BEGIN));
  EXPECT_EQ(g_gestures[0].ptsLocationX, x);
  EXPECT_EQ(g_gestures[0].ptsLocationY, y);
  EXPECT_EQ(g_gestures[1].dwFlags, static_cast<DWORD>(GF_END));
  EXPECT_EQ(g_gestures[1].ptsLocationX, x - 320);  // leftward: one view width to the left
  EXPECT_EQ(g_gestures[1].ptsLocationY, y);

  g_gestures.clear();
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0, 1);
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 3, 40, 1);
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_END, 0, 0, 1);
  ASSERT_EQ(g_gestures.size(), 2u);
  // The vertical movement of 40 outweighs the 3 across. The end lies one view height away, and
  // downward means a smaller screen y.
  EXPECT_EQ(g_gestures[1].ptsLocationY, y - 200);  // downward

  g_gestures.clear();
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0, 1);
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 30, 0, 1);
  Touchpad(h, GDK_TOUCHPAD_SWIPE, GDK_TOUCHPAD_GESTURE_PHASE_CANCEL, 0, 0, 1);
  EXPECT_TRUE(g_gestures.empty());  // a cancelled swipe tells nothing

  Touchpad(h, GDK_TOUCHPAD_PINCH, GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 0, 0, 1);
  Touchpad(h, GDK_TOUCHPAD_PINCH, GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 0, 0, 1.25);
  // Unlike a swipe, a pinch is reported while it is still going on: no end phase has been sent
  // yet.
  ASSERT_EQ(g_gestures.size(), 2u);
  EXPECT_EQ(g_gestures[0].dwID, static_cast<DWORD>(GID_ZOOM));
  // A scale of 1.25 arrives as 1.25 * 1024 = 1280.
  EXPECT_EQ(g_gestures[1].ullArguments, 1280u);
}

// A press as GDK reports it, at a client point of the view.
GdkEvent* Press(HWND view, int x, int y, GdkEventType type, guint button) {
  GdkEvent* e = gdk_event_new(type);
  GdkWindow* gw = gtk_widget_get_window(ViewOf(view));
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  gdk_event_set_device(e, gdk_seat_get_pointer(seat));
  // The extra reference is released when the caller frees the event with gdk_event_free.
  e->button.window = GDK_WINDOW(g_object_ref(gw));
  e->button.button = button;
  e->button.time = GDK_CURRENT_TIME;
  e->button.x = x;
  e->button.y = y;
  e->button.x_root = ox + x;
  e->button.y_root = oy + y;
  return e;
}

TEST_F(DragAndDrop, MouseEventsGoStraightToAViewClaimingANonClientHit) {
  const HWND h = Window(&g_main, 810, 10, 1024 - 200 - 10);
  const HWND inner = Child(h, 812, 40, 30);
  PumpFor(50);
  GdkEvent* press = Press(inner, 10, 10, GDK_BUTTON_PRESS, 1);
  g_messages.clear();
  // False leaves the event to normal delivery. Both the inner view and the window around it were
  // asked for a hit, and neither was sent the press.
  EXPECT_FALSE(WINLAYER_HandleMouseEvent(press));  // every view answers HTCLIENT
  EXPECT_EQ(std::count(g_messages.begin(), g_messages.end(), WM_NCHITTEST), 2);
  EXPECT_EQ(std::count(g_messages.begin(), g_messages.end(), WM_LBUTTONDOWN), 0);

  g_hit = HTCAPTION;
  g_messages.clear();
  EXPECT_TRUE(WINLAYER_HandleMouseEvent(press));
  // Although both views would now claim the hit, exactly one receives the press.
  EXPECT_EQ(std::count(g_messages.begin(), g_messages.end(), WM_NCLBUTTONDOWN), 1);
  gdk_event_free(press);

  GdkEvent* middle = Press(inner, 10, 10, GDK_BUTTON_PRESS, 2);
  // The middle button is not taken even with a caption hit, while the release of button 3 below
  // is.
  EXPECT_FALSE(WINLAYER_HandleMouseEvent(middle));
  gdk_event_free(middle);
  GdkEvent* release = Press(inner, 10, 10, GDK_BUTTON_RELEASE, 3);
  EXPECT_TRUE(WINLAYER_HandleMouseEvent(release));
  SetCapture(h);  // not while a view holds the capture
  EXPECT_FALSE(WINLAYER_HandleMouseEvent(release));
  ReleaseCapture();
  gdk_event_free(release);
  EXPECT_FALSE(WINLAYER_HandleMouseEvent(nullptr));
}

}  // namespace dragdrop_gtk
}  // namespace
