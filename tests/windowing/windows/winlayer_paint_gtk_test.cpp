// Painting and pointer input of window views on GTK (under Xvfb, clicks by xdotool).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestFolder.h"
#include "tests/windowing/drawing/winlayer_cursor_test_data.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_seen_messages.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/input/winlayer_clipboard.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_cursor.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_paint.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace paint_gtk {

// Shows real dialogs on a GTK display and checks them by the pixels of a saved picture, by the
// messages Proc recorded and by the state the calls report. Proc paints and answers according to
// the globals, which SetUp resets; a test that wants another first paint must change them before
// Shown. Clicks come from xdotool and arrive through the toolkit's event queue, so the tests pump
// until the expected message is recorded. The clipboard test at the end uses neither the fixture
// nor a window.
SeenMessages g_seen;
HBRUSH g_eraseBrush = nullptr;
HBRUSH g_paintBrush = nullptr;
int g_narrowRight = 0;
LRESULT g_hit = HTCLIENT;
RECT g_paintRect{};
int g_paints = 0;
HWND g_captureOnDown = nullptr;

// Narrows the client area before anything is recorded, so WM_NCCALCSIZE does not show up in
// g_seen.
INT_PTR Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCALCSIZE) {
    reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0].right -= g_narrowRight;
    return 0;
  }
  g_seen.push_back({h, msg, wp, lp});
  switch (msg) {
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(g_eraseBrush);
    case WM_NCHITTEST:
      return g_hit;
    case WM_LBUTTONDOWN:
      // Taking the capture inside the press means it is already held when the matching release
      // arrives.
      if (g_captureOnDown) SetCapture(g_captureOnDown);
      return 0;
    case WM_SETCURSOR:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      // Returns before counting, so g_paints and g_paintRect describe only paints that had a
      // device context.
      if (!dc) return 0;
      ++g_paints;
      g_paintRect = ps.rcPaint;
      // The large rectangle runs far past the window, so the clip alone decides where the colour
      // ends. The small square leaves the erase colour visible around it.
      const RECT all{0, 0, 1000, 1000}, square{20, 20, 60, 60};
      WINLAYER_FillRect(dc, g_narrowRight ? &all : &square, g_paintBrush);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return msg == WM_INITDIALOG ? 1 : 0;
  }
}

// Defined before g_main, whose last field points here. Passing &g_main to WINLAYER_CreateDialog
// therefore reaches both 701 and 702.
WINLAYER_DialogResourceIndex g_child{
    702, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 60, 40, nullptr};
WINLAYER_DialogResourceIndex g_main{
    701, "Paint", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_OPAQUE, nullptr, 200, 120, &g_child};

// Owns the loaded picture, which is null when the file cannot be read. At does not check for that,
// so tests assert on pixbuf first.
struct Png {
  explicit Png(const std::string& path) : pixbuf(gdk_pixbuf_new_from_file(path.c_str(), nullptr)) {}
  ~Png() {
    if (pixbuf) g_object_unref(pixbuf);
  }
  uint32_t At(int x, int y) const {
    // Steps by the row stride because rows may be padded beyond width times channels. The result
    // is 0xRRGGBB, and an alpha channel is ignored.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  GdkPixbuf* pixbuf;
};

class Painting : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_seen.clear();
    g_eraseBrush = CreateSolidBrush(0xFF0000);
    g_paintBrush = CreateSolidBrush(0x0000FF);
    g_narrowRight = 0;
    g_hit = HTCLIENT;
    g_paints = 0;
    g_captureOnDown = nullptr;
  }
  void TearDown() override {
    ReleaseCapture();
    WindowTest::TearDown();
    // The brushes go last because Proc hands them out and fills with them whenever a window
    // paints.
    DeleteObject(g_eraseBrush);
    DeleteObject(g_paintBrush);
  }
  // Returns after the first paint and some further pumping, so a test can take a picture or click
  // straight away. It relies on SetUp having set g_paints to 0.
  HWND Shown() {
    HWND h = Keep(WINLAYER_CreateDialog(&g_main, 701, nullptr, Proc, 0));
    MoveTo(h, 1280 - 200 - 10, 1024 - 120 - 10);  // the lower right corner
    ShowAndWait(h, [] { return g_paints > 0; });
    PumpFor(50);
    return h;
  }
  std::string Shot(HWND h) {
    // The name is fixed, so a second shot in one test replaces the first.
    const std::string path = (folder_ / "shot.png").string();
    EXPECT_TRUE(WINLAYER_SaveWindowPng(h, path.c_str()));
    return path;
  }
  // Clicks (or presses) at a client point of the view with xdotool.
  static void Click(HWND view, int x, int y, const char* action = "click") {
    // xdotool works in screen coordinates, so the view's origin is added to the client point. The
    // final argument "1" is the left button. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    GdkWindow* gw = gtk_widget_get_window(ViewOf(view));
    int ox = 0, oy = 0;
    gdk_window_get_origin(gw, &ox, &oy);
    ASSERT_TRUE(Xdotool(
        {"mousemove", "--sync", std::to_string(ox + x), std::to_string(oy + y), action, "1"}));
  }
  testsupport::TempFolder folder_;
};

