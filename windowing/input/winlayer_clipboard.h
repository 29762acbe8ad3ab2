#pragma once
// The Win32-style clipboard over the platform's clipboard, and dropped-file blocks (the handle
// WM_DROPFILES carries). Main thread only.

#include <string>
#include <vector>

#include "windowing/system/winlayer_types.h"

enum : UINT { CF_TEXT = 1, CF_HDROP = 2 };

// The platform clipboard as the layer sees it; the toolkit half installs one, tests a fake.
class WinLayerPasteboard {
 public:
  virtual ~WinLayerPasteboard() = default;
  // The type names on the clipboard, in its order.
  virtual std::vector<std::string> Types() = 0;
  virtual bool HasFileList() = 0;
  virtual bool Text(std::string* out) = 0;
  // The local paths of the file list (entries without a path left out).
  virtual std::vector<std::string> FilePaths() = 0;
  virtual bool Data(const std::string& type, std::string* out) = 0;

  struct Item {
    std::string type;
    std::string bytes;
  };
  // Replaces the clipboard's contents: the text (when hasText), the file list (when not empty)
  // and data of other types.
  virtual void Write(bool hasText, const std::string& text, const std::vector<std::string>& files,
                     const std::vector<Item>& data) = 0;
};
void WINLAYER_SetPasteboard(WinLayerPasteboard* pasteboard);

// The name the platform gives plain text; format 1 stands for it.
extern const char* const WINLAYER_TEXT_TYPE;

BOOL OpenClipboard(HWND ignored);
void CloseClipboard();
void EmptyClipboard();
UINT RegisterClipboardFormat(const char* name);
UINT EnumClipboardFormats(UINT previous);
// The handle stays the clipboard's: it is freed at the next CloseClipboard.
void* GetClipboardData(UINT format);
// The clipboard takes the handle (GlobalAlloc memory); written at CloseClipboard.
void SetClipboardData(UINT format, void* handle);

// A dropped-file block in GlobalAlloc memory: the 16-byte header, the paths, an empty string.
HDROP WINLAYER_MakeDropFiles(const std::vector<std::string>& paths, POINT pt, bool nonClient);
// 0xFFFFFFFF: the number of paths. Otherwise the path's length, copied into buf when given.
// Only the block's own GlobalSize bytes are read.
UINT DragQueryFile(HDROP drop, UINT index, char* buf, UINT len);
BOOL DragQueryPoint(HDROP drop, POINT* pt);  // TRUE when the point is in the client area
void DragFinish(HDROP drop);                 // the sender owns the block: nothing
// The paths of a block, read within its size; false for a block that is too short, points
// outside itself or holds wide characters.
bool WINLAYER_ReadDropFiles(const void* block, std::vector<std::string>* paths);
