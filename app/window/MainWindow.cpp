// The main window: the editor inside it, the menu commands, screenshots, and the end of the
// run when it goes.
#include <cstdio>
#include <ctime>
#include <string>

#include "app/AppMain.h"
#include "app/window/EditorFill.h"
#include "app/window/MainMenu.h"
#include "app/window/MainWindow.h"
#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "app/window/Screenshots.h"
#include "app/window/ToolkitLook.h"
#include "framework/ModalChooserMark.h"
#include "framework/WebContentLoaded.h"
#include "windowing/menus/winlayer_msgbox.h"
#include "windowing/shell/winlayer_shell.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace plugin {
namespace {

constexpr const char* kProductName = "Stompforge";
constexpr UINT kScreenshotDelayMs = 500;
constexpr UINT kFirstLoadWaitMs = 10000;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

bool gScreenshotFailed = false;
bool gLoopEnded = false;
// Lets only the first of the two triggers, page load or wait timer, start the count.
bool gScreenshotTimerSet = false;

// A box of the host's own: page messages and quits that come while it is open wait for it.
int HostMessageBox(HWND window, const char* text, const char* caption, UINT type) {
  int answer = 0;
  {
    ModalChooserMark mark;
    answer = MessageBox(window, text, caption, type);
  }
  // Runs after the block above has ended the mark, so the work held back during the box is not
  // held again.
  RunHeldWork();
  return answer;
}

// The 500 ms count of a screenshot run starts at the page's first finished load, or after
// the wait for it.
void StartScreenshotCount(HWND window) {
  // A call for a window that is no longer the main one is dropped, as is a second call in the same
  // run.
  if (gScreenshotTimerSet || window != gHWND) return;
  gScreenshotTimerSet = true;
  KillTimer(window, kFirstLoadTimerId);
  SetWebContentLoadedListener(nullptr);
  SetTimer(window, kScreenshotTimerId, kScreenshotDelayMs, nullptr);
}

void InitMainWindow(PluginAPPHost& host, HWND window) {
  gHWND = window;
  host.GetPlug().SetMainWindowResize([](int width, int height) {
    if (!gHWND) return;
    RECT c{}, w{};
    GetClientRect(gHWND, &c);
    GetWindowRect(gHWND, &w);
    // Keeps the bottom edge in place and the frame's size unchanged. With top 100, bottom 730 and
    // a client height of 600, a new height of 700 gives top 0 and an outer height of 630 - 600 +
    // 700 = 730, so the bottom is still 730.
    SetWindowPos(gHWND, nullptr, w.left, w.top + c.bottom - height,
                 (w.right - w.left) - c.right + width, (w.bottom - w.top) - c.bottom + height, 0);
  });
  PreferDarkToolkit();
  ShowToolkitFocus();
  host.OpenWindow(WINLAYER_GetNativeView(window));
  // Comes after OpenWindow because it walks the views that exist at the time of the call.
  FillClientArea(window);

  const int w = host.GetPlug().GetEditorWidth();
  const int h = host.GetPlug().GetEditorHeight();
  const int sw = GetSystemMetrics(SM_CXSCREEN);
  const int sh = GetSystemMetrics(SM_CYSCREEN);
  RECT c{}, r{};
  GetClientRect(window, &c);
  GetWindowRect(window, &r);
  // The editor's size is centred and the frame is added to the outer size: a 1000 by 600 editor on
  // a 1920 by 1080 screen puts the corner at 460, 240.
  SetWindowPos(window, nullptr, sw / 2 - w / 2, sh / 2 - h / 2, w + (r.right - r.left - c.right),
               h + (r.bottom - r.top - c.bottom), 0);
  ShowWindow(window, SW_SHOW);

  if (!host.GetScreenshotPath().empty()) {
    gScreenshotTimerSet = false;
    gScreenshotFailed = false;
    SetWebContentLoadedListener([](IWebView&) { StartScreenshotCount(gHWND); });
    // The fallback for a page that never reports a finished load: the count then starts after 10
    // seconds.
    SetTimer(window, kFirstLoadTimerId, kFirstLoadWaitMs, nullptr);
  }
}

void SaveScreenshotFromMenu(HWND window) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string path = MakeScreenshotPath(local);
  // The path and window are captured by value, so the handler does not depend on this function's
  // locals.
  SaveWindowScreenshot(gHWND, path.c_str(), [window, path](bool saved) {
    // The window or the host may have gone before the result comes; no box is opened then.
    if (!PluginAPPHost::sInstance || window != gHWND) return;
    if (!saved) {
      HostMessageBox(window, "Failed to save screenshot", "Error", MB_OK);
      return;
    }
    const std::string text = "Screenshot saved to:\n" + path + "\n\nOpen it?";
    const int answer = HostMessageBox(window, text.c_str(), "Screenshot Saved", MB_YESNO);
    // The GIO launcher takes the path as one argument: no shell reads it.
    if (answer == IDYES) ShellExecute(window, "open", path.c_str(), nullptr, nullptr, SW_SHOW);
  });
}

