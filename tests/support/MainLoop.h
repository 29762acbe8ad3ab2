#pragma once
// Runs the main thread's GLib loop from a test, with a bound.

#include <glib.h>

#include <functional>

namespace testsupport {

// Runs the main loop until done() holds; false after timeoutMs. The default is generous: on a
// loaded machine starting WebKit's helper processes alone has taken over 15 s.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const gint64 end = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

inline void RunFor(int ms) {
  RunUntil([] { return false; }, ms);
}

// Runs the main loop for ms, sleeping while nothing is due; the dispatches it made, the one
// that ends the run included. Counts how often the main thread was woken.
inline int DispatchesWithin(unsigned ms) {
  bool over = false;
  g_timeout_add(
      ms,
      [](gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &over);
  int dispatches = 0;
  while (!over) dispatches += g_main_context_iteration(nullptr, TRUE) ? 1 : 0;
  return dispatches;
}

}  // namespace testsupport
