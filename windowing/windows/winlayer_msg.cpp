/*
 * Routes messages to window procedures, tears windows down, and reads and writes the data kept for
 * each window. SendMessage finds the window, holds it for the call and passes it to
 * WINLAYER_Internal_MessageEntry, which decides by destroyState whether a message still gets
 * through: 0 is live, 1 is being destroyed, 2 is gone. A message then reaches either the window's
 * control object or its wndProc. Procedures can fall back on DefWindowProc, which sends some
 * messages on to the parent, so one message may climb through several windows. SendMessage and
 * DefWindowProc answer 0 for native windows.
 */
#include "windowing/windows/winlayer_msg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "windowing/menus/winlayer_menu.h"  // upward: a window takes its menu along
#include "windowing/system/winlayer_textcut.h"
#include "windowing/windows/winlayer_erase.h"
#include "windowing/windows/winlayer_mouse.h"
#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_platform.h"
#include "windowing/windows/winlayer_props.h"
#include "windowing/windows/winlayer_refresh.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_window.h"

namespace {

constexpr int kArrowLeft = 37;
constexpr int kArrowUp = 38;
constexpr int kArrowRight = 39;
constexpr int kArrowDown = 40;
constexpr LRESULT kPassKeyOn = 69;  // a key answer that lets the toolkit handle the key

std::shared_ptr<WinLayerWindow> FindOurs(HWND hwnd) {
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w || w->isNative) return nullptr;
  return w;
}

LRESULT CallWindowProcedure(WinLayerWindow& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A control object takes precedence; the wndProc of such a window is not called.
  if (w.control) return w.control->OnMessage(w, msg, wParam, lParam);
  return w.wndProc ? w.wndProc(w.handle, msg, wParam, lParam) : 0;
}

// The procedure hears WM_DESTROY while its children still exist; they are destroyed afterwards.
// The caller must hold the window, because the registry lets go of it before the return.
LRESULT Destroy(WinLayerWindow& w, WPARAM wParam, LPARAM lParam) {
  // Set first, so that a WM_DESTROY sent from inside a handler is answered 0 instead of starting
  // over.
  w.destroyState = 1;
  WINLAYER_MessageQueue_Clear(w.handle);
  const LRESULT result = CallWindowProcedure(w, WM_DESTROY, wParam, lParam);
  CallWindowProcedure(w, WM_NCDESTROY, 0, 0);
  // Cleared a second time for messages that the two destroy handlers posted.
  WINLAYER_MessageQueue_Clear(w.handle);
  WINLAYER_Internal_DropWindowMenu(w.handle);
  // Happens while the state is 1, in which MessageEntry swallows the resulting WM_CAPTURECHANGED,
  // so the procedure hears nothing after WM_NCDESTROY about the capture.
  if (GetCapture() == w.handle) ReleaseCapture();
  WINLAYER_Internal_DropProps(w.handle);
  // A copy, because each child removes itself from w.children as it is destroyed.
  const std::vector<HWND> children = w.children;
  for (HWND child : children) SendMessage(child, WM_DESTROY, 0, 0);
  KillTimer(w.handle, static_cast<UINT_PTR>(-1));
  // From here on messages are answered 0 and IsWindow says false.
  w.destroyState = 2;
  if (auto parent = WINLAYER_Windows().Find(w.parent)) {
    auto& list = parent->children;
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
  }
  WINLAYER_Windows().Remove(w.handle);
  return result;
}

// Answers 1 for a key that stops here and kPassKeyOn for one the toolkit should handle. Without a
// modifier, and Tab aside, focus kind 1 stops every key, kind 2 all four arrows, and kind 3 only
// left and right.
LRESULT DefaultKey(WinLayerWindow& w, WPARAM vk, LPARAM flags) {
  if (flags & (FCONTROL | FALT | FLWIN)) return kPassKeyOn;
  // The flag tells the Tab key from a character message that carries the value 9.
  if (vk == 9 && (flags & FVIRTKEY)) return kPassKeyOn;
  WinLayerPlatform* platform = WINLAYER_Platform();
  const int focus = platform ? platform->FocusKind(w) : 0;
  if (focus == 1) return 1;
  const bool isArrow = vk == kArrowLeft || vk == kArrowUp || vk == kArrowRight || vk == kArrowDown;
  if (!isArrow) return kPassKeyOn;
  if (focus != 2 && focus != 3) return kPassKeyOn;
  if (vk == kArrowLeft || vk == kArrowRight) return 1;
  return focus == 3 ? kPassKeyOn : 1;
}

}  // namespace

