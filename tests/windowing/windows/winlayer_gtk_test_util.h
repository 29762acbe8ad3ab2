#pragma once
// Helpers for display tests of the windowing layer: run the main loop until something happens.

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

// Runs `show`, then the main loop until the program has handled the top level's map event (the
// handler here runs after the program's own). A dialog that asked for the focus is presented, so
// raised and made active, on that event; waiting only for its X window let the event be handled
// late on a loaded machine, after what the test did next.
inline bool ShowAndWaitForMapEvent(GtkWidget* toplevel, const std::function<void()>& show) {
  bool handled = false;
  const gulong id = g_signal_connect_after(
      toplevel, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer done) -> gboolean {
        *static_cast<bool*>(done) = true;
        return FALSE;
      }),
      &handled);
  show();
  const bool ok = PumpUntil([&] { return handled; });
  g_signal_handler_disconnect(toplevel, id);
  return ok;
}

// Tests that move or read the one pointer of the X server take turns: ctest runs them in
// parallel processes on the same display.
class PointerTurn {
 public:
  PointerTurn() {
    const char* display = getenv("DISPLAY");
    std::string name = std::string("stompforge-pointer-test") + (display ? display : "") + ".lock";
    for (char& c : name)
      if (c == '/') c = '_';
    fd_ = open(("/tmp/" + name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~PointerTurn() {
    if (fd_ >= 0) close(fd_);
  }
  PointerTurn(const PointerTurn&) = delete;
  PointerTurn& operator=(const PointerTurn&) = delete;

 private:
  int fd_ = -1;
};

// Runs xdotool with the arguments; true when it succeeded. Stopped after a minute: a `--sync`
// on a window that never gets there waits for ever, and a hung test says nothing.
inline bool Xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("timeout"), const_cast<char*>("-k"),
                          const_cast<char*>("5"), const_cast<char*>("60"),
                          const_cast<char*>("xdotool")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gint status = -1;
  return g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr) &&
         status == 0;
}

// The labels of the window's menu bar, in order; none without a bar.
inline std::vector<std::string> BarLabels(GtkWidget* widget) {
  std::vector<std::string> labels;
  if (GTK_IS_MENU_BAR(widget)) {
    GList* items = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = items; l; l = l->next) {
      labels.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)));
    }
    g_list_free(items);
  } else if (GTK_IS_CONTAINER(widget)) {
    GList* kids = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = kids; l && labels.empty(); l = l->next) labels = BarLabels(GTK_WIDGET(l->data));
    g_list_free(kids);
  }
  return labels;
}
