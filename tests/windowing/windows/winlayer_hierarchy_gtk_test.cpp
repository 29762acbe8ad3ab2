// Views moving between windows and into views the layer did not make, points between views and
// the screen, and the click that activates a window, on GTK (under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace hierarchy_gtk {

struct Heard {
  HWND h;
  UINT msg;
};
std::vector<Heard> g_heard;

LRESULT Proc(HWND h, UINT msg, WPARAM, LPARAM) {
  g_heard.push_back({h, msg});
  return msg == WM_INITDIALOG ? 1 : 0;
}

// The messages h heard among those listed, in order.
std::vector<UINT> HeardBy(HWND h, std::initializer_list<UINT> of) {
  std::vector<UINT> out;
  for (const Heard& m : g_heard) {
    if (m.h != h) continue;
    for (UINT wanted : of)
      if (m.msg == wanted) out.push_back(m.msg);
  }
  return out;
}

enum : uint64_t { kMain = 700, kTool, kPanel, kLowPanel, kStrip };

WINLAYER_DialogResourceIndex g_strip{kStrip, "Strip", WINLAYER_DLG_FLIPPED, nullptr, 30,
                                     10,     nullptr};
// Not flipped: its client origin is its lower-left corner.
WINLAYER_DialogResourceIndex g_lowPanel{kLowPanel, nullptr, WINLAYER_DLG_CHILD, nullptr, 80,
                                        40,        &g_strip};
WINLAYER_DialogResourceIndex g_panel{
    kPanel, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 120, 60, &g_lowPanel};
WINLAYER_DialogResourceIndex g_tool{kTool, "Tool",  WINLAYER_DLG_FLIPPED, nullptr, 200,
                                    120,   &g_panel};
WINLAYER_DialogResourceIndex g_main{kMain, "Main", WINLAYER_DLG_FLIPPED, nullptr, 300,
                                    200,   &g_tool};

GtkWidget* View(HWND h) {
  return static_cast<GtkWidget*>(WINLAYER_GetNativeView(h));
}

GtkWindow* Top(HWND h) {
  GtkWidget* top = gtk_widget_get_toplevel(View(h));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

class Hierarchy : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    g_heard.clear();
    main_ = Make(kMain, nullptr);
    gtk_window_move(Top(main_), 100, 150);
    ShowWindow(main_, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(View(main_)); }));
    PumpFor(50);
  }
  void TearDown() override {
    for (HWND h : made_) DestroyWindow(h);
    PumpFor(20);
  }
  HWND Make(uint64_t id, HWND parent) {
    HWND h = WINLAYER_CreateDialog(&g_main, id, parent, Proc, 0);
    EXPECT_NE(h, nullptr) << id;
    made_.push_back(h);
    return h;
  }
  // Places a child view at (x, y) of its flipped parent and waits until it is there.
  void Place(HWND child, int x, int y) {
    ShowWindow(child, SW_SHOW);
    SetWindowPos(child, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(PumpUntil([&] {
      GtkAllocation a;
      gtk_widget_get_allocation(View(child), &a);
      return gtk_widget_get_mapped(View(child)) && a.x == x && a.y == y;
    }));
  }
  HWND main_ = nullptr;
  std::vector<HWND> made_;
};

bool operator==(const POINT& a, const POINT& b) {
  return a.x == b.x && a.y == b.y;
}

TEST_F(Hierarchy, PointsConvertBetweenClientCoordinatesAndTheYUpScreen) {
  HWND panel = Make(kPanel, main_);
  HWND low = Make(kLowPanel, main_);
  Place(panel, 30, 40);
  Place(low, 150, 10);
  RECT r;
  ASSERT_TRUE(GetWindowRect(main_, &r));
  ASSERT_EQ(r.left, 100);
  ASSERT_EQ(r.bottom, 1024 - 150);
  struct Case {
    HWND view;
    POINT client;
    POINT screen;
  };
  const Case cases[] = {
      {main_, {0, 0}, {100, 874}},
      {main_, {10, 20}, {110, 854}},
      {panel, {0, 0}, {130, 834}},
      {panel, {5, -5}, {135, 839}},
      // Not flipped: y counts up from the view's lower edge, 10 + 40 below the window's top.
      {low, {0, 0}, {250, 824}},
      {low, {0, 40}, {250, 864}},
  };
  for (const Case& c : cases) {
    POINT p = c.client;
    ClientToScreen(c.view, &p);
    EXPECT_TRUE(p == c.screen) << c.client.x << "," << c.client.y << " -> " << p.x << "," << p.y;
    ScreenToClient(c.view, &p);
    EXPECT_TRUE(p == c.client) << p.x << "," << p.y;
  }
  // A handle that is no view leaves the point alone.
  POINT p{7, 8};
  ClientToScreen(nullptr, &p);
  ScreenToClient(reinterpret_cast<HWND>(0x1234), &p);
  EXPECT_TRUE(p == (POINT{7, 8}));
}

