/*
 * Carries file drags between the toolkit code and the window layer. Incoming drags go to the hooks
 * in g_winlayer_ddrop, and a drop becomes WM_DROPFILES, with the paths in a block that lives only
 * for that call. For outgoing drags it remembers one name and writer, which
 * WINLAYER_Internal_WriteDragFile consumes, so a writer runs at most once per offer.
 */
#include "windowing/input/winlayer_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "windowing/input/winlayer_clipboard.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

std::string g_dragName;
WINLAYER_DragWriteCallback g_dragWriter = nullptr;

// Halves round upwards on both sides of zero: 1.5 becomes 2 and -1.5 becomes -1.
POINT Rounded(double x, double y) {
  return POINT{static_cast<int32_t>(std::floor(x + 0.5)),
               static_cast<int32_t>(std::floor(y + 0.5))};
}

// Both separators count; a name ending in one gives an empty result, which
// WINLAYER_Internal_HasDragFile treats as no file.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void WINLAYER_Internal_DragEnter(const std::vector<std::string>& paths, double viewX, double viewY,
                                 double screenX, double screenY) {
  auto hook = reinterpret_cast<WINLAYER_DragEnterHook>(g_winlayer_ddrop.onDragEnter);
  if (!hook) return;
  HDROP block = WINLAYER_MakeDropFiles(paths, Rounded(viewX, viewY), false);
  if (!block) return;
  // The block carries the point in the view, the argument the point on the screen. The block is
  // freed next, so the hook must copy what it wants to keep.
  hook(block, Rounded(screenX, screenY));
  GlobalFree(block);
}

void WINLAYER_Internal_DragOver(double screenX, double screenY) {
  if (auto hook = reinterpret_cast<WINLAYER_DragOverHook>(g_winlayer_ddrop.onDragOver))
    hook(Rounded(screenX, screenY));
}

void WINLAYER_Internal_DragLeave() {
  if (auto hook = reinterpret_cast<WINLAYER_DragLeaveHook>(g_winlayer_ddrop.onDragLeave)) hook();
}

bool WINLAYER_Internal_DropFiles(HWND view, const std::vector<std::string>& paths, double x,
                                 double y) {
  auto w = WINLAYER_Windows().Find(view);  // held through the delivery
  if (!w || w->destroyState || !w->acceptsFiles || paths.empty()) return false;
  HDROP block = WINLAYER_MakeDropFiles(paths, Rounded(x, y), false);
  if (!block) return false;
  WINLAYER_Internal_MessageEntry(*w, WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
  GlobalFree(block);
  // True means the message was delivered, whatever the handler did with the files.
  return true;
}

// Climbs from the deepest view and picks the first below the receiver that accepts files. The
// receiver is the fallback without a check of its own; WINLAYER_Internal_DropFiles makes that
// check.
HWND WINLAYER_Internal_DropTaker(HWND receiver, HWND deepest) {
  std::vector<std::shared_ptr<WinLayerWindow>> chain;
  auto w = WINLAYER_Windows().Find(deepest);
  for (; w && w->handle != receiver; w = WINLAYER_Windows().Find(w->parent)) chain.push_back(w);
  if (!w) return receiver;  // the deepest view lies outside the receiver
  for (const auto& v : chain)
    if (!v->isNative && !v->destroyState && v->acceptsFiles) return v->handle;
  return receiver;
}

HWND WINLAYER_Internal_ContentViewOf(HWND view) {
  auto w = WINLAYER_Windows().Find(view);
  while (w && !w->isTopLevel) w = WINLAYER_Windows().Find(w->parent);
  return w ? w->handle : nullptr;
}

POINT WINLAYER_Internal_DragIconHotspot(const RECT* from, bool flipped, int viewHeight, double px,
                                        double py, int size) {
  if (!from) return POINT{size / 2, size / 2};
  // The rectangle's upper edge measured downwards, like py. Unflipped, with height 200 and edges
  // at 50 and 80, it is 120, so a pointer at y 130 gives a hotspot y of 10.
  const int top =
      flipped ? std::min(from->top, from->bottom) : viewHeight - std::max(from->top, from->bottom);
  return POINT{static_cast<int32_t>(std::floor(px + 0.5)) - std::min(from->left, from->right),
               static_cast<int32_t>(std::floor(py + 0.5)) - top};
}

void WINLAYER_Internal_RememberDragFile(const char* name, WINLAYER_DragWriteCallback callback) {
  g_dragName = name ? name : "";
  g_dragWriter = callback;
}

bool WINLAYER_Internal_HasDragFile() {
  return g_dragWriter && !BaseName(g_dragName).empty();
}

void WINLAYER_FinishDragDrop() {
  WINLAYER_Internal_RememberDragFile(nullptr, nullptr);
}

std::string WINLAYER_Internal_WriteDragFile() {
  const std::string name = BaseName(g_dragName);
  // Copied before the offer is cleared. Clearing first means that a request arriving while the
  // writer runs finds no offer.
  const WINLAYER_DragWriteCallback writer = g_dragWriter;
  WINLAYER_FinishDragDrop();
  if (!writer || name.empty() || name == "." || name == "..") return "";
  char tmp[MAX_PATH];
  if (GetTempPath(sizeof tmp, tmp) == 0 || !tmp[0]) return "";
  // mkdtemp makes the folder this user's own (mode 0700) under a name no one can guess.
  std::string folder = std::string(tmp) + "stompforge-drag-XXXXXX";
  // mkdtemp replaces the X's in place, so folder then holds the real name.
  if (!mkdtemp(folder.data())) return "";
  const std::string path = folder + "/" + name;
  writer(path.c_str());
  struct stat st;
  // lstat does not follow links, so a symbolic link is refused as well as a missing file.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    // Removes the folder only if it is empty. On success it stays, because the destination reads
    // the file later.
    rmdir(folder.c_str());
    return "";
  }
  return path;
}
