// The application loop end to end (under Xvfb): a window like the program's main window, a
// worker posting messages, a screenshot timer, and the quit sequence.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/windowing/shell/winlayer_test_app_main.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace app_gtk {

// The same size serves the editor widget, the window's client area and the expected size of the
// saved picture, so all three change together.
constexpr int kEditorWidth = 933;
constexpr int kEditorHeight = 672;
constexpr UINT kWorkerMessage = WM_USER + 1;

WINLAYER_DialogResourceIndex g_mainResource{40001, "Stompforge", 28, nullptr, 933, 600, nullptr};

// One test's settings and what its callbacks saw; SetUp replaces it whole. terminatingAfterRefusal
// starts true so that the refusal test fails if SecondQuit never runs.
struct AppRecord {
  std::vector<int> appMessages;
  std::vector<WPARAM> workerMessages;
  int queryQuits = 0;
  int destroys = 0;
  int refuseQuits = 0;  // how many query-quits to answer with 1
  bool terminatingAfterRefusal = true;
  bool screenshotSaved = false;
  RECT windowRect{};
  std::string screenshotPath;
  bool raiseSigterm = false;
};
AppRecord g_app;
// Set in WM_INITDIALOG and cleared in WM_DESTROY, so non-null means that the window still has to
// be closed.
HWND g_hwnd = nullptr;
std::thread g_worker;

// Paints just the left half red, which lets the picture test tell the two halves apart. Returning
// TRUE stops GTK from running further draw handlers.
gboolean DrawEditor(GtkWidget* w, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, 0.9, 0.1, 0.1);
  cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w) / 2.0,
                  gtk_widget_get_allocated_height(w));
  cairo_fill(cr);
  return TRUE;
}

void SecondQuit(HWND, UINT, UINT_PTR id, DWORD) {
  // Read the mark before posting the second quit, because what matters is its state after the
  // refusal. Killing the timer makes this callback run once.
  g_app.terminatingAfterRefusal = g_winlayer_terminating != 0;
  KillTimer(nullptr, id);
  WINLAYER_PostQuitMessage(nullptr);
}

LRESULT MainProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      g_hwnd = h;
      GtkWidget* editor = gtk_drawing_area_new();  // stands in for the editor's view
      gtk_widget_set_size_request(editor, kEditorWidth, kEditorHeight);
      g_signal_connect(editor, "draw", G_CALLBACK(DrawEditor), nullptr);
      gtk_fixed_put(GTK_FIXED(WINLAYER_GetNativeView(h)), editor, 0, 0);
      gtk_widget_show(editor);
      const int sw = GetSystemMetrics(0), sh = GetSystemMetrics(1);
      RECT c, r;
      GetClientRect(h, &c);
      GetWindowRect(h, &r);
      // The frame is the window's size minus the client's; adding it leaves a client area of 933
      // by 672. On a 1280 by 1024 screen the origin is 640 - 466 = 174 and 512 - 336 = 176.
      SetWindowPos(h, nullptr, sw / 2 - kEditorWidth / 2, sh / 2 - kEditorHeight / 2,
                   kEditorWidth + (r.right - r.left - c.right),
                   kEditorHeight + (r.bottom - r.top - c.bottom), 0);
      ShowWindow(h, SW_SHOW);
      SetTimer(h, 1001, 500, nullptr);
      // The worker gets the handle by value and touches no test record; its numbers travel as wp
      // and are stored by MainProc.
      g_worker = std::thread([h] {
        for (WPARAM i = 0; i < 100; ++i) PostMessage(h, kWorkerMessage, i, 0);
      });
      return 1;
    }
    case kWorkerMessage:
      g_app.workerMessages.push_back(wp);
      return 0;
    case WM_TIMER:
      if (wp == 1001) {
        // Stop the timer first so that it fires once, and take the rectangle and picture while the
        // window still exists. DestroyWindow then leads through WM_DESTROY to the quit request.
        KillTimer(h, 1001);
        GetWindowRect(h, &g_app.windowRect);
        g_app.screenshotSaved = WINLAYER_SaveWindowPng(g_hwnd, g_app.screenshotPath.c_str());
        DestroyWindow(h);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      g_hwnd = nullptr;
      WINLAYER_PostQuitMessage(h);
      return 0;
    default:
      return 0;
  }
}

