#pragma once
// Basic Win32-style types and constants shared by every file of the windowing layer and by the
// host code written against it. Plain data only: no toolkit headers, usable from any thread.
//
// Handles are opaque pointers to records that the layer's implementation files define
// (struct HWND__ for windows and controls, struct HMENU__ for menus, and so on); code outside
// the layer only passes them around and compares them with NULL.

#include <cstddef>
#include <cstdint>

// ---- scalar types --------------------------------------------------------------------------

typedef int BOOL;  // Win32 truth: TRUE 1, FALSE 0
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;  // 32 bits as on Win32, not the LP64 long
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef char CHAR;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef DWORD COLORREF;  // 0xRRGGBB: red in bits 16-23 (this layer's order, not Win32's BGR)

typedef void* HANDLE;  // kernel objects: threads, events, files, sockets, processes

// ---- handles -------------------------------------------------------------------------------

struct HWND__;              // window view, native control, or a top-level window's content view
struct HMENU__;             // menu object
struct HDC__;               // drawing context record
struct HGDIOBJ__;           // pen, brush, font or bitmap record
struct HCURSOR__;           // mouse cursor
struct HTREEITEM__;         // tree-view item record
struct HIMAGELIST__;        // image list
struct HMONITOR__;          // display monitor
struct HDROP__;             // dropped-file list
struct WINLAYER_HINSTANCE;  // loaded library or bundle (defined with the library loader)

typedef HWND__* HWND;
typedef HMENU__* HMENU;
typedef HDC__* HDC;
typedef HGDIOBJ__* HGDIOBJ;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HICON;  // icons are bitmap records
typedef HCURSOR__* HCURSOR;
typedef HTREEITEM__* HTREEITEM;
typedef HIMAGELIST__* HIMAGELIST;
typedef HMONITOR__* HMONITOR;
typedef HDROP__* HDROP;
typedef WINLAYER_HINSTANCE* HINSTANCE;
typedef HINSTANCE HMODULE;

// ---- procedures ----------------------------------------------------------------------------

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// ---- geometry ------------------------------------------------------------------------------
// In window and screen space y grows upward; conversions from the toolkit's floating-point
// geometry round each coordinate as floor(v + 0.5).

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct POINT {
  int32_t x;
  int32_t y;
};

struct SIZE {
  int32_t cx;
  int32_t cy;
};

// ---- records -------------------------------------------------------------------------------

// Key record handed to the application procedure and to key routing (Win32 layout).
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

// 100-nanosecond units since 1601-01-01.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct MONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
};
// The device name follows the 40-byte head.
struct MONITORINFOEX {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
  char szDevice[32];
};
static_assert(sizeof(MONITORINFO) == 40);

struct MENUITEMINFO {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;    // not used
  HBITMAP hbmpUnchecked;  // not used
  ULONG_PTR dwItemData;
  char* dwTypeData;  // the text, or the image handle of an image item
  int cch;
  HBITMAP hbmpItem;  // not used
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  int code;
};

// WM_NCCALCSIZE: the first rectangle is the window's, narrowed by the procedure to its client
// area.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  void* lppos;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// ---- window messages (Win32 numbering) -----------------------------------------------------

enum : UINT {
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_ACTIVATEAPP = 0x001C,
  WM_SETCURSOR = 0x0020,
  WM_MOUSEACTIVATE = 0x0021,
  WM_GETMINMAXINFO = 0x0024,
  WM_DRAWITEM = 0x002B,
  WM_SETFONT = 0x0030,
  WM_GETFONT = 0x0031,
  WM_GETOBJECT = 0x003D,
  WM_NOTIFY = 0x004E,
  WM_CONTEXTMENU = 0x007B,
  WM_STYLECHANGED = 0x007D,
  WM_DISPLAYCHANGE = 0x007E,
  WM_NCDESTROY = 0x0082,
  WM_NCCALCSIZE = 0x0083,
  WM_NCHITTEST = 0x0084,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_INITDIALOG = 0x0110,
  WM_COMMAND = 0x0111,
  WM_SYSCOMMAND = 0x0112,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_INITMENUPOPUP = 0x0117,
  WM_CTLCOLOREDIT = 0x0133,
  WM_CTLCOLORBTN = 0x0135,
  WM_CTLCOLORSTATIC = 0x0138,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_MOUSEHWHEEL = 0x020E,
  WM_CAPTURECHANGED = 0x0215,
  WM_DROPFILES = 0x0233,
  WM_USER = 0x0400,
};

