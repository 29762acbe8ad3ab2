#pragma once
// A base for display tests that make windows: their widgets, showing one and waiting for it,
// and destroying what a test made when it ends.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_wnd.h"

inline GtkWidget* ViewOf(HWND h) {
  return static_cast<GtkWidget*>(WINLAYER_GetNativeView(h));
}

inline GtkWidget* TopOf(HWND h) {
  return gtk_widget_get_toplevel(ViewOf(h));
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { WINLAYER_AppInit(nullptr, nullptr); }
  void TearDown() override {
    for (HWND h : made_) DestroyWindow(h);
    PumpFor(20);
  }

  // Destroys the window when the test ends; returns it.
  HWND Keep(HWND h) {
    made_.push_back(h);
    return h;
  }
  // Places the window's top level on the screen: display tests run side by side on one
  // display, each in its own corner.
  static void MoveTo(HWND h, int x, int y) { gtk_window_move(GTK_WINDOW(TopOf(h)), x, y); }
  // Shows the window and waits until its view is on screen and `ready` holds.
  static void ShowAndWait(HWND h, const std::function<bool()>& ready = nullptr) {
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(
        PumpUntil([&] { return gtk_widget_get_mapped(ViewOf(h)) && (!ready || ready()); }, 10000));
  }

 private:
  std::vector<HWND> made_;
};
