// Cursors on GDK: named cursors, the built-in pictures, ".cur" files decoded from memory, and
// hiding with relative tracking (movement is summed and the pointer put back).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "framework/PlatformFolders_linux.h"
#include "windowing/drawing/winlayer_cursorfile.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_cursor.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_mouse.h"

struct HCURSOR__ {
  GdkCursor* cursor = nullptr;  // null: the window's default, the arrow
};

WINLAYER_CursorResource* WINLAYER_curmodule_cursorresource_head = nullptr;

namespace {

// The cursor in effect, recorded even while hidden so that it can be restored.
HCURSOR g_current = nullptr;
// What the program last asked for; null after a request for null, although g_current then holds
// the arrow.
HCURSOR g_lastSet = nullptr;
int g_counter = 0;
bool g_relative = false;
// The position reported to callers while g_relative is set; the real pointer stays near the anchor
// meanwhile.
POINT g_tracked{};                    // screen, y up
double g_anchorX = 0, g_anchorY = 0;  // where the hidden pointer is held (root, y down)

GdkDisplay* Display() {
  return gdk_display_get_default();
}

GdkDevice* Pointer() {
  GdkDisplay* d = Display();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

// Every cursor made lives for the process: handles are never freed by their holders.
HCURSOR Keep(GdkCursor* c) {
  // Handles point at the records, not into the vector, so they stay valid when the vector grows.
  static std::vector<std::unique_ptr<HCURSOR__>> made;
  if (!c) return nullptr;
  made.push_back(std::make_unique<HCURSOR__>(HCURSOR__{c}));
  return made.back().get();
}

HCURSOR Named(const char* name) {
  return Keep(Display() ? gdk_cursor_new_from_name(Display(), name) : nullptr);
}

HCURSOR FromPicture(const uint8_t picture[256]) {
  if (!Display()) return nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = picture[y * 16 + x];
      // The high nibble is grey and the low nibble alpha; times 0x11 stretches 0-15 to 0-255. 0xF8
      // gives grey 0xFF, alpha 0x88.
      const guchar grey = static_cast<guchar>((v >> 4) * 0x11),
                   alpha = static_cast<guchar>((v & 15) * 0x11);
      guchar* p = px + y * stride + x * 4;
      p[0] = p[1] = p[2] = grey;
      p[3] = alpha;
    }
  HCURSOR c = Keep(gdk_cursor_new_from_pixbuf(Display(), pb, 8, 8));
  g_object_unref(pb);
  return c;
}

// One diagonal picture serves both diagonal cursors; the second is its mirror image.
HCURSOR Picture(WinLayerCursorPicture which, bool mirrored) {
  uint8_t px[256], flipped[256];
  WINLAYER_DrawCursorPicture(which, px);
  if (!mirrored) return FromPicture(px);
  WINLAYER_MirrorCursorPicture(px, flipped);
  return FromPicture(flipped);
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the regular-file test below then
  // rejects.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < (16 << 20);
  if (ok) {
    out->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // A read may return fewer bytes than asked. An error or early end leaves got short, and the
    // whole read fails.
    while (got < out->size()) {
      const ssize_t n = read(fd, out->data() + got, out->size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == out->size();
  }
  close(fd);
  return ok;
}

// A ".cur" file decoded from memory: nothing is written anywhere.
GdkPixbuf* CursorFileImage(const std::string& path, int* hx, int* hy) {
  std::vector<uint8_t> bytes;
  WinLayerCursorFile cur;
  if (!ReadFile(path, &bytes) || !WINLAYER_ParseCursorFile(bytes.data(), bytes.size(), &cur))
    return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pb = nullptr;
  if (gdk_pixbuf_loader_write(loader, cur.iconBytes.data(), cur.iconBytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns this pixbuf, so it needs its own reference to outlive the unref below. The
    // hotspot outputs are written only on success, which leaves the caller's values in place for
    // the next attempt.
    pb = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pb) g_object_ref(pb);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  if (pb) {
    *hx = cur.hotspotX;
    *hy = cur.hotspotY;
  }
  return pb;
}

bool EndsWithCur(const std::string& s) {
  return s.size() >= 5 && g_ascii_strcasecmp(s.c_str() + s.size() - 4, ".cur") == 0;
}

// An image by name: a path (".cur" files first), or a name in the application's resources.
GdkPixbuf* ImageByName(const char* name, int* hx, int* hy) {
  if (!name) return nullptr;
  std::string s = name;
  // A bare name "pan" tries pan.cur in the resources folder, then pan there. The final plain image
  // load carries no hotspot, so hx and hy keep what the caller passed.
  if (s.find('/') == std::string::npos && s.size() < 1024) {
    const std::string folder = plugin::folders::Resources();
    if (GdkPixbuf* pb = CursorFileImage(folder + "/" + s + ".cur", hx, hy)) return pb;
    s = folder + "/" + s;
  } else if (EndsWithCur(s)) {
    if (GdkPixbuf* pb = CursorFileImage(s, hx, hy)) return pb;
  }
  return gdk_pixbuf_new_from_file(s.c_str(), nullptr);
}

HCURSOR FromImage(GdkPixbuf* pb, int hx, int hy) {
  if (!pb || !Display()) return nullptr;
  // The hotspot is capped at the last pixel: x 20 in a 16-pixel-wide image becomes 15.
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  HCURSOR c =
      Keep(gdk_cursor_new_from_pixbuf(Display(), pb, std::min(hx, w - 1), std::min(hy, h - 1)));
  g_object_unref(pb);
  return c;
}

void Apply(GdkCursor* cursor) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(l->data));
    // A top-level that is not realized has no GdkWindow yet and is skipped;
    // WinLayerReapplyProgramCursor can catch it up later.
    if (gw) gdk_window_set_cursor(gw, cursor);
  }
  g_list_free(tops);
}

void ArrowUnlessCurrent() {
  const HCURSOR arrow = WINLAYER_LoadCursor(IDC_ARROW);
  // The arrow is passed as a handle, not as null, so g_lastSet becomes the arrow as well.
  if (g_current != arrow) WINLAYER_SetCursor(arrow);
}

}  // namespace

