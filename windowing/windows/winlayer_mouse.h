#pragma once
// Mouse capture and the packing of mouse messages; the delivery of a mouse event to a view's
// procedure with its hit test, capture redirect and cursor request. Main thread only.

#include "windowing/system/winlayer_types.h"

enum : UINT {
  WM_NCMOUSEMOVE = 0x00A0,  // WM_MOUSEMOVE .. WM_MBUTTONDBLCLK map to 0xA0 .. 0xA9
  WM_NCLBUTTONDOWN = 0x00A1,
  WM_NCRBUTTONUP = 0x00A5,
  WM_GESTURE = 0x0119,
  WM_NCPAINT = 0x0085,
  WM_CTLCOLORDLG = 0x0136,
};
enum : int { HTCLIENT = 1, HTCAPTION = 2 };
enum : DWORD { GF_BEGIN = 1, GF_END = 4 };
enum : DWORD { GID_ZOOM = 3, GID_PAN = 4, GID_ROTATE = 5 };

// The record WM_GESTURE carries in lParam.
struct GESTUREINFO {
  UINT cbSize;
  DWORD dwFlags;
  DWORD dwID;
  HWND hwndTarget;
  int16_t ptsLocationX;
  int16_t ptsLocationY;
  DWORD dwInstanceID;
  DWORD dwSequenceID;
  UINT64 ullArguments;
  UINT cbExtraArgs;
};
static_assert(sizeof(GESTUREINFO) == 56);

// Copies the record WM_GESTURE carries; FALSE for null pointers.
BOOL WINLAYER_GetGestureInfo(LPARAM lParam, GESTUREINFO* info);

// The window holding the capture, or null. Layer views hear WM_CAPTURECHANGED when they lose it.
HWND SetCapture(HWND hwnd);
void ReleaseCapture();
HWND GetCapture();

// The position of the last mouse message in screen coordinates (y up), packed y << 16 | x.
DWORD GetMessagePos();
void WINLAYER_Internal_SetMessagePos(POINT screen);

// lParam of a client mouse message: each coordinate rounded, y in the high half, sign-extended.
LPARAM WINLAYER_PackClientPoint(double x, double y);
// wParam of a wheel message: 60 a unit of delta, in the high half.
WPARAM WINLAYER_WheelParam(float delta);
// End arguments of a pinch (magnification) and a rotation (degrees).
UINT64 WINLAYER_PinchArgument(float magnification);
UINT64 WINLAYER_RotateArgument(float rotation);

// Sends WM_GESTURE twice: the begin record with the begin argument and wParam 0, then the end
// record with the end argument, also as wParam. Locations in screen coordinates (y up).
void WINLAYER_SendGesture(HWND view, DWORD id, UINT64 begin, UINT64 end, POINT at, POINT endAt);
// Where a swipe's end record lies: moved by the view's width in the horizontal delta's
// direction (right positive), else by its height in the vertical delta's (down positive).
POINT WINLAYER_SwipeEndLocation(POINT at, double dx, double dy, int width, int height);

// The outermost layer view, from `deepest` up to its window's content view, that claims the
// screen point (lParam as WM_NCHITTEST's) as non-client: its hit test answers neither 0 nor
// HTCLIENT. Null when none does.
HWND WINLAYER_Internal_NonClientClaimant(HWND deepest, LPARAM screenPos);
// Gives a mouse event (a GdkEvent) of the layer's window straight to the view under it that
// claims the point as non-client, while no view holds the capture: left and right presses and
// releases, moves and left or right drags. True when a view took it.
bool WINLAYER_HandleMouseEvent(void* event);

// What the toolkit side does for the delivery.
struct WinLayerMouseHooks {
  // Whether two views sit in the same top-level window.
  bool (*sameWindow)(HWND a, HWND b) = nullptr;
  // Sets the arrow cursor unless it is the current one.
  void (*arrowCursor)() = nullptr;
  // The window rectangle (screen, y up), as GetWindowRect.
  BOOL (*windowRect)(HWND hwnd, RECT* r) = nullptr;
  // The deepest view under a screen point, as WindowFromPoint.
  HWND (*windowFromPoint)(POINT screen) = nullptr;
};
extern WinLayerMouseHooks g_winlayer_mouse_hooks;

// DefWindowProc's hit test: HTCLIENT when the screen point in lParam (x low, y high, signed)
// lies in the window rectangle as narrowed by WM_NCCALCSIZE, else 0.
LRESULT WINLAYER_DefaultHitTest(HWND hwnd, LPARAM lParam);

// DefWindowProc's right release: WM_CONTEXTMENU to the view, naming the view under the point
// when it lies inside this one, with the point in screen coordinates. Answers 1.
LRESULT WINLAYER_DefaultRightRelease(HWND hwnd, LPARAM lParam);

// Delivers one mouse message at client point (x, y): the capture redirect, the hit test (a hit
// other than HTCLIENT makes a client message non-client), the wheel packing (delta) and the
// cursor request after moves and releases. -1 for a destroyed view or one without a procedure.
LRESULT WINLAYER_DeliverMouseMessage(HWND view, UINT msg, double x, double y, float delta);