TEST_F(Painting, EraseBrushThenPaintInWin32Order) {
  PAINTSTRUCT ps;
  // Starts with a non-null handle so that the check below can tell whether the failed calls
  // cleared it.
  ps.hdc = reinterpret_cast<HDC>(1);
  EXPECT_EQ(BeginPaint(nullptr, &ps), nullptr);
  HWND h = Shown();
  EXPECT_EQ(BeginPaint(h, &ps), nullptr);  // outside a paint
  EXPECT_EQ(ps.hdc, nullptr);
  EXPECT_EQ(ps.rcPaint.right, 0);

  // Non-client size, non-client paint, the erase question, the erase colour, then WM_PAINT.
  std::vector<UINT> order;
  // Keeps just the four message kinds whose relative order matters; other traffic in between would
  // make the indexes unpredictable.
  for (const auto& s : g_seen)
    if (s.msg == WM_NCPAINT || s.msg == WM_ERASEBKGND || s.msg == WM_CTLCOLORDLG ||
        s.msg == WM_PAINT)
      order.push_back(s.msg);
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(order[0], static_cast<UINT>(WM_NCPAINT));
  EXPECT_EQ(order[1], static_cast<UINT>(WM_ERASEBKGND));
  EXPECT_EQ(order[2], static_cast<UINT>(WM_CTLCOLORDLG));
  EXPECT_EQ(order[3], static_cast<UINT>(WM_PAINT));
  // The first paint has to cover the whole 200 by 120 client area.
  EXPECT_EQ(g_paintRect.right, 200);
  EXPECT_EQ(g_paintRect.bottom, 120);

  Png png(Shot(h));
  ASSERT_NE(png.pixbuf, nullptr);
  EXPECT_EQ(png.At(5, 5), 0xFF0000u);    // erase brush
  EXPECT_EQ(png.At(30, 30), 0x0000FFu);  // painted square
  // Far outside the 20 to 60 square, so the erase brush must have reached the lower right corner
  // as well.
  EXPECT_EQ(png.At(190, 110), 0xFF0000u);

  // An invalidated area is painted again (a loaded machine may repaint the whole window
  // meanwhile: any paint that covers the area will do).
  g_paints = 0;
  const RECT r{100, 70, 120, 50};  // top below bottom: the same area
  InvalidateRect(h, &r, FALSE);
  ASSERT_TRUE(PumpUntil([] {
    return g_paints > 0 && g_paintRect.left <= 100 && g_paintRect.right >= 120 &&
           g_paintRect.top <= 50 && g_paintRect.bottom >= 70;
  }));
}

