/*
 * Implements small Win32-style calls on the C++ and POSIX libraries, mostly as independent
 * functions. The global-memory calls belong together: the allocator writes a header in front of
 * each block and the others reach it by stepping back from the caller's pointer, so they accept
 * only pointers from that allocator. The keyed settings call fills the globals defined here,
 * without a lock, and passes the profile path on to the ini code.
 */
#include "windowing/system/winlayer_misc.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "windowing/system/winlayer_ini.h"

std::string g_winlayer_appname;
std::string g_winlayer_fontpangram;
WinLayerDragDropCallbacks g_winlayer_ddrop;

namespace {

// 1601-01-01 to 1970-01-01 in 100-nanosecond units.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;

unsigned char s_rightclickemulate = 1;

struct GlobalHeader {
  uint32_t size;
  uint32_t lockCount;
};

GlobalHeader* HeaderOf(void* p) {
  return static_cast<GlobalHeader*>(p) - 1;
}

// One second is 10000000 units. Second 0 gives 116444736000000000, or 0x019DB1DED53E8000, stored
// as high 0x019DB1DE and low 0xD53E8000.
void ToFileTime(time_t seconds, FILETIME* out) {
  if (!out) return;
  const uint64_t t = static_cast<uint64_t>(seconds) * 10000000ULL + kUnixEpochAsFileTime;
  out->dwLowDateTime = static_cast<DWORD>(t);
  out->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

// Inverted sides count as empty too, which lets WinIntersectRect recognise rectangles that do not
// meet.
bool IsEmpty(const RECT& r) {
  return r.right <= r.left || r.bottom <= r.top;
}
// Stricter than IsEmpty: {0, 0, 0, 5} is empty but not a point, so a union still takes it in.
bool IsPoint(const RECT& r) {
  return r.left == r.right && r.top == r.bottom;
}

}  // namespace

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

DWORD GetTickCount() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  // The cast drops the high bits. Unsigned subtraction survives the wrap: from 0xFFFFFFFB to 5 is
  // 10 ms.
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

BOOL GetFileTime(int fd, FILETIME* creation, FILETIME* access, FILETIME* write) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return FALSE;
  ToFileTime(st.st_ctime, creation);
  ToFileTime(st.st_atime, access);
  ToFileTime(st.st_mtime, write);
  return TRUE;
}

BOOL WINLAYER_PtInRect(const RECT* r, POINT p) {
  if (!r) return FALSE;
  // With top 10 and bottom 0 the range becomes 0 <= y < 10, so the numerically larger edge is
  // outside whichever way up the rectangle is. The x sides are not reordered: left beyond right
  // contains nothing.
  const int32_t low = std::min(r->top, r->bottom);
  const int32_t high = std::max(r->top, r->bottom);
  return p.x >= r->left && p.x < r->right && p.y >= low && p.y < high ? TRUE : FALSE;
}

BOOL WinOffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

BOOL WinSetRect(RECT* r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL WinIntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst) return FALSE;
  *dst = RECT{0, 0, 0, 0};
  if (!a || !b || IsEmpty(*a) || IsEmpty(*b)) return FALSE;
  *dst = RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
              std::min(a->bottom, b->bottom)};
  // {0, 0, 10, 10} and {10, 0, 20, 10} leave {10, 0, 10, 10} in dst and answer FALSE. Rectangles
  // that lie apart leave inverted sides there, so the result matters before dst is used.
  return IsEmpty(*dst) ? FALSE : TRUE;
}

