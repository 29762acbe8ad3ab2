#include <glib-unix.h>
#include <gtk/gtk.h>

#include <atomic>
#include <clocale>
#include <csignal>

#include "windowing/controls/winlayer_ctlcolor.h"
#include "windowing/input/winlayer_input_gtk_internal.h"
#include "windowing/menus/winlayer_menu_gtk.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/shell/winlayer_shell_gtk_internal.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"

namespace {

// Posted messages wait at most this long; a quiet queue wakes the main thread not at all. A
// delivery that posts again is delivered no sooner than this.
constexpr guint kPostedMessageDelayMs = 10;
bool g_quitPending = false;
bool g_quitting = false;  // the program agreed to quit: later requests change nothing
std::atomic<bool> g_flushQueued{false};

// Any thread: one flush soon for whatever is queued until it runs.
void WakeForQueue();

gboolean OnTick(gpointer) {
  g_flushQueued.store(false);
  try {
    WINLAYER_MessageQueue_Flush();
  } catch (...) {
    WinLayerLogException("posted-message delivery");
    WakeForQueue();  // the records behind the failed one
  }
  return G_SOURCE_REMOVE;
}

void WakeForQueue() {
  if (!g_flushQueued.exchange(true)) g_timeout_add(kPostedMessageDelayMs, OnTick, nullptr);
}

void OnEvent(GdkEvent* event, gpointer) {
  try {
    if ((event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) &&
        WinLayerFilterKeyEvent(&event->key)) {
      return;
    }
  } catch (...) {
    WinLayerLogException("key handling");
  }
  gtk_main_do_event(event);
}

gboolean OnQuitSignal(gpointer) {
  WINLAYER_PostQuitMessage(nullptr);
  return G_SOURCE_CONTINUE;
}

gboolean RunQuitSequence(gpointer) {
  g_quitPending = false;
  try {
    if (WINLAYERAppMain(APPMSG_QUERY_QUIT, 0, 0) > 0) {
      g_winlayer_terminating = 0;  // the program refused: it keeps running as before
      return G_SOURCE_REMOVE;
    }
    g_quitting = true;
    WINLAYERAppMain(APPMSG_DESTROY, 0, 0);
  } catch (...) {
    WinLayerLogException("quit");
  }
  if (gtk_main_level() > 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

gboolean SendLoaded(gpointer) {
  try {
    WINLAYERAppMain(APPMSG_LOADED, 0, 0);
  } catch (...) {
    WinLayerLogException("start-up");
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void WINLAYER_AppInit(int* argc, char*** argv) {
  static bool initialised = false;
  if (initialised) return;
  initialised = true;
  gtk_init(argc, argv);
  // Numbers are written and read the same way in every locale.
  std::setlocale(LC_NUMERIC, "C");
  WINLAYER_Internal_PostMessage_Init();
  WinLayerInstallGtkPlatform();
  WinLayerInstallPasteboard();
  WinLayerInstallDisplayRefresh();
  WinLayerInstallControls();
  WinLayerInstallMenus();
  WINLAYER_Internal_SetQueueWake(WakeForQueue);
  gdk_event_handler_set(OnEvent, nullptr, nullptr);
  g_unix_signal_add(SIGINT, OnQuitSignal, nullptr);
  g_unix_signal_add(SIGTERM, OnQuitSignal, nullptr);
}

int WINLAYER_AppRun(int argc, char** argv) {
  WINLAYER_AppInit(&argc, &argv);
  try {
    WINLAYERAppMain(APPMSG_LOAD, 0, 0);
  } catch (...) {
    WinLayerLogException("load");
  }
  g_idle_add(SendLoaded, nullptr);
  gtk_main();
  g_quitting = false;
  return 0;
}

void WINLAYER_PostQuitMessage(void*) {
  g_winlayer_terminating = 1;
  if (g_quitPending || g_quitting) return;
  g_quitPending = true;
  g_idle_add(RunQuitSequence, nullptr);
}