TEST_F(Hierarchy, TheContentRectangleLeavesTheMenuBarOut) {
  HMENU bar = CreatePopupMenu();
  WINLAYER_InsertMenu(bar, 0, MF_BYPOSITION | MF_POPUP,
                      reinterpret_cast<UINT_PTR>(CreatePopupMenu()), "Edit");
  ASSERT_TRUE(SetMenu(main_, bar));
  DestroyMenu(bar);  // the window keeps it
  RECT window{}, content{};
  ASSERT_TRUE(PumpUntil([&] {
    GetWindowRect(main_, &window);
    return window.bottom - window.top > 200;
  }));
  PumpFor(50);
  GetWindowRect(main_, &window);
  GetWindowContentViewRect(main_, &content);
  const int barHeight = window.bottom - window.top - 200;
  EXPECT_EQ(content.left, window.left);
  EXPECT_EQ(content.right - content.left, 300);
  EXPECT_EQ(content.top, window.top);  // the lower edges meet
  EXPECT_EQ(content.bottom, window.bottom - barHeight);

  // Any other view: its own rectangle; no view: zero.
  HWND panel = Make(kPanel, main_);
  Place(panel, 20, 30);
  RECT panelRect{}, panelContent{};
  GetWindowRect(panel, &panelRect);
  GetWindowContentViewRect(panel, &panelContent);
  EXPECT_EQ(panelContent.left, panelRect.left);
  EXPECT_EQ(panelContent.top, panelRect.top);
  EXPECT_EQ(panelContent.right, panelRect.right);
  EXPECT_EQ(panelContent.bottom, panelRect.bottom);
  GetWindowContentViewRect(nullptr, &panelContent);
  EXPECT_EQ(panelContent.right, 0);
  EXPECT_EQ(panelContent.bottom, 0);
}

TEST_F(Hierarchy, ATopLevelWindowBecomesAChildAndAChildATopLevelWindow) {
  HWND host = Make(kPanel, main_);
  Place(host, 10, 10);
  HWND tool = Make(kTool, main_);  // a top-level window owned by the main window
  ShowWindow(tool, SW_SHOWNA);
  HWND palette = Make(kTool, tool);
  HWND inPalette = Make(kPanel, palette);
  // The windows the tool owns go with its frame: none of them can take it in.
  EXPECT_EQ(SetParent(tool, inPalette), nullptr);
  EXPECT_TRUE(IsWindow(palette));
  EXPECT_NE(Top(tool), Top(main_));

  g_heard.clear();
  EXPECT_EQ(SetParent(tool, host), host);
  EXPECT_EQ(GetParent(tool), host);
  EXPECT_TRUE(IsChild(main_, tool));
  EXPECT_EQ(Top(tool), Top(main_));
  EXPECT_FALSE(IsWindow(palette));
  EXPECT_FALSE(IsWindow(inPalette));
  EXPECT_TRUE(HeardBy(tool, {WM_DESTROY}).empty());
  char text[32];
  GetDlgItemText(tool, 0, text, sizeof text);
  EXPECT_STREQ(text, "Tool");
  ASSERT_TRUE(PumpUntil([&] {
    GtkAllocation a;
    gtk_widget_get_allocation(View(tool), &a);
    return gtk_widget_get_mapped(View(tool)) && a.x == 0 && a.y == 0 && a.width == 200 &&
           a.height == 120;
  }));

  // Out again: a window of its own with its first style, owned as the tool was before.
  EXPECT_EQ(SetParent(tool, nullptr), nullptr);
  ASSERT_NE(Top(tool), Top(main_));
  EXPECT_EQ(gtk_window_get_transient_for(Top(tool)), Top(main_));
  EXPECT_EQ(GetParent(tool), main_);
  EXPECT_STREQ(gtk_window_get_title(Top(tool)), "Tool");
  EXPECT_FALSE(gtk_window_get_resizable(Top(tool)));
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Top(tool))); }));
  GtkWindow* frame = Top(tool);
  EXPECT_EQ(SetParent(tool, nullptr), nullptr);  // a top-level window stays as it is
  EXPECT_EQ(Top(tool), frame);

  // A child that never was a top-level window: the full frame style and no owner.
  EXPECT_EQ(SetParent(host, nullptr), nullptr);
  ASSERT_NE(Top(host), Top(main_));
  EXPECT_TRUE(gtk_window_get_resizable(Top(host)));
  EXPECT_EQ(gtk_window_get_transient_for(Top(host)), nullptr);
  EXPECT_EQ(GetParent(host), nullptr);
  EXPECT_EQ(GetWindow(main_, 5), nullptr);
}

