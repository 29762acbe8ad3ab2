#pragma once
// Acting on the toolkit's own dialogs (message boxes, choosers) from a timer while a layer call
// runs them in a nested loop.

#include <gtk/gtk.h>

#include <functional>
#include <utility>

#include "windowing/system/winlayer_types.h"

// The main window's procedure while a nested loop runs: it counts the timers and WM_USER + 1
// posts that must still reach it.
inline int g_mainTimers = 0;
inline int g_mainPosts = 0;
inline LRESULT MainProc(HWND, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_TIMER) ++g_mainTimers;
  if (msg == WM_USER + 1) ++g_mainPosts;
  return msg == WM_INITDIALOG ? 1 : 0;
}

// Runs action on the first shown window of the type every 200 ms while that window is up: a
// chooser may still be loading and let the first answer pass.
inline void WhileUp(GType type, std::function<void(GtkWidget*)> action) {
  struct Pending {
    GType type;
    std::function<void(GtkWidget*)> action;
    gpointer window = nullptr;  // weak: null once the window is gone
    bool seen = false;
  };
  g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        GList* tops = gtk_window_list_toplevels();
        GtkWidget* found = nullptr;
        for (GList* l = tops; l && !found; l = l->next) {
          const bool wanted = p->seen ? l->data == p->window
                                      : G_TYPE_CHECK_INSTANCE_TYPE(l->data, p->type) &&
                                            gtk_widget_get_visible(GTK_WIDGET(l->data));
          if (wanted) found = GTK_WIDGET(l->data);
        }
        g_list_free(tops);
        if (!found) {
          if (!p->seen) return G_SOURCE_CONTINUE;
          if (p->window) g_object_remove_weak_pointer(G_OBJECT(p->window), &p->window);
          delete p;
          return G_SOURCE_REMOVE;
        }
        if (!p->seen) {
          p->seen = true;
          p->window = found;
          g_object_add_weak_pointer(G_OBJECT(found), &p->window);
        }
        p->action(found);
        return G_SOURCE_CONTINUE;
      },
      new Pending{type, std::move(action)});
}
