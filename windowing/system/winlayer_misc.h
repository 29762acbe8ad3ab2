#pragma once
// The small Win32 system calls of the layer: time, rectangles and arithmetic, global memory,
// the temporary folder, GUIDs, and the layer's keyed settings. Any thread unless noted.

#include <string>

#include "windowing/system/winlayer_types.h"

// ---- time ----------------------------------------------------------------------------------

// Sleeps ms milliseconds (0: 100 microseconds); the whole 32-bit range is slept, never wrapped.
void Sleep(DWORD ms);
// Milliseconds of a monotonic clock, wrapping at 32 bits: only differences are meaningful.
DWORD GetTickCount();
// The descriptor's change (as creation), access and modification times in whole seconds as
// 100-nanosecond units since 1601; each output may be null. FALSE for a bad descriptor.
BOOL GetFileTime(int fd, FILETIME* creation, FILETIME* access, FILETIME* write);

// ---- rectangles and arithmetic -------------------------------------------------------------

// left <= x < right and between top and bottom in either order (y-up rectangles work).
BOOL WINLAYER_PtInRect(const RECT* r, POINT p);
BOOL WinOffsetRect(RECT* r, int dx, int dy);
BOOL WinSetRect(RECT* r, int left, int top, int right, int bottom);
// dst is cleared, then the overlap when neither rectangle is empty (even an empty overlap, such
// as the shared edge of two touching rectangles); TRUE when the overlap is not empty.
BOOL WinIntersectRect(RECT* dst, const RECT* a, const RECT* b);
// A single-point rectangle adds nothing; otherwise the smallest rectangle holding both.
void WinUnionRect(RECT* dst, const RECT* a, const RECT* b);
// a * b / c truncated toward zero; 0 when c is 0, -1 when the result does not fit an int.
int MulDiv(int a, int b, int c);
// Floating-point control is left to the platform: does nothing, returns 0.
unsigned int _controlfp(unsigned int value, unsigned int mask);
// Copies at most n - 1 bytes and a NUL (n below 1: dst untouched). Returns dst.
char* lstrcpyn(char* dst, const char* src, int n);

// ---- global memory -------------------------------------------------------------------------
// Blocks with their size and a lock count kept in front of the pointer handed out.

void* GlobalAlloc(UINT flags, INT_PTR size);  // flags unused; not cleared; null on failure
void* GlobalLock(void* p);
BOOL GlobalUnlock(void* p);  // TRUE while still locked
INT_PTR GlobalSize(void* p);
void GlobalFree(void* p);

// ---- system --------------------------------------------------------------------------------

// "$TMPDIR" (else "/tmp/") ending in exactly one '/'. Returns its length; when it does not fit
// in size bytes, writes "" and returns the size it needs (with the NUL): a cut path would name
// another folder.
DWORD GetTempPath(DWORD size, char* buffer);
// A new random (version 4) GUID; TRUE when the system gave random bytes.
BOOL WINLAYER_GenerateGUID(GUID* guid);
// The macOS version code: 0 on Linux, which callers read as "not macOS".
int WINLAYER_GetOSXVersion();
// Idle throttling (app nap) is macOS only: these do nothing on Linux.
void WINLAYER_DisableAppNap(int delta);
void WINLAYER_DisableAppNapEx(int delta, int flags);

// Control-click as right click; on by default. Main thread.
bool IsRightClickEmulateEnabled();
void WINLAYER_EnableRightClickEmulate(int enable);

// Keyed settings, keys compared exactly: "APPNAME" and "FONTPANGRAM" keep a copy of the text,
// "INIFILE" replaces the default profile path (null: back to the one in HOME); these answer 0.
// "WINLAYER_DDrop_onDragLeave", "WINLAYER_DDrop_onDragOver", "WINLAYER_DDrop_onDragEnter" and
// "WINLAYER_DDrop_getDroppedFileTargetPath" keep the callback and answer it. Others answer 0.
// Main thread (at start-up).
void* WINLAYER_ExtendedAPI(const char* key, void* value);

// What WINLAYER_ExtendedAPI stored, for the layer's other parts.
struct WinLayerDragDropCallbacks {
  void* onDragLeave = nullptr;
  void* onDragOver = nullptr;
  void* onDragEnter = nullptr;
  void* getDroppedFileTargetPath = nullptr;
};
extern std::string g_winlayer_appname;
extern std::string g_winlayer_fontpangram;
extern WinLayerDragDropCallbacks g_winlayer_ddrop;
