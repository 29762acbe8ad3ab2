/*
 * Holds the mouse capture and the last message position, packs mouse and gesture arguments, and
 * carries mouse events to a view's procedure through SendMessage. WINLAYER_DeliverMouseMessage is
 * the main path: it redirects to the capturing view, runs the hit test, sends the message and then
 * settles the cursor. The screen position must be recorded before a delivery, because the hit
 * test, wheel and non-client messages take it from GetMessagePos. The default hit test and right
 * release work through hooks set by the toolkit side and fall back to fixed answers without a
 * window rectangle.
 */
#include "windowing/windows/winlayer_mouse.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

WinLayerMouseHooks g_winlayer_mouse_hooks;

namespace {

HWND g_capture = nullptr;
// Remembers whether the holder was a layer view when it took the capture; only such a holder is
// told of losing it.
bool g_captureNotify = false;
POINT g_messagePos{};

// Gives null as soon as destruction has begun, although SendMessage still reaches the procedure
// during that stage. The returned pointer keeps the object alive, not the window.
std::shared_ptr<WinLayerWindow> LiveView(HWND h) {
  auto w = WINLAYER_Windows().Find(h);
  if (!w || w->isNative || w->destroyState) return nullptr;
  return w;
}

}  // namespace

BOOL WINLAYER_GetGestureInfo(LPARAM lParam, GESTUREINFO* info) {
  const auto* from = reinterpret_cast<const GESTUREINFO*>(lParam);
  if (!from || !info) return FALSE;
  *info = *from;
  return TRUE;
}

HWND SetCapture(HWND hwnd) {
  const HWND previous = g_capture;
  const bool previousNotify = g_captureNotify;
  // The new holder is stored before the old one is told, so a WM_CAPTURECHANGED handler that calls
  // GetCapture sees the new state. Capturing again for the same window sends nothing.
  g_capture = hwnd;
  auto w = hwnd ? WINLAYER_Windows().Find(hwnd) : nullptr;
  g_captureNotify = w && !w->isNative;
  if (previousNotify && previous && previous != hwnd)
    SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return previous;
}

void ReleaseCapture() {
  const HWND previous = g_capture;
  // Cleared before the message goes out, so a handler that releases again finds no capture and
  // does not recurse.
  g_capture = nullptr;
  if (previous && g_captureNotify) SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
}

HWND GetCapture() {
  return g_capture;
}

DWORD GetMessagePos() {
  // The masks keep a negative coordinate inside its own half: x = -1, y = 2 packs to 0x0002FFFF.
  return (static_cast<DWORD>(g_messagePos.y) & 0xFFFF) << 16 |
         (static_cast<DWORD>(g_messagePos.x) & 0xFFFF);
}

void WINLAYER_Internal_SetMessagePos(POINT screen) {
  g_messagePos = screen;
}

LPARAM WINLAYER_PackClientPoint(double x, double y) {
  // Halves round upward for both signs: 10.5 becomes 11 and -2.5 becomes -2.
  const auto ix = static_cast<int32_t>(std::floor(x + 0.5));
  const auto iy = static_cast<int32_t>(std::floor(y + 0.5));
  const auto packed =
      static_cast<int32_t>(static_cast<uint32_t>(iy) << 16 | (static_cast<uint32_t>(ix) & 0xFFFF));
  return static_cast<LPARAM>(packed);
}

WPARAM WINLAYER_WheelParam(float delta) {
  // The cast cuts toward zero: a delta of -1 gives -60, packed as 0xFFC40000, and a delta smaller
  // than 1/60 gives 0.
  const auto notches = static_cast<int32_t>(delta * 60.0f);
  return static_cast<WPARAM>(static_cast<uint32_t>(notches) << 16);
}

