// Mouse capture, message packing and delivery without a display.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/windowing/windows/winlayer_seen_messages.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Checks mouse handling with no display: events are handed straight to views whose window
// procedures record what arrives, and the tests compare those records with the expected messages.
// Proc answers from g_hit and g_cursorAnswer, so a test steers routing by setting them before it
// delivers an event. The Mouse fixture resets these globals, the capture and the hooks around its
// tests, since all of that state outlives a single test. Later groups use procedures and globals
// of their own for default handling, gestures and the walk up the parent chain.
SeenMessages g_seen;
LRESULT g_hit = HTCLIENT;
LRESULT g_cursorAnswer = 0;
int g_arrows = 0;

// Records before answering, so a hit test stands in g_seen ahead of the message it leads to. The
// answers are read at call time, which lets a test change them between two deliveries.
LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back({h, msg, wp, lp});
  if (msg == WM_NCHITTEST) return g_hit;
  if (msg == WM_SETCURSOR) return g_cursorAnswer;
  return 0;
}

// The view stays in the global window table until the test removes or destroys it; the fixture
// does not do so.
HWND MakeView(bool native = false) {
  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = Proc;
  w->isNative = native;
  return WINLAYER_Windows().Add(w);
}

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_hit = HTCLIENT;
    g_cursorAnswer = 0;
    g_arrows = 0;
    // By default any two views count as being in the same window, so a capture redirects events. A
    // test that needs the opposite replaces this hook.
    g_winlayer_mouse_hooks.sameWindow = [](HWND, HWND) { return true; };
    g_winlayer_mouse_hooks.arrowCursor = [] { ++g_arrows; };
    ReleaseCapture();
    // Releasing a capture left by an earlier test can itself record a WM_CAPTURECHANGED, so the
    // record is cleared a second time.
    g_seen.clear();
  }
  void TearDown() override {
    ReleaseCapture();
    g_winlayer_mouse_hooks = WinLayerMouseHooks{};
  }
};

TEST(MousePacking, PointsWheelsAndGestures) {
  const struct {
    double x, y;
    // Coordinates are rounded, then x goes in the low word and y in the high word. For -1.6 and 3,
    // x becomes -2, or FFFE in 16 bits, giving 0x0003FFFE. A negative y sets the top bit, so the
    // cast through int32_t extends the sign into a wider LPARAM.
    LPARAM want;
  } points[] = {
      {10.4, 20.6, (21 << 16) | 10},
      {-1.6, 3, static_cast<LPARAM>(static_cast<int32_t>(0x0003FFFEu))},
      {5, -2, static_cast<LPARAM>(static_cast<int32_t>(0xFFFE0005u))},
  };
  for (const auto& p : points)
    EXPECT_EQ(WINLAYER_PackClientPoint(p.x, p.y), p.want) << p.x << "," << p.y;

  // The amount is scaled by 60 into the high word: 1.5 gives 90. For -1 the high word is FFC4,
  // which is -60 in 16 bits.
  EXPECT_EQ(WINLAYER_WheelParam(1.5f), static_cast<WPARAM>(90u << 16));
  EXPECT_EQ(WINLAYER_WheelParam(1.0f), static_cast<WPARAM>(60u << 16));
  EXPECT_EQ(WINLAYER_WheelParam(-1.0f), static_cast<WPARAM>(static_cast<uint32_t>(-60) << 16));

  const struct {
    float in;
    // The argument is centred on 1024: 0.25 adds 0.25 * 1024 = 256 and gives 1280. Zero gives 1025
    // and a tiny negative value 1023, so neither lands on the centre itself. Large inputs stop at
    // 512 and 2048.
    UINT64 pinch;
  } pinches[] = {{0.25f, 1280},    {-0.75f, 512}, {0.0f, 1025},
                 {-0.0001f, 1023}, {3.0f, 2048},  {-0.5f, 513}};
  for (const auto& p : pinches) EXPECT_EQ(WINLAYER_PinchArgument(p.in), p.pinch) << p.in;
  // Rotation is centred on 32767. A tiny negative angle still moves one step below it, and angles
  // of 200 either way stop at the ends of the 16-bit range, 0 and 65535.
  EXPECT_EQ(WINLAYER_RotateArgument(60.0f), 32767u + 32767u);
  EXPECT_EQ(WINLAYER_RotateArgument(-0.0001f), 32766u);
  EXPECT_EQ(WINLAYER_RotateArgument(-200.0f), 0u);
  EXPECT_EQ(WINLAYER_RotateArgument(200.0f), 32768u + 32767u);

  GESTUREINFO gi{};
  gi.cbSize = sizeof gi;
  gi.dwID = GID_ZOOM;
  gi.ullArguments = 1280;
  GESTUREINFO copy{};
  EXPECT_TRUE(WINLAYER_GetGestureInfo(reinterpret_cast<LPARAM>(&gi), &copy));
  // The copy started out zeroed, so a size of 56 shows that the call filled it in.
  EXPECT_EQ(copy.cbSize, 56u);
  EXPECT_EQ(copy.ullArguments, 1280u);
  EXPECT_FALSE(WINLAYER_GetGestureInfo(0, &copy));
  EXPECT_FALSE(WINLAYER_GetGestureInfo(reinterpret_cast<LPARAM>(&gi), nullptr));

  // 300 is 012C in the low word and -2 is FFFE in the high word.
  WINLAYER_Internal_SetMessagePos(POINT{300, -2});
  EXPECT_EQ(GetMessagePos(), 0xFFFE012Cu);
}

