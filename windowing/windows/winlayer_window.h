#pragma once
// Window records and the handle table. An HWND is an opaque key into the table, never a
// pointer and never reused in a run: a handle whose window is gone finds nothing.
// The table may be queried from any thread; records are created, used and dropped on the main
// thread only (a delivery holds its record until the procedure returns).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "windowing/system/winlayer_types.h"

struct WinLayerWindow;

// The behaviour a control's window record carries in place of a procedure: how it answers
// messages, texts and styles. SendMessage, GetDlgItemText, SetDlgItemText, GetClassName and
// GWL_STYLE ask it. The kinds of control (winlayer_control.h) implement it.
class WinLayerControl {
 public:
  virtual ~WinLayerControl() = default;

  // The Win32 class name GetClassName reports.
  virtual const char* ClassName(const WinLayerWindow& self) const = 0;
  // A message sent to the control; 0 for messages it does not know.
  virtual LRESULT OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam);
  // The control's text; false when it has none (GetDlgItemText then answers FALSE).
  virtual bool GetText(const WinLayerWindow& self, std::string* out) const;
  // Shows a new text; false when the control takes none.
  virtual bool SetText(WinLayerWindow& self, const char* text);
  // GWL_STYLE as read, the visible flag 0x2000000 included. The default reports the stored
  // style word.
  virtual LONG ReadStyle(const WinLayerWindow& self) const;
  // GWL_STYLE written. The default stores value & 0xFDFFFFFF as the style word.
  virtual void WriteStyle(WinLayerWindow& self, LONG value);
};

struct WinLayerWindow {
  virtual ~WinLayerWindow() = default;
  // The toolkit half also (un)registers the view as a drop destination.
  virtual void SetAcceptsFiles(bool on) { acceptsFiles = on; }

  HWND handle = nullptr;
  bool isNative = false;  // a toolkit widget the layer did not make (an editor's view, say)

  WNDPROC wndProc = nullptr;
  DLGPROC dlgProc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR extraWords[32] = {};
  int64_t tag = 0;  // control id
  LONG style = 0;
  // WS_EX_ACCEPTFILES, or the resource's drop-target flag.
  bool acceptsFiles = false;
  uint8_t destroyState = 0;  // 0 alive, 1 being destroyed, 2 destroyed
  bool isTopLevel = false;   // the content view of a top-level window
  bool isFlipped = true;     // y grows downward in client coordinates
  bool isOpaque = true;
  int enabled = 1;
  uint32_t createWindowFlags = 0;
  int dialogDpi = 0;
  const char* className = nullptr;  // not owned
  char title[1024] = {};
  int clientWidth = 0;  // last known client size
  int clientHeight = 0;

  HWND parent = nullptr;  // the view this one sits in; null for a top-level content view
  std::vector<HWND> children;

  // Set for a control: it answers messages, texts and styles in place of a procedure.
  std::unique_ptr<WinLayerControl> control;
};

class WinLayerHandleTable {
 public:
  // Enters the record and gives it a new handle.
  HWND Add(std::shared_ptr<WinLayerWindow> window);
  // Main thread: the record, referenced, or null when the handle is not (or no longer) known.
  std::shared_ptr<WinLayerWindow> Find(HWND hwnd) const;
  bool Contains(HWND hwnd) const;
  void Remove(HWND hwnd);
  // Main thread: every record, in creation order.
  std::vector<std::shared_ptr<WinLayerWindow>> All() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uintptr_t, std::shared_ptr<WinLayerWindow>> map_;
  uintptr_t next_ = 0x10000;
};

// The process's table. It is never destroyed, so late callers during exit find it intact.
WinLayerHandleTable& WINLAYER_Windows();