UINT64 WINLAYER_PinchArgument(float magnification) {
  // A magnification of 0.25 gives 256 and the answer 1280; -0.25 gives -255 and 769. The answers
  // are held between 512 and 2048.
  auto d = static_cast<int>(1024.0f * magnification + 0.5f);
  // A change too small to count still becomes one step, so the answer is never 1024, the neutral
  // middle.
  if (d == 0) d = magnification < 0 ? -1 : 1;
  if (d < -512) return 512;
  return static_cast<UINT64>((d < 1024 ? d : 1024) + 1024);
}

UINT64 WINLAYER_RotateArgument(float rotation) {
  // The range is 60 degrees each way: 30 gives 16383 and the answer 49150, -30 gives 16384. Larger
  // turns stop at 0 and 65535.
  auto d = static_cast<int>(32767.0f * rotation / 60.0f);
  if (d == 0) d = rotation < 0 ? -1 : 1;
  if (d < -32767) return 0;
  return static_cast<UINT64>((d < 32768 ? d : 32768) + 32767);
}

void WINLAYER_SendGesture(HWND view, DWORD id, UINT64 begin, UINT64 end, POINT at, POINT endAt) {
  // The record lives on this stack frame, so a receiver that needs it after its handler returns
  // has to copy it.
  GESTUREINFO gi{};
  gi.cbSize = sizeof gi;
  gi.dwID = id;
  gi.hwndTarget = view;
  gi.ptsLocationX = static_cast<int16_t>(at.x);
  gi.ptsLocationY = static_cast<int16_t>(at.y);
  gi.dwFlags = GF_BEGIN;
  gi.ullArguments = begin;
  SendMessage(view, WM_GESTURE, 0, reinterpret_cast<LPARAM>(&gi));
  gi.dwFlags = GF_END;
  gi.ptsLocationX = static_cast<int16_t>(endAt.x);
  gi.ptsLocationY = static_cast<int16_t>(endAt.y);
  gi.ullArguments = end;
  SendMessage(view, WM_GESTURE, static_cast<WPARAM>(end), reinterpret_cast<LPARAM>(&gi));
}

POINT WINLAYER_SwipeEndLocation(POINT at, double dx, double dy, int width, int height) {
  if (dx < 0) return POINT{at.x - width, at.y};
  if (dx > 0) return POINT{at.x + width, at.y};
  // Screen y grows upward, so a downward swipe lowers y: from (100, 200) in a view 50 high it ends
  // at (100, 150).
  if (dy < 0) return POINT{at.x, at.y + height};
  if (dy > 0) return POINT{at.x, at.y - height};
  return at;
}

HWND WINLAYER_Internal_NonClientClaimant(HWND deepest, LPARAM screenPos) {
  HWND claimant = nullptr;
  for (auto w = WINLAYER_Windows().Find(deepest); w; w = WINLAYER_Windows().Find(w->parent)) {
    if (!w->isNative && !w->destroyState) {
      const LRESULT hit = SendMessage(w->handle, WM_NCHITTEST, 0, screenPos);
      // Each claim replaces the one from further inside, which is how the outermost view wins.
      if (hit != 0 && hit != HTCLIENT) claimant = w->handle;
    }
    if (w->isTopLevel) break;
  }
  return claimant;
}

LRESULT WINLAYER_DefaultHitTest(HWND hwnd, LPARAM lParam) {
  RECT r;
  if (!g_winlayer_mouse_hooks.windowRect || !g_winlayer_mouse_hooks.windowRect(hwnd, &r)) return 0;
  const int x = static_cast<int16_t>(lParam & 0xFFFF);
  int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // A rectangle with top above bottom in value is measured upward. It is turned over, and y with
  // it, so that WM_NCCALCSIZE sees top <= bottom: with top 300, bottom 100 and y 290, y becomes
  // 100 - 290 + 300 = 110, still 10 from the upper edge.
  if (r.top > r.bottom) {
    std::swap(r.top, r.bottom);
    y = r.top - y + r.bottom;
  }
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = r;
  SendMessage(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&p));
  const RECT& c = p.rgrc[0];
  return x >= c.left && x < c.right && y >= c.top && y < c.bottom ? HTCLIENT : 0;
}

