/*
 * Runs Win32-style clipboard sessions on top of an installed WinLayerPasteboard, and packs and
 * reads dropped-file blocks. OpenClipboard takes a snapshot of the formats on offer and
 * EnumClipboardFormats walks it, while GetClipboardData asks the pasteboard afresh. Handles passed
 * to SetClipboardData wait in a list until CloseClipboard turns them into a single Write. The same
 * block layout serves CF_HDROP data in both directions and the DragQuery functions.
 */
#include "windowing/input/winlayer_clipboard.h"

#include <algorithm>
#include <cstring>

#include "windowing/system/winlayer_misc.h"

const char* const WINLAYER_TEXT_TYPE = "UTF8_STRING";

namespace {

// Not owned, so the installed object must outlive its use here. While it is null, opening finds no
// formats, reads return null and pending writes are freed unwritten.
WinLayerPasteboard* g_pasteboard = nullptr;

// The list owns each handle from SetClipboardData until DiscardPending frees it.
struct Pending {
  UINT format;
  void* handle;
};

// Format n is entry n - 1; entry 1 (file lists) has no name.
std::vector<std::string> g_registered = {WINLAYER_TEXT_TYPE, ""};
// Formats found by the last OpenClipboard, in enumeration order and without duplicates.
std::vector<UINT> g_current;
std::vector<Pending> g_pending;
// Blocks handed out by GetClipboardData, kept apart from g_pending because they are freed without
// being written.
std::vector<void*> g_answered;

// Layout: bytes 0-3 hold the offset of the paths, 4-7 x, 8-11 y, byte 12 the non-client flag; a
// non-zero byte 13 makes WalkDrop refuse the block.
constexpr size_t kDropHeader = 16;

void DiscardPending() {
  for (const Pending& p : g_pending) GlobalFree(p.handle);
  g_pending.clear();
}

void* Handle(const std::string& bytes, bool nul) {
  void* h = GlobalAlloc(0, static_cast<INT_PTR>(bytes.size() + (nul ? 1 : 0)));
  if (!h) return nullptr;
  std::memcpy(h, bytes.data(), bytes.size());
  if (nul) static_cast<char*>(h)[bytes.size()] = '\0';
  g_answered.push_back(h);
  return h;
}

// CF_HDROP is refused because its slot only keeps the numbering in step and names no type.
const std::string* TypeOf(UINT format) {
  if (format < 1 || format > g_registered.size() || format == CF_HDROP) return nullptr;
  return &g_registered[format - 1];
}

std::string BlockBytes(void* h) {
  const INT_PTR size = GlobalSize(h);
  return size > 0 ? std::string(static_cast<const char*>(h), static_cast<size_t>(size))
                  : std::string();
}

// The paths of a block within size bytes; false when it cannot be walked.
bool WalkDrop(const void* block, std::vector<std::string>* paths) {
  if (!block) return false;
  const INT_PTR size = GlobalSize(const_cast<void*>(block));
  // The smallest block is 17 bytes: the header and the empty string that ends the list.
  if (size < static_cast<INT_PTR>(kDropHeader) + 1) return false;
  const auto* bytes = static_cast<const char*>(block);
  uint32_t offset;
  std::memcpy(&offset, bytes, 4);
  if (offset >= static_cast<uint64_t>(size) || bytes[13] != 0) return false;
  size_t at = offset;
  // With "/a" and "/bc" from offset 16, at moves to 19 and then 23, where a zero byte ends the
  // list.
  while (at < static_cast<size_t>(size) && bytes[at]) {
    const void* end = std::memchr(bytes + at, '\0', static_cast<size_t>(size) - at);
    if (!end) break;  // a path running off the block is not one
    const size_t n = static_cast<size_t>(static_cast<const char*>(end) - (bytes + at));
    paths->emplace_back(bytes + at, n);
    at += n + 1;
  }
  return true;
}

}  // namespace

void WINLAYER_SetPasteboard(WinLayerPasteboard* pasteboard) {
  g_pasteboard = pasteboard;
}

// Registering a name again returns its earlier number; the first new name gets 3. Numbers are
// positions in g_registered, so entries must not be removed or reordered.
UINT RegisterClipboardFormat(const char* name) {
  if (!name || !*name) return 0;
  if (std::strcmp(name, "WINLAYER__CF_TEXT") == 0) return CF_TEXT;
  for (size_t i = 0; i < g_registered.size(); ++i)
    if (i != CF_HDROP - 1 && g_registered[i] == name) return static_cast<UINT>(i + 1);
  g_registered.emplace_back(name);
  return static_cast<UINT>(g_registered.size());
}

// Handles left by a session that was not closed are dropped here. Types on the pasteboard that
// have no registered format are left out, so a format must be registered before opening to be
// enumerated.
BOOL OpenClipboard(HWND) {
  DiscardPending();
  g_current.clear();
  if (!g_pasteboard) return TRUE;
  if (g_pasteboard->HasFileList()) g_current.push_back(CF_HDROP);
  for (const std::string& type : g_pasteboard->Types()) {
    for (size_t i = 0; i < g_registered.size(); ++i) {
      const UINT f = static_cast<UINT>(i + 1);
      if (f == CF_HDROP || g_registered[i] != type) continue;
      // Enumeration finds its place by value, so a repeated format would trap it: in 3, 4, 3 the
      // successor of 4 is 3 and that of 3 is 4 again.
      bool listed = false;
      for (UINT c : g_current) listed = listed || c == f;
      if (!listed) g_current.push_back(f);
    }
  }
  return TRUE;
}