TEST_F(Painting, DrawingOutsideAPaintAndScrolling) {
  HWND h = Shown();
  HDC dc = GetDC(h);
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(WINLAYER_GetCtxGC(dc), nullptr);
  const RECT r{0, 0, 10, 10};
  WINLAYER_FillRect(dc, &r, g_paintBrush);
  ReleaseDC(h, dc);
  // The context is used after its release on purpose: it must no longer be recognised, which the
  // all-ones colour reports.
  EXPECT_EQ(GetTextColor(dc), 0xFFFFFFFFu);  // released

  HWND child = WINLAYER_CreateDialog(&g_main, 702, h, Proc, 0);
  ShowWindow(child, SW_SHOW);
  PumpFor(50);
  GtkWidget* view = ViewOf(child);
  // A scroll by nothing moves nothing and returns FALSE.
  EXPECT_FALSE(ScrollWindow(h, 0, 0, nullptr, nullptr));
  EXPECT_TRUE(ScrollWindow(h, 15, 25, nullptr, nullptr));
  int x = -1, y = -1;
  gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(view)), view, "x", &x, "y", &y,
                          nullptr);
  // Scrolling the parent moves its child view by the same amounts, from 0, 0 to 15, 25.
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 25);
}

TEST_F(Painting, PaintIsClippedToTheNarrowedClientArea) {
  // Must be set before the window is created so that the first paint is already clipped. The
  // client area ends at 200 - 30 = 170, so x = 165 is painted and x = 175 is not.
  g_narrowRight = 30;
  HWND h = Shown();
  Png png(Shot(h));
  ASSERT_NE(png.pixbuf, nullptr);
  EXPECT_EQ(png.At(5, 5), 0x0000FFu);
  EXPECT_EQ(png.At(165, 100), 0x0000FFu);
  EXPECT_NE(png.At(175, 100), 0x0000FFu);  // the paint filled everything it could
  EXPECT_NE(png.At(195, 5), 0x0000FFu);
}

TEST_F(Painting, ClicksHitTestAndCapture) {
  PointerTurn turn;
  HWND h = Shown();
  HWND child = WINLAYER_CreateDialog(&g_main, 702, h, Proc, 0);
  ShowWindow(child, SW_SHOW);
  PumpFor(100);

  g_seen.clear();
  // Lies outside the 60 by 40 child in the upper left corner, so the parent has to receive the
  // click.
  Click(h, 150, 90);
  // Waiting for the release is enough, because the press comes before it.
  ASSERT_TRUE(PumpUntil([] { return !g_seen.Only(WM_LBUTTONUP).empty(); }, 10000));
  auto down = g_seen.Only(WM_LBUTTONDOWN);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].hwnd, h);
  EXPECT_EQ(down[0].wParam, 0u);
  EXPECT_EQ(down[0].lParam, (90 << 16) | 150);
  auto cursor = g_seen.Only(WM_SETCURSOR);
  ASSERT_FALSE(cursor.empty());
  // The last cursor request comes from the release, with that message in the high word and the hit
  // code in the low word.
  EXPECT_EQ(cursor.back().lParam, static_cast<LPARAM>((WM_LBUTTONUP << 16) | HTCLIENT));

  // A hit test of 2 makes the press non-client.
  g_seen.clear();
  g_hit = HTCAPTION;
  Click(h, 160, 20);
  ASSERT_TRUE(PumpUntil([] { return !g_seen.Only(WM_NCLBUTTONDOWN).empty(); }, 10000));
  EXPECT_EQ(g_seen.Only(WM_NCLBUTTONDOWN)[0].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_TRUE(g_seen.Only(WM_LBUTTONDOWN).empty());

  // The child takes the capture on its press: its release and moves come to it even outside.
  g_seen.clear();
  g_hit = HTCLIENT;
  g_captureOnDown = child;
  Click(child, 10, 10, "mousedown");
  ASSERT_TRUE(PumpUntil([] { return !g_seen.Only(WM_LBUTTONDOWN).empty(); }, 10000));
  EXPECT_EQ(GetCapture(), child);
  // Drops the press and its hit test, so the empty checks below speak only for what the release
  // caused.
  g_seen.clear();
  // The pointer is over the parent here, beyond the child's 60 by 40, so only the capture can
  // bring the release to the child.
  Click(h, 150, 100, "mouseup");
  ASSERT_TRUE(PumpUntil([] { return !g_seen.Only(WM_LBUTTONUP).empty(); }, 10000));
  EXPECT_EQ(g_seen.Only(WM_LBUTTONUP)[0].hwnd, child);
  EXPECT_TRUE(g_seen.Only(WM_NCHITTEST).empty());
  EXPECT_TRUE(g_seen.Only(WM_SETCURSOR).empty());
  ReleaseCapture();
  ASSERT_FALSE(g_seen.Only(WM_CAPTURECHANGED).empty());
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED).back().hwnd, child);

  // The view under a screen point (y up).
  RECT top, inner;
  ASSERT_TRUE(GetWindowRect(h, &top));
  ASSERT_TRUE(GetWindowRect(child, &inner));
  // With y up, bottom is the upper edge on the screen. The first point is thus just inside the
  // child's upper left corner, and the next lies in the parent's lower right corner, away from the
  // child.
  EXPECT_EQ(WindowFromPoint(POINT{inner.left + 5, inner.bottom - 5}), child);
  EXPECT_EQ(WindowFromPoint(POINT{top.right - 5, top.top + 5}), h);
  EXPECT_EQ(WindowFromPoint(POINT{top.right + 50, top.top + 5}), nullptr);
  g_hit = -1;  // a window that lets the point through
  EXPECT_EQ(WindowFromPoint(POINT{top.right - 5, top.top + 5}), nullptr);
}