TEST_F(Hierarchy, ViewsMoveBetweenParentsButNeverIntoThemselves) {
  HWND low = Make(kLowPanel, main_);
  HWND strip = Make(kStrip, nullptr);
  // An unflipped parent's origin is its lower-left corner.
  EXPECT_EQ(SetParent(strip, low), low);
  int x = -1, y = -1;
  gtk_container_child_get(GTK_CONTAINER(View(low)), View(strip), "x", &x, "y", &y, nullptr);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 40 - 10);

  HWND panel = Make(kPanel, main_);
  EXPECT_EQ(SetParent(strip, panel), low);  // a child answers its old parent
  EXPECT_EQ(GetWindow(panel, 5), strip);
  EXPECT_EQ(GetWindow(low, 5), nullptr);
  EXPECT_EQ(SetParent(panel, strip), nullptr);  // strip lies inside panel
  EXPECT_EQ(SetParent(main_, panel), nullptr);  // and panel inside the main window
  EXPECT_EQ(SetParent(panel, panel), nullptr);
  EXPECT_EQ(SetParent(main_, nullptr), nullptr);
  EXPECT_EQ(GetParent(strip), panel);
  EXPECT_EQ(GetParent(panel), main_);
  EXPECT_NE(Top(main_), nullptr);
}

TEST_F(Hierarchy, ViewsTheLayerDidNotMakeTakeViewsWhenTheyCanHoldThem) {
  // A foreign box inside the main window, an empty foreign frame, a group box control and a
  // foreign window; a full frame and a button can hold nothing more.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_fixed_put(GTK_FIXED(View(main_)), box, 150, 10);
  GtkWidget* emptyFrame = gtk_frame_new("Empty");
  gtk_fixed_put(GTK_FIXED(View(main_)), emptyFrame, 150, 100);
  GtkWidget* fullFrame = gtk_frame_new("Full");
  gtk_container_add(GTK_CONTAINER(fullFrame), gtk_label_new("in"));
  gtk_fixed_put(GTK_FIXED(View(main_)), fullFrame, 10, 150);
  GtkWidget* foreignWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* foreignContent = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_container_add(GTK_CONTAINER(foreignWindow), foreignContent);
  gtk_widget_show_all(View(main_));
  WINLAYER_MakeSetCurParms(1, 1, 0, 0, main_, false, false);
  HWND button = WINLAYER_MakeButton(false, "Push", 31, 10, 10, 60, 20, 0);
  ASSERT_NE(button, nullptr);
  const HWND boxView = WINLAYER_HandleForNativeView(box);
  const HWND emptyView = WINLAYER_HandleForNativeView(emptyFrame);

  HWND panel = Make(kPanel, main_);
  EXPECT_EQ(SetParent(panel, boxView), main_);
  EXPECT_EQ(gtk_widget_get_parent(View(panel)), box);
  EXPECT_EQ(GetParent(panel), boxView);
  EXPECT_EQ(GetWindow(boxView, 5), panel);
  EXPECT_EQ(SetParent(panel, emptyView), boxView);
  EXPECT_EQ(gtk_widget_get_parent(View(panel)), emptyFrame);
  EXPECT_EQ(SetParent(panel, WINLAYER_HandleForNativeView(fullFrame)), nullptr);
  EXPECT_EQ(SetParent(panel, button), nullptr);
  EXPECT_EQ(GetParent(panel), emptyView);
  // A foreign window stands for its content; the view stays a view of the layer there.
  EXPECT_EQ(SetParent(panel, WINLAYER_HandleForNativeView(foreignWindow)),
            WINLAYER_HandleForNativeView(emptyFrame));
  EXPECT_EQ(gtk_widget_get_parent(View(panel)), foreignContent);
  EXPECT_EQ(SendMessage(panel, WM_USER, 0, 0), 0);
  // A top-level window moved in loses its frame.
  HWND tool = Make(kTool, nullptr);
  EXPECT_EQ(SetParent(tool, boxView), boxView);
  EXPECT_EQ(gtk_widget_get_parent(View(tool)), box);
  EXPECT_TRUE(IsChild(main_, tool));
  // Never into a foreign view that lies inside the view itself.
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_fixed_put(GTK_FIXED(View(tool)), inner, 0, 0);
  EXPECT_EQ(SetParent(tool, WINLAYER_HandleForNativeView(inner)), nullptr);

  // The foreign window going takes the view with it, as a window of the layer.
  g_heard.clear();
  gtk_widget_destroy(foreignWindow);
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(HeardBy(panel, {WM_DESTROY}).size(), 1u);
  EXPECT_TRUE(IsWindow(tool));
}