// Zero starts the walk and also ends it; a format not in the snapshot gives 0 too.
UINT EnumClipboardFormats(UINT previous) {
  if (previous == 0) return g_current.empty() ? 0 : g_current.front();
  for (size_t i = 0; i + 1 < g_current.size(); ++i)
    if (g_current[i] == previous) return g_current[i + 1];
  return 0;
}

void* GetClipboardData(UINT format) {
  if (!g_pasteboard) return nullptr;
  if (format == CF_TEXT) {
    std::string text;
    return g_pasteboard->Text(&text) ? Handle(text, true) : nullptr;
  }
  if (format == CF_HDROP) {
    const std::vector<std::string> paths = g_pasteboard->FilePaths();
    if (paths.empty()) return nullptr;
    HDROP h = WINLAYER_MakeDropFiles(paths, POINT{0, 0}, false);
    // WINLAYER_MakeDropFiles allocates without recording the block, unlike Handle, so it is listed
    // here to be freed on close.
    if (h) g_answered.push_back(h);
    return h;
  }
  const std::string* type = TypeOf(format);
  std::string bytes;
  if (!type || !g_pasteboard->Data(*type, &bytes)) return nullptr;
  return Handle(bytes, false);
}

// The block is read only at CloseClipboard and must stay valid until then.
void SetClipboardData(UINT format, void* handle) {
  if (handle) g_pending.push_back({format, handle});
}

void EmptyClipboard() {
  DiscardPending();
}

void CloseClipboard() {
  // Done before the early return, so a session that only read also gives its blocks back.
  for (void* h : g_answered) GlobalFree(h);
  g_answered.clear();
  if (g_pending.empty()) return;
  bool hasText = false, hasFiles = false;
  std::string text;
  std::vector<std::string> files;
  std::vector<WinLayerPasteboard::Item> data;
  // Repeated formats combine: the last text wins, file lists are joined in order, and other data
  // is passed on item by item.
  for (const Pending& p : g_pending) {
    if (p.format == CF_HDROP) {
      std::vector<std::string> paths;
      if (WalkDrop(p.handle, &paths)) {
        hasFiles = true;
        files.insert(files.end(), paths.begin(), paths.end());
      }
    } else if (p.format == CF_TEXT) {
      // The text up to its NUL, within the block.
      const std::string bytes = BlockBytes(p.handle);
      // A block without a NUL is taken whole, since find then returns npos; "ab\0cd" gives "ab".
      text = bytes.substr(0, bytes.find('\0'));
      hasText = true;
    } else if (const std::string* type = TypeOf(p.format)) {
      data.push_back({*type, BlockBytes(p.handle)});
    }
  }
  if (g_pasteboard && (hasText || hasFiles || !data.empty()))
    g_pasteboard->Write(hasText, text, files, data);
  DiscardPending();
}

HDROP WINLAYER_MakeDropFiles(const std::vector<std::string>& paths, POINT pt, bool nonClient) {
  size_t size = kDropHeader + 1;
  for (const std::string& p : paths) size += p.size() + 1;
  auto* block = static_cast<char*>(GlobalAlloc(0, static_cast<INT_PTR>(size)));
  if (!block) return nullptr;
  // The zeroes also supply byte 13 and the empty string after the last path. For the single path
  // "/a" the block is 17 + 3 = 20 bytes.
  std::memset(block, 0, size);
  const uint32_t offset = kDropHeader;
  std::memcpy(block, &offset, 4);
  std::memcpy(block + 4, &pt.x, 4);
  std::memcpy(block + 8, &pt.y, 4);
  block[12] = nonClient ? 1 : 0;
  char* at = block + kDropHeader;
  for (const std::string& p : paths) {
    std::memcpy(at, p.c_str(), p.size() + 1);
    at += p.size() + 1;
  }
  return reinterpret_cast<HDROP>(block);
}

bool WINLAYER_ReadDropFiles(const void* block, std::vector<std::string>* paths) {
  return WalkDrop(block, paths);
}

UINT DragQueryFile(HDROP drop, UINT index, char* buf, UINT len) {
  std::vector<std::string> paths;
  if (!drop || !WalkDrop(drop, &paths)) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths.size());
  if (index >= paths.size()) return 0;
  const std::string& p = paths[index];
  // The length leaves out the NUL, so a caller needs a buffer one byte larger.
  if (!buf) return static_cast<UINT>(p.size());
  if (len == 0) return 0;
  // A path of 10 bytes with len 4 yields 3 bytes and a NUL, and 3 is returned rather than the full
  // length.
  const size_t n = std::min<size_t>(p.size(), len - 1);
  std::memcpy(buf, p.data(), n);
  buf[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  if (!drop || GlobalSize(drop) < static_cast<INT_PTR>(kDropHeader)) return FALSE;
  const auto* bytes = reinterpret_cast<const char*>(drop);
  if (pt) {
    std::memcpy(&pt->x, bytes + 4, 4);
    std::memcpy(&pt->y, bytes + 8, 4);
  }
  return bytes[12] == 0;
}

void DragFinish(HDROP) {}