LRESULT WINLAYER_Internal_MessageEntry(WinLayerWindow& w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (w.isNative) return 0;
  switch (w.destroyState) {
    case 0:
      if (msg == WM_DESTROY) return Destroy(w, wParam, lParam);
      return CallWindowProcedure(w, msg, wParam, lParam);
    case 1:
      if (msg == WM_DESTROY || msg == WM_CAPTURECHANGED) return 0;
      return CallWindowProcedure(w, msg, wParam, lParam);
    default:
      return 0;
  }
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = FindOurs(hwnd);  // held until the procedure returns: it may destroy its own window
  if (!w) return 0;
  return WINLAYER_Internal_MessageEntry(*w, msg, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case 281:  // WM_GESTURE
      if (w->isTopLevel || !w->parent) return 0;
      // A parent whose procedure also falls back on DefWindowProc sends the message further up,
      // until a procedure handles it or the top-level window is reached.
      return SendMessage(w->parent, msg, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
      return DefaultKey(*w, wParam, lParam);
    case WM_NCHITTEST:
      return WINLAYER_DefaultHitTest(hwnd, lParam);
    case WM_RBUTTONUP:
      return WINLAYER_DefaultRightRelease(hwnd, lParam);
    case WM_NCRBUTTONUP:
      // The lParam of a non-client message already holds screen coordinates, so it needs no
      // conversion here.
      SendMessage(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 1;
    case WM_DISPLAYCHANGE: {
      // Copied because a child's handler may add or remove children during the loop.
      const std::vector<HWND> children = w->children;
      for (HWND child : children) SendMessage(child, msg, wParam, lParam);
      // The children come first; their handlers may have destroyed this window, hence the state
      // test.
      if (WinLayerDisplayRefresh refresh = WINLAYER_DisplayRefresh(); refresh && !w->destroyState)
        refresh(hwnd, w->dlgProc);
      return 0;
    }
    default:
      return 0;
  }
}

LRESULT WinLayerDialogDefaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  if (!w->dlgProc) return DefWindowProc(hwnd, msg, wParam, lParam);
  // The dialog procedure is offered the background before the paint, and only its 0 answer lets
  // the eraser fill it.
  if (msg == WM_PAINT && w->dlgProc(hwnd, WM_ERASEBKGND, 0, 0) == 0 && WINLAYER_Eraser() &&
      !w->destroyState) {
    WINLAYER_Eraser()->Erase(*w);
    // Checked again, because the window may have been destroyed or lost its dialog procedure while
    // it was being erased.
    if (w->destroyState || !w->dlgProc) return 0;
  }
  const LRESULT r = w->dlgProc(hwnd, msg, wParam, lParam);
  // A 0 from the dialog procedure means not handled, so it cannot answer 0 and also keep
  // DefWindowProc from running.
  if (r) return r;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

namespace {
WinLayerEraser* g_eraser = nullptr;
}
// The pointer is kept as it is and never deleted here, so the eraser must outlive its use or be
// replaced with null.
void WINLAYER_SetEraser(WinLayerEraser* eraser) {
  g_eraser = eraser;
}
WinLayerEraser* WINLAYER_Eraser() {
  return g_eraser;
}

void WINLAYER_BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  for (const auto& w : WINLAYER_Windows().All()) {
    if (w->isTopLevel && !w->isNative) SendMessage(w->handle, msg, wParam, lParam);
  }
}

bool IsWindow(HWND hwnd) {
  auto w = WINLAYER_Windows().Find(hwnd);
  // A window in the middle of its destruction still counts, so its own WM_DESTROY handler sees a
  // valid handle.
  return w && w->destroyState < 2;
}

void WINLAYER_SetWindowFlip(HWND hwnd, bool flipped) {
  auto w = FindOurs(hwnd);
  // Has no effect on controls.
  if (w && !w->control) w->isFlipped = flipped;
}

LONG_PTR GetWindowLong(HWND hwnd, int index) {
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_USERDATA:
      return w->userData;
    case GWL_EXSTYLE:
      return w->acceptsFiles ? WS_EX_ACCEPTFILES : 0;
    case GWL_STYLE:
      // The style comes from the first source there is: the control, then the platform, then the
      // stored field. SetWindowLong writes in the same order.
      if (w->control) return w->control->ReadStyle(*w);
      if (WinLayerPlatform* platform = WINLAYER_Platform()) return platform->ReadViewStyle(*w);
      return w->style;
    case GWL_ID:
      return static_cast<LONG_PTR>(w->tag);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(
          WINLAYER_Internal_GetOwner(WINLAYER_Internal_TopLevelOf(hwnd)));
    case DWL_DLGPROC:
      return reinterpret_cast<LONG_PTR>(w->dlgProc);
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->wndProc);
    default: {
      // The index is a byte offset into 32 words of 8 bytes: 8 means word 1, and 255 is the last
      // offset accepted. An unknown negative index stays negative after the shift and answers 0.
      const int word = index >> 3;
      return word >= 0 && word < 32 ? w->extraWords[word] : 0;
    }
  }
}

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  // Read before the write and through the same rules, so the old extended style, for example,
  // shows only the accept-files bit.
  LONG_PTR old = GetWindowLong(hwnd, index);
  switch (index) {
    case GWL_USERDATA:
      w->userData = value;
      break;
    case GWL_EXSTYLE:
      w->SetAcceptsFiles((value & WS_EX_ACCEPTFILES) != 0);
      break;
    case GWL_STYLE:
      if (w->control) {
        w->control->WriteStyle(*w, static_cast<LONG>(value));
      } else if (WinLayerPlatform* platform = WINLAYER_Platform()) {
        // Bit 0x02000000 is removed before a view's style is written; a control receives the value
        // with that bit intact.
        platform->WriteViewStyle(*w, static_cast<LONG>(value & 0xFDFFFFFF));
      } else {
        w->style = static_cast<LONG>(value & 0xFDFFFFFF);
      }
      break;
    case GWL_ID:
      w->tag = static_cast<int32_t>(value);
      break;
    case GWL_HWNDPARENT:
      WINLAYER_Internal_ChangeOwner(hwnd, reinterpret_cast<HWND>(value));
      break;
    case DWL_DLGPROC:
      w->dlgProc = reinterpret_cast<DLGPROC>(value);
      break;
    case GWL_WNDPROC:
      w->wndProc = reinterpret_cast<WNDPROC>(value);
      break;
    default: {
      const int word = index >> 3;
      if (word >= 0 && word < 32) w->extraWords[word] = value;
      break;
    }
  }
  return old;
}