TEST_F(Painting, CursorsByIdPictureAndFile) {
  PointerTurn turn;
  Shown();
  HCURSOR arrow = WINLAYER_LoadCursor(IDC_ARROW);
  ASSERT_NE(arrow, nullptr);
  // Loading an id again returns the same handle, so handles can be compared to tell cursors apart.
  EXPECT_EQ(WINLAYER_LoadCursor(IDC_ARROW), arrow);
  HCURSOR nwse = WINLAYER_LoadCursor(IDC_SIZENWSE);
  HCURSOR nesw = WINLAYER_LoadCursor(IDC_SIZENESW);
  ASSERT_NE(nesw, nullptr);
  EXPECT_EQ(WINLAYER_LoadCursor(IDC_SIZENESW), nesw);
  EXPECT_NE(nesw, nwse);
  EXPECT_EQ(WINLAYER_LoadCursor(12345), nullptr);

  WINLAYER_SetCursor(nwse);
  EXPECT_EQ(WINLAYER_GetCursor(), nwse);
  EXPECT_EQ(WINLAYER_GetLastSetCursor(), nwse);
  WINLAYER_SetCursor(nullptr);
  // Setting null brings the arrow back, yet the last set cursor is still reported as null, so the
  // two queries differ here.
  EXPECT_EQ(WINLAYER_GetCursor(), arrow);
  EXPECT_EQ(WINLAYER_GetLastSetCursor(), nullptr);

  // A cursor file is decoded in memory: nothing appears in the temporary folder.
  const std::string tmp = folder_.MakeFolder("tmp");
  // Points temporary files at an empty folder; a file written there while loading would be found
  // by the directory listing below.
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::vector<uint8_t> bytes = TwoByTwoCursorFile();
  const std::string path = folder_.Write(
      "hand.CUR", std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  WINLAYER_Register_Cursor_Resource(4242, path.c_str(), 0, 0);
  HCURSOR fromFile = WINLAYER_LoadCursor(4242);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(WINLAYER_LoadCursor(4242), fromFile);
  // The registration passed 0, 0, so the 1 here shows that loading stored the file's own hotspot
  // in the entry at the head of the list.
  EXPECT_EQ(WINLAYER_curmodule_cursorresource_head->hotspotX, 1);
  EXPECT_EQ(WINLAYER_curmodule_cursorresource_head->hotspotY, 0);
  HCURSOR loose = WINLAYER_LoadCursorFromFile(path.c_str());
  EXPECT_NE(loose, nullptr);
  // Loading by path makes a separate cursor and does not return the one registered under the id.
  EXPECT_NE(loose, fromFile);
  EXPECT_EQ(WINLAYER_LoadCursorFromFile((folder_ / "missing.cur").c_str()), nullptr);
  GDir* d = g_dir_open(tmp.c_str(), 0, nullptr);
  EXPECT_EQ(g_dir_read_name(d), nullptr);
  g_dir_close(d);
  unsetenv("TMPDIR");

  // Two hides and one show leave it hidden; the position is tracked while hidden.
  EXPECT_EQ(WINLAYER_ShowCursor(false), -1);
  // The calls keep a count that starts at 0, and the cursor is visible from 0 upwards: -1, -2,
  // then -1 is still hidden, and 0 shows it again.
  EXPECT_EQ(WINLAYER_ShowCursor(false), -2);
  EXPECT_FALSE(WINLAYER_IsCursorVisible());
  EXPECT_TRUE(WINLAYER_SetCursorPos(300, 400));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 400);
  EXPECT_EQ(WINLAYER_ShowCursor(true), -1);
  EXPECT_FALSE(WINLAYER_IsCursorVisible());
  EXPECT_EQ(WINLAYER_ShowCursor(true), 0);
  EXPECT_TRUE(WINLAYER_IsCursorVisible());
  // Lets the toolkit process the pointer's return before the position is read again.
  PumpFor(50);
  GetCursorPos(&p);  // shown again where it was tracked to
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 400);
  EXPECT_EQ(GetAsyncKeyState('A'), 0);
  EXPECT_EQ(GetAsyncKeyState(1), 0);
}

