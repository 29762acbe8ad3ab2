// The run-loop helpers on GLib's main context: a nested loop that a timeout ends.
#include <gtk/gtk.h>

#include "windowing/shell/winlayer_runloop.h"
#include "windowing/windows/winlayer_timer.h"

namespace {

constexpr int kMostEvents = 100;

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

void WINLAYER_RunEvents() {
  for (int i = 0; i < kMostEvents; ++i) {
    if (!g_main_context_iteration(nullptr, FALSE)) break;
  }
}

void WINLAYER_RunRunLoop(int ms) {
  if (ms <= 0) {
    g_main_context_iteration(nullptr, FALSE);
    return;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(ms), Quit, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

void WINLAYER_RunRunLoopEx(int ms, HWND hwnd) {
  const HWND saved = g_winlayer_only_timerhwnd;
  g_winlayer_only_timerhwnd = hwnd;
  WINLAYER_RunRunLoop(ms);
  // A nested call may have set another window meanwhile: that one stays.
  if (g_winlayer_only_timerhwnd == hwnd) g_winlayer_only_timerhwnd = saved;
}
