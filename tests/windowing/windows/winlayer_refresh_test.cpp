// DefWindowProc's display change: the views inside hear it first, then the view is refreshed
// with its dialog procedure; no display.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_refresh.h"
#include "windowing/windows/winlayer_window.h"

namespace {

std::vector<std::pair<HWND, DLGPROC>> g_events;  // refreshes; DLGPROC null for a message heard

LRESULT Hearing(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DISPLAYCHANGE) {
    EXPECT_EQ(wp, 24u);
    EXPECT_EQ(lp, 7);
    g_events.push_back({h, nullptr});
  }
  return 0;
}

void Refresh(HWND view, DLGPROC proc) {
  g_events.push_back({view, proc});
}

HWND Make(HWND parent, DLGPROC dlg) {
  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = WinLayerDialogDefaultWindowProc;
  w->dlgProc = dlg;
  w->parent = parent;
  HWND h = WINLAYER_Windows().Add(w);
  if (auto p = WINLAYER_Windows().Find(parent)) p->children.push_back(h);
  return h;
}

TEST(DisplayChange, ViewsInsideFirstThenTheRefresh) {
  WINLAYER_SetDisplayRefresh(Refresh);
  HWND top = Make(nullptr, Hearing);
  HWND a = Make(top, Hearing);
  HWND plain = Make(top, nullptr);  // no dialog procedure: refreshed without colours

  EXPECT_EQ(SendMessage(top, WM_DISPLAYCHANGE, 24, 7), 0);
  const std::vector<std::pair<HWND, DLGPROC>> want = {
      {top, nullptr}, {a, nullptr}, {a, Hearing}, {plain, nullptr}, {top, Hearing}};
  EXPECT_EQ(g_events, want);

  g_events.clear();
  WINLAYER_SetDisplayRefresh(nullptr);
  EXPECT_EQ(DefWindowProc(top, WM_DISPLAYCHANGE, 24, 7), 0);
  EXPECT_EQ(g_events.size(), 1u);  // a heard it; nothing refreshed
  EXPECT_EQ(DefWindowProc(nullptr, WM_DISPLAYCHANGE, 24, 7), 0);
  SendMessage(top, WM_DESTROY, 0, 0);
}

}  // namespace