// Copies by size, not up to a terminator, so zero bytes survive. The test does not free the block,
// since it goes to SetClipboardData.
void* Block(const std::string& bytes) {
  void* h = GlobalAlloc(0, static_cast<INT_PTR>(bytes.size()));
  memcpy(h, bytes.data(), bytes.size());
  return h;
}

TEST(GtkClipboard, TextFilesAndOwnFormatsRoundTrip) {
  // Needed here because this test does not run under the window fixture.
  WINLAYER_AppInit(nullptr, nullptr);
  const UINT preset = RegisterClipboardFormat("application/x-stompforge-test");
  OpenClipboard(nullptr);
  EmptyClipboard();
  // The terminator is added by hand: Block copies exactly the string's size, and the text is later
  // read back as a C string.
  SetClipboardData(CF_TEXT, Block(std::string("Gain \xc3\xa9 12 dB") + '\0'));
  // The explicit length matters, as the first byte is zero and would otherwise end the string at
  // once.
  SetClipboardData(preset, Block(std::string("\x00\x01\x02", 3)));
  SetClipboardData(CF_HDROP, WINLAYER_MakeDropFiles({"/tmp/a b.wav"}, POINT{0, 0}, false));
  CloseClipboard();

  OpenClipboard(nullptr);
  std::vector<UINT> formats;
  // Zero starts the enumeration, each format returned is the key to the next, and zero again ends
  // it.
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) formats.push_back(f);
  ASSERT_FALSE(formats.empty());
  // Files are listed first even though they were set last.
  EXPECT_EQ(formats[0], static_cast<UINT>(CF_HDROP));
  EXPECT_NE(std::find(formats.begin(), formats.end(), static_cast<UINT>(CF_TEXT)), formats.end());
  EXPECT_NE(std::find(formats.begin(), formats.end(), preset), formats.end());
  const auto* text = static_cast<const char*>(GetClipboardData(CF_TEXT));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Gain \xc3\xa9 12 dB");
  void* data = GetClipboardData(preset);
  ASSERT_NE(data, nullptr);
  // Compares size as well as content, so padding added on the way would fail the test.
  EXPECT_EQ(std::string(static_cast<const char*>(data), GlobalSize(data)),
            std::string("\x00\x01\x02", 3));
  auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  ASSERT_NE(drop, nullptr);
  char path[64];
  DragQueryFile(drop, 0, path, sizeof path);
  EXPECT_STREQ(path, "/tmp/a b.wav");
  CloseClipboard();
}

}  // namespace paint_gtk
}  // namespace