HCURSOR WINLAYER_LoadCursor(INT_PTR id) {
  static HCURSOR arrow, ibeam, up, ew, ns, hand, move, nwse, nesw, no;
  auto once = [](HCURSOR& slot, auto make) {
    // A slot is filled on first use and then reused. A failed creation leaves it null, so the next
    // call tries again.
    if (!slot) slot = make();
    return slot;
  };
  switch (id) {
    case IDC_ARROW:
      return once(arrow, [] { return Named("default"); });
    case IDC_IBEAM:
      return once(ibeam, [] { return Named("text"); });
    case IDC_UPARROW:
      return once(up, [] { return Named("n-resize"); });
    case IDC_SIZEWE:
      return once(ew, [] { return Named("ew-resize"); });
    case IDC_SIZENS:
      return once(ns, [] { return Named("ns-resize"); });
    case IDC_HAND:
      return once(hand, [] { return Named("grab"); });
    case IDC_SIZEALL:
      return once(move, [] { return Picture(WinLayerCursorPicture::Move, false); });
    case IDC_SIZENWSE:
      return once(nwse, [] { return Picture(WinLayerCursorPicture::DiagonalResize, false); });
    case IDC_SIZENESW:
      return once(nesw, [] { return Picture(WinLayerCursorPicture::DiagonalResize, true); });
    case IDC_NO:
      return once(no, [] { return Picture(WinLayerCursorPicture::NotAllowed, false); });
    default:
      break;
  }
  // Reached only for ids not handled above, so a resource cannot replace a standard cursor. New
  // entries go to the head, so the latest registration of an id wins.
  for (WINLAYER_CursorResource* r = WINLAYER_curmodule_cursorresource_head; r; r = r->next) {
    if (r->id != id) continue;
    if (!r->cursor) {
      // A ".cur" file overwrites the registered hotspot with its own; other images use the
      // registered one.
      GdkPixbuf* pb = ImageByName(r->name, &r->hotspotX, &r->hotspotY);
      r->cursor = FromImage(pb, r->hotspotX, r->hotspotY);
    }
    return r->cursor;
  }
  return nullptr;
}

HCURSOR WINLAYER_LoadCursorFromFile(const char* name) {
  // An image without a hotspot of its own gets the top left corner.
  int hx = 0, hy = 0;
  GdkPixbuf* pb = ImageByName(name, &hx, &hy);
  return FromImage(pb, hx, hy);
}

WINLAYER_CursorResource* WINLAYER_Register_Cursor_Resource(INT_PTR id, const char* name,
                                                           int hotspotX, int hotspotY) {
  // The name pointer is stored, not copied, and read when the cursor is first loaded, so the
  // string must stay alive.
  auto* r = new WINLAYER_CursorResource{id,       name,    hotspotX,
                                        hotspotY, nullptr, WINLAYER_curmodule_cursorresource_head};
  WINLAYER_curmodule_cursorresource_head = r;
  return r;
}

void WINLAYER_SetCursor(HCURSOR cursor) {
  if (!cursor) {
    g_lastSet = nullptr;
    cursor = WINLAYER_LoadCursor(IDC_ARROW);
  } else {
    g_lastSet = cursor;
  }
  g_current = cursor;
  // While hidden, the choice is only recorded; WINLAYER_ShowCursor applies it when the counter
  // returns to 0.
  if (g_counter >= 0) Apply(cursor ? cursor->cursor : nullptr);
}

HCURSOR WINLAYER_GetCursor() {
  return g_current;
}
HCURSOR WINLAYER_GetLastSetCursor() {
  return g_lastSet;
}