TEST_F(Mouse, CaptureNoticesGoToLayerViewsThatLoseIt) {
  const HWND a = MakeView(), b = MakeView(), native = MakeView(true);
  EXPECT_EQ(SetCapture(a), nullptr);
  // Setting the same view again reports it as the previous holder but is no loss, so no notice
  // follows.
  EXPECT_EQ(SetCapture(a), a);
  EXPECT_TRUE(g_seen.Only(WM_CAPTURECHANGED).empty());
  EXPECT_EQ(SetCapture(b), a);
  ASSERT_EQ(g_seen.Only(WM_CAPTURECHANGED).size(), 1u);
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED)[0].hwnd, a);
  // The notice goes to the view that lost the capture, and its lParam names the new holder; after
  // a plain release it is 0.
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED)[0].lParam, reinterpret_cast<LPARAM>(b));
  EXPECT_EQ(GetCapture(), b);
  ReleaseCapture();
  ASSERT_EQ(g_seen.Only(WM_CAPTURECHANGED).size(), 2u);
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED)[1].hwnd, b);
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED)[1].lParam, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  // With nothing captured a release has nobody to tell, so the count stays at 2.
  ReleaseCapture();
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED).size(), 2u);

  SetCapture(native);  // a view the layer did not make hears nothing
  SetCapture(a);
  ReleaseCapture();
  // Only the last release adds a notice, taking the count from 2 to 3; the change from the native
  // view to a adds none.
  EXPECT_EQ(g_seen.Only(WM_CAPTURECHANGED).size(), 3u);

  SetCapture(a);
  SendMessage(a, WM_DESTROY, 0, 0);
  EXPECT_EQ(GetCapture(), nullptr);  // a destroyed view gives the capture up
  for (HWND h : {b, native}) WINLAYER_Windows().Remove(h);
}

TEST_F(Mouse, ClicksAreHitTestedAndPacked) {
  const HWND v = MakeView();
  // The screen position is set apart from the client point on purpose: the hit test must carry
  // 100, 200 while the click carries 10.4, 20.6 rounded to 10, 21.
  WINLAYER_Internal_SetMessagePos(POINT{100, 200});
  WINLAYER_DeliverMouseMessage(v, WM_LBUTTONDOWN, 10.4, 20.6, 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_NCHITTEST));
  EXPECT_EQ(g_seen[0].lParam, (200 << 16) | 100);
  EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(g_seen[1].wParam, 0u);
  EXPECT_EQ(g_seen[1].lParam, (21 << 16) | 10);

  g_seen.clear();
  g_hit = HTCAPTION;
  WINLAYER_DeliverMouseMessage(v, WM_LBUTTONDOWN, 1, 1, 0);
  ASSERT_EQ(g_seen.size(), 2u);
  // A hit other than HTCLIENT turns the press into its non-client form. The hit code moves into
  // wParam, and lParam holds the screen position in place of the client point 1, 1.
  EXPECT_EQ(g_seen[1].msg, static_cast<UINT>(WM_NCLBUTTONDOWN));
  EXPECT_EQ(g_seen[1].wParam, static_cast<WPARAM>(HTCAPTION));
  EXPECT_EQ(g_seen[1].lParam, (200 << 16) | 100);

  g_seen.clear();
  WINLAYER_DeliverMouseMessage(v, WM_MOUSEWHEEL, 1, 1, 1.5f);  // no hit test for the wheel
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].wParam, static_cast<WPARAM>(90u << 16));
  EXPECT_EQ(g_seen[0].lParam, (200 << 16) | 100);
  WINLAYER_Windows().Remove(v);
  // A handle no longer in the table gives -1, while a null handle gives 0.
  EXPECT_EQ(WINLAYER_DeliverMouseMessage(v, WM_LBUTTONDOWN, 1, 1, 0), -1);
  EXPECT_EQ(WINLAYER_DeliverMouseMessage(nullptr, WM_LBUTTONDOWN, 1, 1, 0), 0);
}