LRESULT WINLAYER_DefaultRightRelease(HWND hwnd, LPARAM lParam) {
  auto w = WINLAYER_Windows().Find(hwnd);
  RECT r;
  if (!w || !g_winlayer_mouse_hooks.windowRect || !g_winlayer_mouse_hooks.windowRect(hwnd, &r))
    return 1;
  const int x = static_cast<int16_t>(lParam & 0xFFFF);
  const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  // Screen rectangles grow upward: a flipped view's client y runs down from the upper edge.
  const POINT screen{r.left + x,
                     w->isFlipped ? std::max(r.top, r.bottom) - y : std::min(r.top, r.bottom) + y};
  HWND target = hwnd;
  if (g_winlayer_mouse_hooks.windowFromPoint) {
    const HWND under = g_winlayer_mouse_hooks.windowFromPoint(screen);
    // The view under the point is named only if its chain of parents reaches hwnd; a view
    // elsewhere that happens to cover the point leaves hwnd as the target.
    for (auto v = WINLAYER_Windows().Find(under); v; v = WINLAYER_Windows().Find(v->parent)) {
      if (v->parent == hwnd) {
        target = under;
        break;
      }
    }
  }
  const LPARAM at = static_cast<LPARAM>(static_cast<uint32_t>(screen.y) << 16 |
                                        (static_cast<uint32_t>(screen.x) & 0xFFFF));
  SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(target), at);
  return 1;
}

LRESULT WINLAYER_DeliverMouseMessage(HWND view, UINT msg, double x, double y, float delta) {
  if (!view) return 0;
  const HWND capture = g_capture;
  // The nested call finds the view equal to the capture, so the redirect is taken once.
  if (capture && capture != view && LiveView(capture) && g_winlayer_mouse_hooks.sameWindow &&
      g_winlayer_mouse_hooks.sameWindow(capture, view))
    return WINLAYER_DeliverMouseMessage(capture, msg, x, y, delta);
  auto w = LiveView(view);  // held for the call
  if (!w || !w->wndProc) return -1;

  const bool wheel = msg == WM_MOUSEWHEEL || msg == WM_MOUSEHWHEEL;
  LRESULT hit = HTCLIENT;
  // Wheel messages and captured input skip the hit test and count as HTCLIENT, also in the cursor
  // request below.
  if (!wheel && !capture) {
    hit = SendMessage(view, WM_NCHITTEST, 0, static_cast<LPARAM>(GetMessagePos()));
    // The hit test ran the view's own code, which may have destroyed the view or removed its
    // procedure.
    if (!LiveView(view) || !w->wndProc) return -1;
    // A non-client message returns from here, so no cursor request follows it.
    if (hit != HTCLIENT && msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK)
      return SendMessage(view, msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                         static_cast<LPARAM>(GetMessagePos()));
  }
  LRESULT result;
  if (wheel)
    result =
        SendMessage(view, msg, WINLAYER_WheelParam(delta), static_cast<LPARAM>(GetMessagePos()));
  else
    result = SendMessage(view, msg, 0, WINLAYER_PackClientPoint(x, y));

  // Reads the capture afresh instead of the earlier copy: a handler that has just taken the
  // capture suppresses the cursor request, and one that has just released it gets the request.
  if ((msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP) &&
      !g_capture) {
    auto still = LiveView(view);
    const LPARAM request = static_cast<LPARAM>(static_cast<uint32_t>(msg) << 16 |
                                               (static_cast<uint32_t>(hit) & 0xFFFF));
    const bool set = still && still->wndProc &&
                     SendMessage(view, WM_SETCURSOR, reinterpret_cast<WPARAM>(view), request) != 0;
    // The arrow is the fallback when the view is gone, has no procedure or answers 0.
    if (!set && g_winlayer_mouse_hooks.arrowCursor) g_winlayer_mouse_hooks.arrowCursor();
  }
  return result;
}
