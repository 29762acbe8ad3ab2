// Drag and drop of files on GTK: drops arrive as URI lists, file lists leave as URI lists.

#include <string>
#include <vector>

#include "windowing/winlayer_dragdrop.h"
#include "windowing/winlayer_gtk_internal.h"

namespace {

constexpr guint kUriInfo = 1;
GtkTargetEntry g_uriTarget{const_cast<gchar*>("text/uri-list"), 0, kUriInfo};

GdkDragContext* g_entered = nullptr;  // the drag over a view whose enter hook was called
// Tells OnReceived which request its data answers: false for the one made on entering, true for
// the drop.
bool g_dropping = false;
std::vector<std::string> g_outgoingUris;  // a file list being dragged out

struct Points {
  double viewX, viewY, screenX, screenY;
};

// Screen y is measured up from the bottom: with a screen height of 1080, a window origin at 200
// and y 50 it is 830. View y stays top-down.
Points PointsOf(GtkWidget* widget, int x, int y) {
  int ox = 0, oy = 0;
  if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &ox, &oy);
  return Points{static_cast<double>(x), static_cast<double>(y), static_cast<double>(ox + x),
                WinLayerScreenHeight() - (oy + y)};
}

std::vector<std::string> Paths(GtkSelectionData* sel) {
  std::vector<std::string> out;
  gchar** uris = gtk_selection_data_get_uris(sel);
  for (gchar** u = uris; u && *u; ++u) {
    // A URI that names no local file gives null here and is left out, so the result can be shorter
    // than the list, or empty.
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path && *path) out.emplace_back(path);
    g_free(path);
  }
  g_strfreev(uris);
  return out;
}

GdkAtom UriAtom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

gboolean OnMotion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer) {
  WinLayerGuard("drag over", [&] {
    // The first motion of a drag just requests the data, and OnReceived then calls the enter hook.
    // Later motions go to the over hook.
    if (ctx != g_entered) {
      g_entered = ctx;
      g_dropping = false;
      gtk_drag_get_data(widget, ctx, UriAtom(), time);  // the enter hook gets the files
    } else {
      const Points p = PointsOf(widget, x, y);
      WINLAYER_Internal_DragOver(p.screenX, p.screenY);
    }
  });
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

void OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  // GTK also sends drag-leave just before drag-drop, so OnDrop must not depend on g_entered.
  // Clearing it makes a drag that returns count as a new entry.
  g_entered = nullptr;
  WinLayerGuard("drag leave", [] { WINLAYER_Internal_DragLeave(); });
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
  // Set before the request, because a drag from within this process can deliver its data before
  // gtk_drag_get_data returns.
  g_dropping = true;
  gtk_drag_get_data(widget, ctx, UriAtom(), time);
  return TRUE;
}

void OnReceived(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel,
                guint, guint time, gpointer data) {
  const HWND h = static_cast<HWND>(data);
  const std::vector<std::string> paths = Paths(sel);
  const Points p = PointsOf(widget, x, y);
  if (!g_dropping) {
    WinLayerGuard("drag enter", [&] {
      WINLAYER_Internal_DragEnter(paths, p.viewX, p.viewY, p.screenX, p.screenY);
    });
    return;
  }
  g_dropping = false;
  bool taken = false;
  WinLayerGuard("drop", [&] {
    auto w = WinLayerFindGtk(h);
    // A view that is not flipped counts y from its lower edge: height 300 and y 40 give 260.
    const double vy = w && !w->isFlipped ? gtk_widget_get_allocated_height(widget) - y : y;
    taken = WINLAYER_Internal_DropFiles(h, paths, x, vy);
  });
  // Ends the drag that OnDrop accepted by returning TRUE. The delete argument is FALSE because
  // files are offered as copies.
  gtk_drag_finish(ctx, taken, FALSE, time);
}

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer) {
  WinLayerGuard("drag source", [&] {
    std::vector<std::string> uris = g_outgoingUris;
    // A remembered single file takes precedence over the file list and is written now, when the
    // destination asks for it. If writing fails, the list stays empty.
    if (WINLAYER_Internal_HasDragFile()) {
      const std::string path = WINLAYER_Internal_WriteDragFile();
      gchar* uri = path.empty() ? nullptr : g_filename_to_uri(path.c_str(), nullptr, nullptr);
      uris.clear();
      if (uri) uris.emplace_back(uri);
      g_free(uri);
    }
    std::vector<gchar*> list;
    // These pointers borrow from uris, which must stay unchanged until GTK has copied the strings.
    // The closing null ends the array.
    for (const std::string& u : uris) list.push_back(const_cast<gchar*>(u.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(sel, list.data());
  });
}

void StartDrag(WinLayerGtkWindow& w, const RECT* from) {
  GtkTargetList* list = gtk_target_list_new(&g_uriTarget, 1);
  GdkEvent* event = gtk_get_current_event();
  // Without a rectangle, -1 for both coordinates lets GTK take the start point from the event.
  gtk_drag_begin_with_coordinates(w.widget, list, GDK_ACTION_COPY, 1, event, from ? from->left : -1,
                                  from ? from->top : -1);
  // gtk_get_current_event returned a copy that belongs to this function.
  if (event) gdk_event_free(event);
  gtk_target_list_unref(list);
}

}  // namespace

void WinLayerConnectDrop(WinLayerGtkWindow& w) {
  // Connected before the acceptsDrops test, since a view that takes no drops can still be the
  // source of a drag.
  g_signal_connect(w.widget, "drag-data-get", G_CALLBACK(OnDataGet), w.handle);
  if (!w.acceptsDrops) return;
  // With no default behaviour chosen, GTK leaves the status reply, the data request and the finish
  // to the handlers below.
  gtk_drag_dest_set(w.widget, static_cast<GtkDestDefaults>(0), &g_uriTarget, 1, GDK_ACTION_COPY);
  g_signal_connect(w.widget, "drag-motion", G_CALLBACK(OnMotion), w.handle);
  g_signal_connect(w.widget, "drag-leave", G_CALLBACK(OnLeave), w.handle);
  g_signal_connect(w.widget, "drag-drop", G_CALLBACK(OnDrop), w.handle);
  g_signal_connect(w.widget, "drag-data-received", G_CALLBACK(OnReceived), w.handle);
}

void WINLAYER_InitiateDragDrop(HWND hwnd, const RECT* from, const char* fileName,
                               WINLAYER_DragWriteCallback callback) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative) return;
  WINLAYER_Internal_RememberDragFile(fileName, callback);
  g_outgoingUris.clear();
  StartDrag(*w, from);
}

void WINLAYER_InitiateDragDropOfFileList(HWND hwnd, const RECT* from, const char** paths, int count,
                                         HICON) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative) return;
  // OnDataGet prefers a remembered file to the list, so an earlier single-file drag is finished
  // before this one starts.
  WINLAYER_FinishDragDrop();
  g_outgoingUris.clear();
  for (int i = 0; paths && i < count; ++i) {
    // A null path, or one that g_filename_to_uri rejects, such as a relative path, is skipped and
    // the rest still go out.
    gchar* uri = paths[i] ? g_filename_to_uri(paths[i], nullptr, nullptr) : nullptr;
    if (uri) g_outgoingUris.emplace_back(uri);
    g_free(uri);
  }
  StartDrag(*w, from);
}