TEST_F(Mouse, CaptureRedirectsAndSkipsTheHitTest) {
  const HWND v = MakeView(), holder = MakeView();
  SetCapture(holder);
  // If the hit test were made, this answer would turn the release into a non-client message; the
  // plain WM_LBUTTONUP below shows it was skipped.
  g_hit = HTCAPTION;
  WINLAYER_DeliverMouseMessage(v, WM_LBUTTONUP, 3, 4, 0);
  ASSERT_EQ(g_seen.size(), 1u);  // no hit test, no cursor request while captured
  EXPECT_EQ(g_seen[0].hwnd, holder);
  EXPECT_EQ(g_seen[0].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(g_seen[0].lParam, (4 << 16) | 3);

  g_winlayer_mouse_hooks.sameWindow = [](HWND, HWND) { return false; };
  g_seen.clear();
  WINLAYER_DeliverMouseMessage(v, WM_MOUSEMOVE, 3, 4, 0);
  // Even a capture in another window suppresses the hit test and the cursor request, as either
  // would add a second record here.
  ASSERT_EQ(g_seen.size(), 1u);  // another window's capture does not redirect
  EXPECT_EQ(g_seen[0].hwnd, v);
  for (HWND h : {v, holder}) WINLAYER_Windows().Remove(h);
}

TEST_F(Mouse, MovesAndReleasesAskForTheCursor) {
  const HWND v = MakeView();
  WINLAYER_DeliverMouseMessage(v, WM_MOUSEMOVE, 1, 1, 0);
  auto asked = g_seen.Only(WM_SETCURSOR);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].wParam, reinterpret_cast<WPARAM>(v));
  // The low word carries the hit code and the high word the message that caused the request.
  EXPECT_EQ(asked[0].lParam, static_cast<LPARAM>((WM_MOUSEMOVE << 16) | HTCLIENT));
  EXPECT_EQ(g_arrows, 1);  // answered 0: the arrow

  // A nonzero answer means the view chose its cursor, so the arrow count must stay at 1.
  g_cursorAnswer = 1;
  WINLAYER_DeliverMouseMessage(v, WM_RBUTTONUP, 1, 1, 0);
  EXPECT_EQ(g_seen.Only(WM_SETCURSOR).size(), 2u);
  EXPECT_EQ(g_arrows, 1);
  // A press asks for no cursor, so the number of requests stays at 2.
  WINLAYER_DeliverMouseMessage(v, WM_LBUTTONDOWN, 1, 1, 0);
  EXPECT_EQ(g_seen.Only(WM_SETCURSOR).size(), 2u);
  WINLAYER_Windows().Remove(v);
}

}  // namespace

namespace {

LRESULT g_narrow = 0;
// Answers WM_NCCALCSIZE itself, without recording it, and passes the rest to DefWindowProc, whose
// handling is what the test examines.
LRESULT NarrowingProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCALCSIZE) {
    reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0].right -= static_cast<int>(g_narrow);
    return 0;
  }
  g_seen.push_back({h, msg, wp, lp});
  return DefWindowProc(h, msg, wp, lp);
}