// The flags set by the test choose, at APPMSG_LOADED, between a signal, a quit without a window
// that is refused, and a plain window run.
INT_PTR RecordingAppMain(int msg, INT_PTR, INT_PTR) {
  g_app.appMessages.push_back(msg);
  switch (msg) {
    case APPMSG_LOADED:
      if (g_app.raiseSigterm) {
        WINLAYER_CreateDialog(&g_mainResource, 40001, nullptr, MainProc, 0);
        std::raise(SIGTERM);
      } else if (g_app.refuseQuits) {
        WINLAYER_PostQuitMessage(nullptr);
        SetTimer(nullptr, 0, 100, SecondQuit);
      } else {
        WINLAYER_CreateDialog(&g_mainResource, 40001, nullptr, MainProc, 0);
      }
      return 0;
    case APPMSG_QUERY_QUIT:
      ++g_app.queryQuits;
      // Answering 1 refuses the quit. With refuseQuits = 1 the first query gets 1 and the second
      // gets 0, hence two queries in that test.
      if (g_app.refuseQuits > 0) {
        --g_app.refuseQuits;
        return 1;
      }
      return 0;
    case APPMSG_DESTROY:
      ++g_app.destroys;
      // After the timer run the handle is already null here; after SIGTERM the window is still
      // open and is closed here.
      if (g_hwnd) DestroyWindow(g_hwnd);
      return 0;
    default:
      return 0;
  }
}

class AppLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    g_app = AppRecord{};
    SetTestAppMain(RecordingAppMain);
    g_winlayer_terminating = 0;
    char dir[] = "/tmp/winlayer-app-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    g_app.screenshotPath = dir_ + "/main.png";
  }
  void TearDown() override {
    // Join before the next test, since assigning a new thread over a joinable one terminates the
    // process.
    if (g_worker.joinable()) g_worker.join();
    unlink(g_app.screenshotPath.c_str());
    rmdir(dir_.c_str());
    SetTestAppMain(nullptr);
  }
  std::string dir_;
};

TEST_F(AppLoop, AMainWindowLikeTheProgramsRunsItsTimerSavesItsPictureAndQuitsOnce) {
  char arg0[] = "winlayer-test";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(WINLAYER_AppRun(1, argv), 0);
  EXPECT_EQ(g_app.appMessages.front(), APPMSG_LOAD);
  EXPECT_EQ(g_app.appMessages[1], APPMSG_LOADED);
  EXPECT_EQ(g_app.queryQuits, 1);
  EXPECT_EQ(g_app.destroys, 1);
  ASSERT_EQ(g_app.workerMessages.size(), 100u);
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(g_app.workerMessages[i], i);
  // Centred on the 1280x1024 screen; y grows upward.
  EXPECT_EQ(g_app.windowRect.left, 640 - 466);
  EXPECT_EQ(g_app.windowRect.top, 512 - 336);
  ASSERT_TRUE(g_app.screenshotSaved);
  GdkPixbuf* png = gdk_pixbuf_new_from_file(g_app.screenshotPath.c_str(), nullptr);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(png), kEditorWidth);
  EXPECT_EQ(gdk_pixbuf_get_height(png), kEditorHeight);
  const guchar* px = gdk_pixbuf_get_pixels(png);
  const int stride = gdk_pixbuf_get_rowstride(png), n = gdk_pixbuf_get_n_channels(png);
  // Row 300 at x 100 lies in the red half, and x 800 lies beyond the middle at 466.5. Red 0.9
  // gives about 230 and green 0.1 about 26, hence the limits 200 and 60.
  const guchar* left = px + 300 * stride + 100 * n;
  const guchar* right = px + 300 * stride + 800 * n;
  EXPECT_GT(left[0], 200);
  EXPECT_LT(left[1], 60);
  EXPECT_NE(right[1], left[1]);
  g_object_unref(png);
}

TEST_F(AppLoop, AQuitRefusedByTheProgramKeepsItRunningAndClearsTheTerminatingMark) {
  g_app.refuseQuits = 1;
  char arg0[] = "winlayer-test";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(WINLAYER_AppRun(1, argv), 0);
  EXPECT_EQ(g_app.queryQuits, 2);
  EXPECT_EQ(g_app.destroys, 1);
  EXPECT_FALSE(g_app.terminatingAfterRefusal);
}

TEST_F(AppLoop, SigtermTakesTheSameRoadAsAQuitRequest) {
  g_app.raiseSigterm = true;
  char arg0[] = "winlayer-test";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(WINLAYER_AppRun(1, argv), 0);
  EXPECT_EQ(g_app.queryQuits, 1);
  EXPECT_EQ(g_app.destroys, 1);
  EXPECT_EQ(g_hwnd, nullptr);  // the application's destroy closed the window
}

}  // namespace app_gtk
}  // namespace