// dst may be a or b, since the new rectangle is complete before it is assigned. A null argument
// leaves dst as it was.
void WinUnionRect(RECT* dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return;
  if (IsPoint(*a)) {
    *dst = *b;
  } else if (IsPoint(*b)) {
    *dst = *a;
  } else {
    *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
}

int MulDiv(int a, int b, int c) {
  if (c == 0) return 0;
  // Working in double keeps a * b from overflowing an int. 7 * 3 / 2 gives 10 and -7 * 3 / 2 gives
  // -10. Truncating before the range check lets a quotient just above the largest int, by less
  // than one, still fit.
  const double q = std::trunc(static_cast<double>(a) * b / c);
  // Converting an out-of-range double is undefined; Win32 answers -1 for an overflow.
  if (q < std::numeric_limits<int>::min() || q > std::numeric_limits<int>::max()) return -1;
  return static_cast<int>(q);
}

unsigned int _controlfp(unsigned int, unsigned int) {
  return 0;
}

char* lstrcpyn(char* dst, const char* src, int n) {
  if (!dst || n < 1) return dst;
  if (!src) src = "";
  // strnlen stops after n - 1 bytes, so src needs no NUL within that length. With n 4, "abcdef"
  // becomes "abc".
  const size_t len = strnlen(src, static_cast<size_t>(n - 1));
  std::memcpy(dst, src, len);
  dst[len] = '\0';
  return dst;
}

void* GlobalAlloc(UINT, INT_PTR size) {
  // A negative size is treated as 0, which still yields a block with a header and a non-null
  // pointer.
  if (size < 1) size = 0;
  // The header keeps the size in 32 bits.
  if (static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* h = static_cast<GlobalHeader*>(std::malloc(sizeof(GlobalHeader) + size));
  if (!h) return nullptr;
  *h = GlobalHeader{static_cast<uint32_t>(size), 0};
  return h + 1;
}

// Locking only counts: the block never moves, and GlobalFree releases it whatever the count.
void* GlobalLock(void* p) {
  if (p) ++HeaderOf(p)->lockCount;
  return p;
}

BOOL GlobalUnlock(void* p) {
  if (!p) return FALSE;
  GlobalHeader* h = HeaderOf(p);
  // The count stops at 0, so an extra unlock cannot wrap it. After two locks, the first unlock
  // answers TRUE and the second FALSE.
  if (h->lockCount > 0) --h->lockCount;
  return h->lockCount > 0 ? TRUE : FALSE;
}

INT_PTR GlobalSize(void* p) {
  return p ? static_cast<INT_PTR>(HeaderOf(p)->size) : 0;
}

void GlobalFree(void* p) {
  if (p) std::free(HeaderOf(p));
}

DWORD GetTempPath(DWORD size, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string path = env && *env ? env : "/tmp/";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are already gone, so "/var/tmp//" ends as "/var/tmp/", while the root stays
  // "/" and gains no second one.
  if (path != "/") path += '/';
  if (!buffer || size < 1) return static_cast<DWORD>(path.size() + 1);
  // "/tmp/" has length 5 and needs size 6. Size 6 returns 5 and size 5 returns 6, so a result
  // below size means the path was written.
  if (path.size() + 1 > size) {
    buffer[0] = '\0';
    return static_cast<DWORD>(path.size() + 1);
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL WINLAYER_GenerateGUID(GUID* guid) {
  if (!guid) return FALSE;
  unsigned char b[16];
  // The bytes go to a local buffer first, so a failed or short read leaves the caller's GUID
  // untouched.
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return FALSE;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // the standard variant
  std::memcpy(guid, b, sizeof b);
  return TRUE;
}

int WINLAYER_GetOSXVersion() {
  return 0;
}

void WINLAYER_DisableAppNap(int delta) {
  WINLAYER_DisableAppNapEx(delta, 0);
}

void WINLAYER_DisableAppNapEx(int, int) {}

bool IsRightClickEmulateEnabled() {
  return s_rightclickemulate != 0;
}

void WINLAYER_EnableRightClickEmulate(int enable) {
  s_rightclickemulate = enable ? 1 : 0;
}

void* WINLAYER_ExtendedAPI(const char* key, void* value) {
  if (!key) return nullptr;
  // Read as text only under the three text keys; for the callback keys value is stored as it is
  // and never dereferenced.
  const char* text = static_cast<const char*>(value);
  if (std::strcmp(key, "APPNAME") == 0) {
    g_winlayer_appname = text ? text : "";
    return nullptr;
  }
  if (std::strcmp(key, "INIFILE") == 0) {
    WINLAYER_Internal_SetDefaultProfile(text);
    return nullptr;
  }
  if (std::strcmp(key, "FONTPANGRAM") == 0) {
    g_winlayer_fontpangram = text ? text : "";
    return nullptr;
  }
  struct Slot {
    const char* key;
    void** slot;
  };
  const Slot callbacks[] = {
      {"WINLAYER_DDrop_onDragLeave", &g_winlayer_ddrop.onDragLeave},
      {"WINLAYER_DDrop_onDragOver", &g_winlayer_ddrop.onDragOver},
      {"WINLAYER_DDrop_onDragEnter", &g_winlayer_ddrop.onDragEnter},
      {"WINLAYER_DDrop_getDroppedFileTargetPath", &g_winlayer_ddrop.getDroppedFileTargetPath},
  };
  // A null value clears the callback, and its answer is then the same null an unknown key gets.
  for (const Slot& s : callbacks) {
    if (std::strcmp(key, s.key) == 0) {
      *s.slot = value;
      return value;
    }
  }
  return nullptr;
}