TEST_F(Mouse, DefaultHitTestUsesTheNarrowedWindowRectangle) {
  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = NarrowingProc;
  const HWND v = WINLAYER_Windows().Add(w);
  g_winlayer_mouse_hooks.windowRect = [](HWND, RECT* r) {
    *r = RECT{100, 50, 200, 150};
    return TRUE;
  };
  const auto at = [](int x, int y) {
    // Without the mask the sign bits of a negative x would spill into the y half.
    return static_cast<LPARAM>(static_cast<uint32_t>(y) << 16 | (x & 0xFFFF));
  };
  g_narrow = 0;
  // The left and top edges belong to the rectangle and the right edge does not: x = 199 hits, x =
  // 200 misses.
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(100, 50)), HTCLIENT);
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(199, 149)), HTCLIENT);
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(200, 60)), 0);
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(-5, 60)), 0);
  // The right edge is now 200 - 20 = 180, so 185 falls outside and 175 inside.
  g_narrow = 20;
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(185, 60)), 0);
  EXPECT_EQ(SendMessage(v, WM_NCHITTEST, 0, at(175, 60)), HTCLIENT);

  // A right release names the view under it when that lies inside this one.
  auto inner = std::make_shared<WinLayerWindow>();
  inner->parent = v;
  // The hook lambda captures nothing, so the handles it reads need static storage.
  static HWND s_inner = nullptr, s_other = nullptr;
  s_inner = WINLAYER_Windows().Add(inner);
  s_other = WINLAYER_Windows().Add(std::make_shared<WinLayerWindow>());
  static HWND s_under = nullptr;
  // Answers at one point only, so a wrong conversion finds no view. Client 10, 20 must become x =
  // 100 + 10 and y = 150 - 20.
  g_winlayer_mouse_hooks.windowFromPoint = [](POINT p) {
    return p.x == 110 && p.y == 130 ? s_under : nullptr;
  };
  for (HWND under : {s_inner, s_other}) {
    s_under = under;
    g_seen.clear();
    EXPECT_EQ(SendMessage(v, WM_RBUTTONUP, 0, at(10, 20)), 1);  // flipped: 150 - 20 from the top
    auto menu = g_seen.Only(WM_CONTEXTMENU);
    ASSERT_EQ(menu.size(), 1u);
    // s_inner has v as its parent and is named in the message; s_other has no parent, so v is
    // named instead.
    EXPECT_EQ(menu[0].wParam, reinterpret_cast<WPARAM>(under == s_inner ? s_inner : v));
    EXPECT_EQ(menu[0].lParam, at(110, 130));
  }
  WINLAYER_Windows().Remove(s_inner);
  WINLAYER_Windows().Remove(s_other);

  g_seen.clear();
  // A non-client release already carries screen coordinates, so 120, 70 must arrive unchanged. The
  // hook finds no view there, which leaves v itself.
  EXPECT_EQ(SendMessage(v, WM_NCRBUTTONUP, HTCAPTION, at(120, 70)), 1);
  auto menu = g_seen.Only(WM_CONTEXTMENU);
  ASSERT_EQ(menu.size(), 1u);
  EXPECT_EQ(menu[0].wParam, reinterpret_cast<WPARAM>(v));
  EXPECT_EQ(menu[0].lParam, at(120, 70));
  WINLAYER_Windows().Remove(v);
}

}  // namespace

namespace {

std::vector<GESTUREINFO> g_gestures;
std::vector<WPARAM> g_gestureParams;
LRESULT GestureProc(HWND, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GESTURE) {
    // Copies the structure because lParam is only a pointer to the sender's data.
    g_gestures.push_back(*reinterpret_cast<const GESTUREINFO*>(lp));
    g_gestureParams.push_back(wp);
  }
  return 0;
}