void RunCommand(PluginAPPHost& host, HWND window, int id) {
  switch (id) {
    case ID_ABOUT:
      // The plug-in is asked first, and the host's own box appears only when it answers false. The
      // manual command works the same way.
      if (!host.GetPlug().OnHostRequestingAboutBox()) {
        const std::string text = std::string(kProductName) +
                                 ": build and play virtual effect pedals\nBuilt on " + __DATE__;
        HostMessageBox(window, text.c_str(), kProductName, MB_OK);
      }
      break;
    case ID_AUDIO_SETTINGS:
      host.GetPlug().OnHostRequestingPreferences();
      break;
    case ID_QUIT:
      // WM_DESTROY resets sInstance, so host must not be used after this call.
      DestroyWindow(window);
      break;
    case ID_READ_MANUAL:
      if (!host.GetPlug().OnHostRequestingProductHelp())
        HostMessageBox(window, "See the manual", kProductName, MB_OK);
      break;
    case ID_SAVE_SCREENSHOT:
      SaveScreenshotFromMenu(window);
      break;
    default:
      break;
  }
}

void OnScreenshotTimer(PluginAPPHost& host, HWND window) {
  // A timer repeats until it is killed, and a second tick would start another capture.
  KillTimer(window, kScreenshotTimerId);
  const std::string path = host.GetScreenshotPath();
  SaveWindowScreenshot(gHWND, path.c_str(), [window, path](bool saved) {
    if (!saved) {
      // Recorded before the window is destroyed, since that ends the run. WM_DESTROY does not
      // clear the flag, so it can still be read afterwards.
      gScreenshotFailed = true;
      std::fprintf(stderr, "Stompforge: could not save the screenshot to %s\n", path.c_str());
    }
    if (window == gHWND) DestroyWindow(window);
  });
}

}  // namespace

bool ScreenshotRunFailed() {
  return gScreenshotFailed;
}

// Once set to true, destroying the main window no longer posts a quit message.
void SetLoopEnded(bool ended) {
  gLoopEnded = ended;
}

LRESULT PluginAPPHost::MainDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null once WM_DESTROY has reset it, so each use below checks it first.
  PluginAPPHost* host = sInstance.get();
  switch (message) {
    case WM_INITDIALOG:
      if (host) InitMainWindow(*host, window);
      return 1;
    case WM_TIMER:
      if (!host) return 0;
      if (wParam == kScreenshotTimerId) {
        OnScreenshotTimer(*host, window);
      } else if (wParam == kFirstLoadTimerId) {
        StartScreenshotCount(window);
      }
      return 0;
    case WM_COMMAND: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      // The range also lets through ids that RunCommand has no case for, such as ID_LIVE_EDIT
      // (40025); those do nothing.
      if (host && id >= ID_ABOUT && id <= ID_SAVE_SCREENSHOT) RunCommand(*host, window, id);
      return 0;
    }
    case WM_SIZE:
      // Only a restored (0) or maximized (2) size reaches the plug-in; a minimized window (1) does
      // not resize the editor.
      if (wParam != 0 && wParam != 2) return 0;
      if (host && host->GetPlug().GetHostResizeEnabled()) {
        RECT c{};
        GetClientRect(window, &c);
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        host->GetPlug().OnParentWindowResize(c.right, c.bottom);
      }
      return 1;
    case WM_GETMINMAXINFO: {
      if (!host) return 1;
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      if (!info) return 0;
      const PluginAPP& plug = host->GetPlug();
      info->ptMinTrackSize = POINT{plug.GetMinWidth(), plug.GetMinHeight()};
      info->ptMaxTrackSize = POINT{plug.GetMaxWidth(), plug.GetMaxHeight()};
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (window != gHWND) return 0;
      // Timers and the load listener go first, so neither can start a screenshot during the
      // teardown. The host then closes the editor while gHWND is still set, and the resize handler
      // is dropped.
      KillTimer(window, kScreenshotTimerId);
      KillTimer(window, kFirstLoadTimerId);
      SetWebContentLoadedListener(nullptr);
      if (host) {
        host->CloseWindow();
        host->GetPlug().SetMainWindowResize(nullptr);
      }
      // Cleared before the host is released, so code that checks gHWND during the release finds no
      // window.
      gHWND = nullptr;
      sInstance.reset();
      if (!gLoopEnded) WINLAYER_PostQuitMessage(window);
      return 0;
    default:
      return 0;
  }
}

}  // namespace plugin
