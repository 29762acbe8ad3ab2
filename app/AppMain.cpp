// The application procedure and the program's resources.
#include "app/AppMain.h"

#include <cstdio>

#include "app/window/MainMenu.h"
#include "app/window/MainWindow.h"
#include "app/window/ModalDialogs.h"
#include "app/PluginAPPHost.h"
#include "framework/ModalChooserMark.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

UtilString gScreenshotPath;
int gNoIO = 0;
HWND gHWND = nullptr;

namespace plugin {
namespace {

constexpr uint32_t kNoSizeToFit = 8;

void CreateMainDialog(HWND window, int flags) {
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0.0f, 0.0f, window, false,
                           (static_cast<uint32_t>(flags) & kNoSizeToFit) == 0);
  // No controls of its own: the editor's web view goes in when the window initialises.
  WINLAYER_GenerateDialogFromList(nullptr, 0);
}

// Flipped coordinates, no size-to-fit, opaque: neither a child nor resizable.
WINLAYER_DialogResourceIndex gMainDialogResource = {
    IDD_DIALOG_MAIN, "Stompforge", 28, CreateMainDialog, 933, 600, nullptr};

struct ResourceRegistration {
  ResourceRegistration() {
    gMainDialogResource._next = WINLAYER_curmodule_dialogresource_head;
    WINLAYER_curmodule_dialogresource_head = &gMainDialogResource;
    gMainMenuResource._next = WINLAYER_curmodule_menuresource_head;
    WINLAYER_curmodule_menuresource_head = &gMainMenuResource;
  }
} gResourceRegistration;

void StartHost() {
  PluginAPPHost* host = PluginAPPHost::Create();
  if (!host) return;
  if (gScreenshotPath.GetLength() > 0) {
    host->SetScreenshotPath(gScreenshotPath.Get());
    host->SetNoIO(true);
  } else if (gNoIO == 1) {
    host->SetNoIO(true);
  }
  host->Init();
  host->TryToChangeAudio();
}

INT_PTR RouteKey(const MSG* msg, const void* keyEvent) {
  if (!msg || !keyEvent) return 0;
  int flags = 0;
  const int key = WINLAYER_MacKeyToWindowsKey(keyEvent, &flags);
  if (!IsKeyForFocusedView(WINLAYER_IsTextView(msg->hwnd), msg->message, key, flags)) return 0;
  // Straight to the focused view (the page): no dialog cancel, no default button.
  WINLAYER_SendKeyEvent(msg->hwnd, keyEvent);
  return 1;
}

void DestroyMainWindow() {
  if (gHWND) DestroyWindow(gHWND);
}

}  // namespace

void CreateMainWindowAndMenu() {
  HMENU bar = BuildMainMenuBar(WINLAYER_GetCurrentMenu(), WINLAYER_curmodule_menuresource_head);
  HWND window = WINLAYER_CreateDialog(WINLAYER_curmodule_dialogresource_head, IDD_DIALOG_MAIN,
                                      nullptr, PluginAPPHost::MainDlgProc, 0);
  if (!bar) return;
  if (window && IsWindow(window)) {
    SetMenu(window, bar);
    WINLAYER_SetDefaultModalWindowMenu(bar);
  } else {
    DestroyMenu(bar);
  }
}

int RunStandaloneApp(int argc, char** argv) {
  const AppOptions options = ParseCommandLine(argc, argv);
  gScreenshotPath.Set(options.screenshotPath.c_str());
  gNoIO = options.noIO ? 1 : 0;
  WINLAYER_AppInit(&argc, &argv);
  InstallWebViews();
  SetLoopEnded(false);
  return FinishStandaloneRun(WINLAYER_AppRun(argc, argv));
}

int FinishStandaloneRun(int loopStatus) {
  SetLoopEnded(true);
  RunHeldWork();
  DestroyMainWindow();
  PluginAPPHost::sInstance.reset();
  SetLoopEnded(false);
  return ScreenshotRunFailed() ? 1 : loopStatus;
}

}  // namespace plugin

INT_PTR WINLAYERAppMain(int msg, INT_PTR parm1, INT_PTR parm2) {
  switch (msg) {
    case APPMSG_LOAD:
      plugin::StartHost();
      return 0;
    case APPMSG_LOADED:
      plugin::CreateMainWindowAndMenu();
      return 0;
    case APPMSG_DESTROY:
      // Under a box or chooser's nested loop the host must outlive it: the box ends as its
      // close button would, and the window goes once its loop has returned.
      if (plugin::IsModalChooserOpen()) plugin::EndModalDialogs();
      plugin::RunUnlessModalChooserOpen(plugin::DestroyMainWindow);
      return 0;
    case APPMSG_COMMAND:
      if (gHWND && (parm1 & 0xFFFF) != 0)
        SendMessage(gHWND, WM_COMMAND, static_cast<WPARAM>(parm1 & 0xFFFF), 0);
      return 0;
    case APPMSG_KEY_EVENT:
      return plugin::RouteKey(reinterpret_cast<const MSG*>(parm1),
                              reinterpret_cast<const void*>(parm2));
    default:
      return 0;
  }
}