TEST(Gestures, ASwipeEndsOneViewSizeAwayInItsDirection) {
  const POINT at{300, 400};
  // Only the sign of the direction counts: with a 120 by 80 view, dx = 2 still moves x by 120 to
  // 420. A positive dy lowers y, here 400 - 80 = 320.
  const struct {
    double dx, dy;
    POINT want;
  } swipes[] = {
      {-1, 0, {180, 400}}, {2, 0, {420, 400}},  {0, -1, {300, 480}},
      {0, 3, {300, 320}},  {-1, 5, {180, 400}},  // horizontal first
      {0, 0, {300, 400}},
  };
  for (const auto& s : swipes) {
    const POINT end = WINLAYER_SwipeEndLocation(at, s.dx, s.dy, 120, 80);
    EXPECT_EQ(end.x, s.want.x) << s.dx << "," << s.dy;
    EXPECT_EQ(end.y, s.want.y) << s.dx << "," << s.dy;
  }

  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = GestureProc;
  const HWND v = WINLAYER_Windows().Add(w);
  WINLAYER_SendGesture(v, GID_PAN, 0, 0, at, POINT{420, 400});
  ASSERT_EQ(g_gestures.size(), 2u);
  EXPECT_EQ(g_gestures[0].dwFlags, static_cast<DWORD>(GF_BEGIN));
  EXPECT_EQ(g_gestures[1].dwFlags, static_cast<DWORD>(GF_END));
  for (const GESTUREINFO& gi : g_gestures) {
    EXPECT_EQ(gi.cbSize, 56u);
    EXPECT_EQ(gi.dwID, static_cast<DWORD>(GID_PAN));
    EXPECT_EQ(gi.hwndTarget, v);
    EXPECT_EQ(gi.ullArguments, 0u);
    EXPECT_EQ(gi.ptsLocationY, 400);
  }
  EXPECT_EQ(g_gestures[0].ptsLocationX, 300);
  EXPECT_EQ(g_gestures[1].ptsLocationX, 420);

  // A pinch: begin argument 1024 with wParam 0, the end argument also as wParam.
  g_gestures.clear();
  // Both lists must be emptied together, or the swipe's entries would still hold indexes 0 and 1.
  g_gestureParams.clear();
  WINLAYER_SendGesture(v, GID_ZOOM, 1024, 1280, at, at);
  ASSERT_EQ(g_gestures.size(), 2u);
  EXPECT_EQ(g_gestures[0].ullArguments, 1024u);
  EXPECT_EQ(g_gestureParams[0], 0u);
  EXPECT_EQ(g_gestures[1].ullArguments, 1280u);
  EXPECT_EQ(g_gestureParams[1], 1280u);
  WINLAYER_Windows().Remove(v);
}

std::vector<std::pair<HWND, LRESULT>> g_hits;  // each view's hit-test answer
std::vector<HWND> g_asked;
// A view not listed in g_hits answers HTCLIENT and so claims nothing. The position must reach each
// asked view unchanged.
LRESULT HitProc(HWND h, UINT msg, WPARAM, LPARAM lp) {
  if (msg != WM_NCHITTEST) return 0;
  g_asked.push_back(h);
  EXPECT_EQ(lp, (70 << 16) | 50);
  for (const auto& [view, hit] : g_hits)
    if (view == h) return hit;
  return HTCLIENT;
}

TEST(MouseRouting, TheOutermostViewClaimingANonClientHitTakesTheEvent) {
  // A window above its content view: content > a > native > b.
  auto outside = std::make_shared<WinLayerWindow>();
  outside->wndProc = HitProc;
  const HWND above = WINLAYER_Windows().Add(outside);
  std::vector<HWND> chain;
  HWND parent = above;
  // Builds from the outside in: each new view becomes the parent of the next. The chain is empty
  // only on the first pass, so content alone is top-level.
  for (bool native : {false, false, true, false}) {
    auto w = std::make_shared<WinLayerWindow>();
    w->wndProc = HitProc;
    w->isNative = native;
    w->isTopLevel = chain.empty();
    w->parent = parent;  // the content view's too: the walk stops there all the same
    parent = WINLAYER_Windows().Add(w);
    chain.push_back(parent);
  }
  const HWND content = chain[0], a = chain[1], b = chain[3];
  const LPARAM at = (70 << 16) | 50;
  // HTCLIENT and 0 claim nothing, while other answers, -1 included, do. The walk does not stop at
  // the first claim: when b and a both claim, a is asked later and wins.
  const struct {
    std::vector<std::pair<HWND, LRESULT>> hits;
    HWND want;
  } cases[] = {
      {{}, nullptr},
      {{{b, HTCAPTION}}, b},
      {{{b, HTCAPTION}, {a, 0}}, b},
      {{{b, HTCAPTION}, {a, 17}}, a},  // the last one up the walk
      {{{content, HTCAPTION}, {b, HTCAPTION}}, content},
      {{{b, -1}}, b},
  };
  for (const auto& c : cases) {
    g_hits = c.hits;
    g_asked.clear();
    EXPECT_EQ(WINLAYER_Internal_NonClientClaimant(b, at), c.want);
    // Asked from the deepest up to the content view, never the native view or above it.
    EXPECT_EQ(g_asked, (std::vector<HWND>{b, a, content}));
  }
  EXPECT_EQ(WINLAYER_Internal_NonClientClaimant(nullptr, at), nullptr);
  for (HWND h : chain) WINLAYER_Windows().Remove(h);
  WINLAYER_Windows().Remove(above);
}

}  // namespace