void GetCursorPos(POINT* p) {
  if (!p) return;
  if (g_relative) {
    *p = g_tracked;
    return;
  }
  *p = POINT{};
  GdkDevice* pointer = Pointer();
  if (!pointer) return;
  double x = 0, y = 0;
  // GDK's y grows downward, so it is flipped before rounding: height 1080 and y 100.3 give
  // floor(980.2), or 980.
  gdk_window_get_device_position_double(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
  *p = POINT{static_cast<int32_t>(std::floor(x + 0.5)),
             static_cast<int32_t>(std::floor(WinLayerScreenHeight() - y + 0.5))};
}

int WINLAYER_ShowCursor(bool show) {
  // Calls nest, and only crossing between 0 and -1 acts: two hides need two shows before the
  // cursor returns.
  g_counter += show ? 1 : -1;
  GdkDevice* pointer = Pointer();
  if (!show && g_counter == -1) {
    // The position must be read before g_relative is set, because GetCursorPos returns g_tracked
    // itself from then on.
    if (!g_relative) GetCursorPos(&g_tracked);
    g_relative = true;
    g_anchorX = g_tracked.x;
    g_anchorY = WinLayerScreenHeight() - g_tracked.y;
    Apply(Display() ? gdk_cursor_new_from_name(Display(), "none") : nullptr);
  } else if (show && g_counter == 0) {
    g_relative = false;
    Apply(g_current ? g_current->cursor : nullptr);
    // The pointer was held at the anchor, so it is moved to where the program has been told it is.
    if (pointer)
      gdk_device_warp(pointer, gdk_screen_get_default(), g_tracked.x,
                      static_cast<int>(WinLayerScreenHeight() - g_tracked.y));
  }
  return g_counter;
}

bool WINLAYER_IsCursorVisible() {
  return g_counter >= 0;
}

bool WINLAYER_SetCursorPos(int x, int y) {
  // While hidden only the reported position moves; the anchor stays, so later movement is still
  // measured from it.
  if (g_relative) {
    g_tracked = POINT{x, y};
    return true;
  }
  GdkDevice* pointer = Pointer();
  if (!pointer) return false;
  gdk_device_warp(pointer, gdk_screen_get_default(), x,
                  static_cast<int>(WinLayerScreenHeight() - y));
  return true;
}

// Adds one motion event to the hidden position; returns false when tracking is off. With the
// anchor at (500, 400), an event at (507, 397) adds 7 to x and 3 to y, since y is flipped. Warping
// back makes the next event measure from the anchor again.
bool WinLayerTrackHiddenMotion(double xRoot, double yRoot) {
  if (!g_relative) return false;
  const int dx = static_cast<int>(xRoot - g_anchorX), dy = static_cast<int>(yRoot - g_anchorY);
  // The warp back can itself produce an event at the anchor, which must count as no movement.
  // Fractions below a pixel also end here without a warp, so they can build up to a whole one.
  if (dx == 0 && dy == 0) return true;
  g_tracked.x += dx;
  g_tracked.y -= dy;
  if (GdkDevice* pointer = Pointer())
    gdk_device_warp(pointer, gdk_screen_get_default(), static_cast<int>(g_anchorX),
                    static_cast<int>(g_anchorY));
  return true;
}

void WinLayerReapplyProgramCursor(GtkWidget* view) {
  // Nothing to restore if the program last asked for null, and a hidden cursor must stay hidden.
  if (!g_lastSet || g_counter < 0) return;
  GdkWindow* shown = gtk_widget_get_window(gtk_widget_get_toplevel(view));
  // The window's own cursor is compared too, because a window realized after the last Apply does
  // not have it yet.
  if (g_lastSet != g_current || (shown && gdk_window_get_cursor(shown) != g_lastSet->cursor))
    WINLAYER_SetCursor(g_lastSet);
}

void WinLayerInstallCursorHooks() {
  g_winlayer_mouse_hooks.arrowCursor = ArrowUnlessCurrent;
}

SHORT GetAsyncKeyState(int vk) {
  GdkDevice* pointer = Pointer();
  if (!pointer) return 0;
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &mask);
  guint bit = 0;
  // GDK numbers the middle button 2 and the right button 3, so codes 2 and 4 map crosswise. An
  // unknown code leaves bit at 0 and reads as up.
  switch (vk) {
    case 1:
      bit = GDK_BUTTON1_MASK;
      break;
    case 2:
      bit = GDK_BUTTON3_MASK;
      break;
    case 4:
      bit = GDK_BUTTON2_MASK;
      break;
    case 16:
      bit = GDK_SHIFT_MASK;
      break;
    case 17:
      bit = GDK_CONTROL_MASK;
      break;
    case 18:
      bit = GDK_MOD1_MASK;
      break;
    case 91:
      bit = IsRightClickEmulateEnabled() ? 0 : (GDK_SUPER_MASK | GDK_MOD4_MASK);
      break;
    default:
      break;
  }
  // As a SHORT, 0x8000 is negative, so callers can test the sign or the bit. The low bit is never
  // set.
  return (mask & bit) ? static_cast<SHORT>(0x8000) : 0;
}