HWND GetDlgItem(HWND hwnd, int id) {
  auto w = FindOurs(hwnd);
  if (!w) return nullptr;
  // Id 0 means the window itself, so the item text functions called with id 0 work on the window's
  // own text.
  if (id == 0) return hwnd;
  for (HWND child : w->children) {
    auto c = WINLAYER_Windows().Find(child);
    // Only direct children are searched, and the first of several with the same id wins.
    if (c && c->tag == id) return child;
  }
  return nullptr;
}

BOOL GetDlgItemText(HWND hwnd, int id, char* buf, int len) {
  // Emptied before anything can fail, so the caller finds an empty string even when the answer is
  // FALSE.
  if (buf && len > 0) buf[0] = '\0';
  auto w = FindOurs(GetDlgItem(hwnd, id));
  if (!w || !buf || len < 1) return FALSE;
  if (w->control) {
    std::string text;
    if (!w->control->GetText(*w, &text)) return FALSE;
    WINLAYER_CopyTextBounded(buf, static_cast<size_t>(len), text.c_str());
    return TRUE;
  }
  WINLAYER_CopyTextBounded(buf, static_cast<size_t>(len), w->title);
  return TRUE;
}

BOOL SetDlgItemText(HWND hwnd, int id, const char* text) {
  auto w = FindOurs(GetDlgItem(hwnd, id));
  if (!w) return FALSE;
  // A null text clears the control, as an empty one does.
  if (w->control) return w->control->SetText(*w, text ? text : "") ? TRUE : FALSE;
  WINLAYER_CopyTextBounded(w->title, sizeof w->title, text);
  if (WinLayerPlatform* platform = WINLAYER_Platform()) platform->TitleChanged(*w);
  return TRUE;
}

int GetWindowTextLength(HWND hwnd) {
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  if (w->control) {
    std::string text;
    // The length is in bytes and leaves out the terminating null.
    return w->control->GetText(*w, &text) ? static_cast<int>(text.size()) : 0;
  }
  return static_cast<int>(std::strlen(w->title));
}

int GetClassName(HWND hwnd, char* buf, int len) {
  if (!buf || len < 1) return 0;
  buf[0] = '\0';
  auto w = FindOurs(hwnd);
  if (!w) return 0;
  // A control reports its own class name, whatever WINLAYER_SetClassName stored.
  const char* name = w->control ? w->control->ClassName(*w) : w->className;
  return static_cast<int>(WINLAYER_CopyTextBounded(buf, static_cast<size_t>(len), name));
}

void WINLAYER_SetClassName(HWND hwnd, const char* name) {
  // Only the pointer is stored, so the text must stay valid as long as the window can be asked for
  // it.
  if (auto w = FindOurs(hwnd)) w->className = name;
}
