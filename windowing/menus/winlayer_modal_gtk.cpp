// Modal dialogs and sessions on GTK. A run is found through its window's handle, never through
// the window itself, so a window destroyed while it runs ends the run without being touched.
#include <gtk/gtk.h>

#include <algorithm>
#include <unordered_map>

#include "windowing/menus/winlayer_menu_gtk.h"
#include "windowing/menus/winlayer_modal.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_owner_gtk.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

// Set on a toplevel once its destroy handler is connected, so a window that is run modal again
// does not get a second handler.
constexpr char kWatchKey[] = "winlayer-modal-watch";

// Lives on the stack of WINLAYER_DialogBox, or on the heap for a session. Runs() points to it from
// Begin to Finish, so it must outlive that span.
struct ModalRun {
  HWND content = nullptr;
  bool hasResult = false;
  int result = 0;
  bool ended = false;
  GMainLoop* loop = nullptr;  // a dialog's loop; sessions have none
};

// Never freed, so a window destroyed late in process exit can still be looked up.
std::unordered_map<HWND, ModalRun*>& Runs() {
  static auto* runs = new std::unordered_map<HWND, ModalRun*>;
  return *runs;
}

// While WINLAYER_DialogBox creates its window: a result given during WM_INITDIALOG.
struct Creating {
  uintptr_t newerThan = 0;  // handles above this are made by this creation
  bool hasResult = false;
  int result = 0;
};
Creating* g_creating = nullptr;

// EndDialog and the window's destruction can both come here for one run; the first call alone
// quits the loop.
void End(ModalRun& run) {
  if (run.ended) return;
  run.ended = true;
  if (run.loop) g_main_loop_quit(run.loop);
}

// The handler stays connected after a run finishes, so the look-up may find nothing, or a later
// run of the same window.
void OnToplevelDestroyed(GtkWidget*, gpointer data) {
  auto it = Runs().find(static_cast<HWND>(data));
  if (it != Runs().end()) End(*it->second);
}

void Begin(ModalRun& run, WinLayerGtkWindow& w) {
  run.content = w.handle;
  // Registered before the window is shown, so an EndDialog or a destruction while it is being
  // shown already finds the run.
  Runs()[w.handle] = &run;
  if (!g_object_get_data(G_OBJECT(w.toplevel), kWatchKey)) {
    g_object_set_data(G_OBJECT(w.toplevel), kWatchKey, GINT_TO_POINTER(1));
    g_signal_connect(w.toplevel, "destroy", G_CALLBACK(OnToplevelDestroyed), w.handle);
  }
  gtk_window_set_modal(GTK_WINDOW(w.toplevel), TRUE);
  WinLayerRefreshMenuBar(w.handle);
  ShowWindow(w.handle, SW_SHOW);
}

void Finish(ModalRun& run) {
  Runs().erase(run.content);
  // Looked up afresh, since the window may have been destroyed during the run.
  if (auto w = WinLayerFindGtk(run.content); w && w->toplevel) {
    gtk_window_set_modal(GTK_WINDOW(w->toplevel), FALSE);
    WinLayerRefreshMenuBar(run.content);
  }
}

uintptr_t NewestHandle() {
  uintptr_t newest = 0;
  for (const auto& w : WINLAYER_Windows().All()) {
    newest = std::max(newest, reinterpret_cast<uintptr_t>(w->handle));
  }
  return newest;
}

}  // namespace

int WINLAYER_DialogBox(WINLAYER_DialogResourceIndex* head, uint64_t resid, HWND parent,
                       DLGPROC dlgproc, LPARAM param) {
  const WinLayerDialogPlan plan = WINLAYER_Internal_PlanDialog(head, resid);
  if (!head || !plan.resource || (plan.resource->flags & WINLAYER_DLG_CHILD)) return -1;
  // Must be taken before the window is made: with 40 as the newest handle, an EndDialog for window
  // 41 belongs to this creation.
  Creating creating{NewestHandle()};
  Creating* outer = g_creating;
  // Creation can open another dialog from WM_INITDIALOG, so the outer record is kept and put back.
  g_creating = &creating;
  const HWND h = WINLAYER_CreateDialog(head, resid, parent, dlgproc, param);
  g_creating = outer;
  auto w = WinLayerTopLevelOf(h);
  if (!w) return creating.hasResult ? creating.result : -1;
  if (creating.hasResult) {
    DestroyWindow(h);
    return creating.result;
  }
  gtk_window_set_type_hint(GTK_WINDOW(w->toplevel), GDK_WINDOW_TYPE_HINT_DIALOG);
  ModalRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  Begin(run, *w);
  w.reset();  // the loop may see the window go
  // Showing the window may already have ended the run. A quit given before g_main_loop_run is
  // lost, and the loop would then keep waiting.
  if (!run.ended) g_main_loop_run(run.loop);
  Finish(run);
  g_main_loop_unref(run.loop);
  return run.hasResult ? run.result : 0;
}

void EndDialog(HWND hwnd, int result) {
  auto w = WinLayerTopLevelOf(hwnd);
  if (!w) return;
  const HWND content = w->handle;
  // No run is registered yet: the result is noted, and WINLAYER_DialogBox destroys the window once
  // creation returns. An EndDialog for an older window goes on to that window's own run.
  if (g_creating && reinterpret_cast<uintptr_t>(content) > g_creating->newerThan) {
    g_creating->hasResult = true;
    g_creating->result = result;
    return;
  }
  auto it = Runs().find(content);
  if (it == Runs().end()) return;  // modeless: DestroyWindow closes it
  ModalRun& run = *it->second;
  run.hasResult = true;
  run.result = result;
  End(run);
  if (run.loop)
    DestroyWindow(content);  // a dialog closes with its run; a session's owner closes it
}

void* WINLAYER_ModalWindowStart(HWND hwnd) {
  auto w = WinLayerTopLevelOf(hwnd);
  if (!w || w->destroyState) return nullptr;
  auto* run = new ModalRun;
  Begin(*run, *w);
  return run;
}

// Does not block when nothing is pending. The second check lets an end during this iteration be
// reported by the same call; a null session gives false and leaves *result alone.
bool WINLAYER_ModalWindowRun(void* session, int* result) {
  auto* run = static_cast<ModalRun*>(session);
  if (!run) return false;
  if (!run->ended) g_main_context_iteration(nullptr, FALSE);
  if (!run->ended) return true;
  if (result) *result = run->hasResult ? run->result : 0;
  return false;
}

// Also ends a session still going on. The window stays, no longer modal, and session is invalid
// afterwards.
void WINLAYER_ModalWindowEnd(void* session) {
  auto* run = static_cast<ModalRun*>(session);
  if (!run) return;
  End(*run);
  Finish(*run);
  delete run;
}