// Clicks a client point of a flipped view with the button. The pointer must move there: xdotool
// waits for the movement.
void ClickAt(HWND view, int x, int y, int button) {
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(View(view)), &ox, &oy);
  ASSERT_TRUE(Xdotool({"mousemove", "--sync", std::to_string(ox + x), std::to_string(oy + y),
                       "click", std::to_string(button)}));
}

void Activate(HWND h) {
  SetFocus(h);
  ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(Top(h)); }));
  PumpFor(400);  // a later click no longer counts as the one that activated the window
}

TEST_F(Hierarchy, TheClickThatActivatesAWindowAsksTheViewAndItsParent) {
  PointerTurn turn;
  HWND other = Make(kTool, nullptr);
  gtk_window_move(Top(other), 600, 150);
  // Its first showing makes it active on its map event: handled before main_ is activated.
  ASSERT_TRUE(
      ShowAndWaitForMapEvent(GTK_WIDGET(Top(other)), [&] { ShowWindow(other, SW_SHOWNA); }));
  HWND panel = Make(kPanel, other);
  Place(panel, 20, 20);
  Activate(main_);

  g_heard.clear();
  ClickAt(panel, 10, 10, 1);
  ASSERT_TRUE(PumpUntil([&] { return !HeardBy(panel, {WM_LBUTTONDOWN}).empty(); }));
  EXPECT_EQ(HeardBy(panel, {WM_MOUSEACTIVATE, WM_LBUTTONDOWN}),
            (std::vector<UINT>{WM_MOUSEACTIVATE, WM_LBUTTONDOWN}));
  std::vector<HWND> asked;
  for (const Heard& m : g_heard)
    if (m.msg == WM_MOUSEACTIVATE) asked.push_back(m.h);
  EXPECT_EQ(asked, (std::vector<HWND>{panel, other}));

  // A disabled view refuses it: the click only activates the window.
  EnableWindow(panel, 0);
  g_heard.clear();
  ClickAt(panel, 20, 20, 3);
  PumpFor(200);
  EXPECT_TRUE(HeardBy(panel, {WM_MOUSEACTIVATE, WM_RBUTTONDOWN, WM_RBUTTONUP}).empty());
  EnableWindow(panel, 1);

  // Becoming active tells the content view; a click into the active window asks nothing.
  g_heard.clear();
  Activate(other);
  const std::vector<UINT> activation = HeardBy(other, {WM_ACTIVATE, WM_MOUSEACTIVATE});
  ASSERT_GE(activation.size(), 2u);
  EXPECT_EQ(activation[activation.size() - 2], static_cast<UINT>(WM_ACTIVATE));
  EXPECT_EQ(activation.back(), static_cast<UINT>(WM_MOUSEACTIVATE));
  g_heard.clear();
  ClickAt(panel, 30, 30, 1);
  ASSERT_TRUE(PumpUntil([&] { return !HeardBy(panel, {WM_LBUTTONDOWN}).empty(); }));
  EXPECT_TRUE(HeardBy(panel, {WM_MOUSEACTIVATE}).empty());
}

}  // namespace hierarchy_gtk
}  // namespace
