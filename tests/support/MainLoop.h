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

}  // namespace testsupport