// Dialog command ids.
enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// Window-long indices (this layer's values).
enum : int {
  GWL_HWNDPARENT = -25,
  GWL_USERDATA = -21,
  GWL_EXSTYLE = -20,
  GWL_STYLE = -16,
  GWL_ID = -12,
  DWL_DLGPROC = -8,
  GWL_WNDPROC = -4,
};
// The one extended style a window view keeps: it takes dropped files.
enum : LONG { WS_EX_ACCEPTFILES = 0x10 };

// ShowWindow commands (this layer's values).
enum : int {
  SW_HIDE = 0,
  SW_SHOWNA = 1,
  SW_SHOW = 2,
  SW_SHOWMINIMIZED = 3,
  SW_SHOWMAXIMIZED = 4,
  SW_RESTORE = 5,
};

// SetWindowPos flags (this layer's values).
enum : UINT {
  SWP_NOMOVE = 1,
  SWP_NOSIZE = 2,
  SWP_NOZORDER = 4,
};

// Key modifier flags of translated keys and accelerators.
enum : UINT {
  FVIRTKEY = 1,
  FSHIFT = 4,
  FCONTROL = 8,  // the Command key's stand-in (Control on Linux)
  FALT = 16,
  FLWIN = 32,  // the Control key's stand-in (Super on Linux)
};

// Menus.
enum : UINT {
  MIIM_ID = 1,
  MIIM_STATE = 2,
  MIIM_TYPE = 4,
  MIIM_SUBMENU = 8,
  MIIM_DATA = 16,
  MIIM_NOACCELPARSE = 0x40000000,  // leave the item's key equivalent alone

  MFT_STRING = 0,
  MFT_BITMAP = 4,
  MFT_SEPARATOR = 0x800,

  MFS_ENABLED = 0,
  MFS_GRAYED = 3,
  MFS_DISABLED = 3,
  MFS_CHECKED = 8,

  MF_STRING = 0,
  MF_GRAYED = 1,
  MF_DISABLED = 2,
  MF_BITMAP = 4,
  MF_CHECKED = 8,
  MF_POPUP = 0x10,
  MF_BYCOMMAND = 0,
  MF_BYPOSITION = 0x400,
  MF_SEPARATOR = 0x800,

  TPM_NONOTIFY = 0x80,
  TPM_RETURNCMD = 0x100,
};

// Waits.
enum : DWORD {
  WAIT_OBJECT_0 = 0,
  WAIT_TIMEOUT = 258,
  WAIT_FAILED = 0xFFFFFFFFu,
  INFINITE = 0xFFFFFFFFu,
};

#ifndef MAX_PATH
#define MAX_PATH 1024
#endif

// Platform key-modifier bits of a menu key equivalent.
enum : UINT {
  WINLAYER_KEYMOD_SHIFT = 0x20000,
  WINLAYER_KEYMOD_CONTROL = 0x40000,   // the Control key (Super on Linux)
  WINLAYER_KEYMOD_OPTION = 0x80000,    // Alt
  WINLAYER_KEYMOD_COMMAND = 0x100000,  // Ctrl on Linux
};

// Key-equivalent characters of special keys (private-use code points of the platform's menus).
enum : uint16_t {
  WINLAYER_KEY_UP = 0xF700,
  WINLAYER_KEY_DOWN = 0xF701,
  WINLAYER_KEY_LEFT = 0xF702,
  WINLAYER_KEY_RIGHT = 0xF703,
  WINLAYER_KEY_F1 = 0xF704,  // F1 to F24: 0xF704 to 0xF71B
  WINLAYER_KEY_INSERT = 0xF727,
  WINLAYER_KEY_DELETE = 0xF728,
  WINLAYER_KEY_HOME = 0xF729,
  WINLAYER_KEY_END = 0xF72B,
  WINLAYER_KEY_PAGEUP = 0xF72C,
  WINLAYER_KEY_PAGEDOWN = 0xF72D,
};
