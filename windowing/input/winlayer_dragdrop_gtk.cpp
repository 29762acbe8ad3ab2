// Drag and drop of files on GTK: drops arrive as URI lists, files leave as URI lists.

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/input/winlayer_dragdrop.h"
#include "windowing/input/winlayer_input_gtk_internal.h"
#include "windowing/input/winlayer_urilist_gtk.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_props.h"

namespace {

constexpr guint kUriInfo = 1;
constexpr int kIconSize = 32;  // a drag icon without a rectangle to fill
GtkTargetEntry g_uriTarget{const_cast<gchar*>("text/uri-list"), 0, kUriInfo};

GdkDragContext* g_entered = nullptr;  // the drag over a view whose enter hook was called
bool g_dropping = false;
// What this process drags out: a file list, or the offered file once its writer wrote it
// (destinations may ask more than once, this process's own already on entering).
std::vector<std::string> g_outgoingUris;

struct Points {
  double rootX, rootY;  // y down
  POINT screen;         // y up
};

Points PointsOf(GtkWidget* widget, int x, int y) {
  int ox = 0, oy = 0;
  if (GdkWindow* gw = gtk_widget_get_window(widget)) gdk_window_get_origin(gw, &ox, &oy);
  const double rootX = ox + x, rootY = oy + y;
  return Points{
      rootX, rootY,
      POINT{static_cast<int32_t>(rootX), static_cast<int32_t>(WinLayerScreenHeight() - rootY)}};
}

// A root point in a view's client coordinates.
bool ClientOf(HWND h, const Points& p, double* x, double* y) {
  auto w = WinLayerFindGtk(h);
  GdkWindow* gw = w ? gtk_widget_get_window(w->widget) : nullptr;
  if (!gw) return false;
  int ox = 0, oy = 0;
  gdk_window_get_origin(gw, &ox, &oy);
  *x = p.rootX - ox;
  *y = p.rootY - oy;
  if (!w->isFlipped) *y = gtk_widget_get_allocated_height(w->widget) - *y;
  return true;
}

GdkAtom UriAtom() {
  return gdk_atom_intern_static_string("text/uri-list");
}

gboolean OnMotion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer) {
  WinLayerGuard("drag over", [&] {
    if (ctx != g_entered) {
      g_entered = ctx;
      g_dropping = false;
      gtk_drag_get_data(widget, ctx, UriAtom(), time);  // the enter hook gets the files
    } else {
      const Points p = PointsOf(widget, x, y);
      WINLAYER_Internal_DragOver(p.rootX, WinLayerScreenHeight() - p.rootY);
    }
  });
  gdk_drag_status(ctx, GDK_ACTION_COPY, time);
  return TRUE;
}

void OnLeave(GtkWidget*, GdkDragContext*, guint, gpointer) {
  g_entered = nullptr;
  WinLayerGuard("drag leave", [] { WINLAYER_Internal_DragLeave(); });
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer) {
  g_dropping = true;
  gtk_drag_get_data(widget, ctx, UriAtom(), time);
  return TRUE;
}

// Gives the drop to the deepest view under the pointer that takes files. A drag from the same
// window marks its content view for the time of the drop: the window's represented file is
// left as it is meanwhile.
bool Drop(HWND receiver, GtkWidget* widget, GdkDragContext* ctx, const Points& p,
          const std::vector<std::string>& paths) {
  const HWND taker =
      WINLAYER_Internal_DropTaker(receiver, WinLayerDeepestViewAt(receiver, p.screen));
  double x = 0, y = 0;
  if (!ClientOf(taker, p, &x, &y)) return false;
  GtkWidget* source = gtk_drag_get_source_widget(ctx);
  const HWND content = source && gtk_widget_get_toplevel(source) == gtk_widget_get_toplevel(widget)
                           ? WINLAYER_Internal_ContentViewOf(receiver)
                           : nullptr;
  if (content) SetProp(content, "WINLAYER_DisableWindowRepre", reinterpret_cast<void*>(1));
  const bool taken = WINLAYER_Internal_DropFiles(taker, paths, x, y);
  if (content) RemoveProp(content, "WINLAYER_DisableWindowRepre");
  return taken;
}

void OnReceived(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel,
                guint, guint time, gpointer data) {
  const HWND h = static_cast<HWND>(data);
  gchar** uris = gtk_selection_data_get_uris(sel);
  const std::vector<std::string> paths = WinLayerPathsOfUris(uris);
  g_strfreev(uris);
  const Points p = PointsOf(widget, x, y);
  if (!g_dropping) {
    WinLayerGuard("drag enter", [&] {
      double vx = 0, vy = 0;
      if (ClientOf(h, p, &vx, &vy))
        WINLAYER_Internal_DragEnter(paths, vx, vy, p.rootX, WinLayerScreenHeight() - p.rootY);
    });
    return;
  }
  g_dropping = false;
  bool taken = false;
  WinLayerGuard("drop", [&] { taken = Drop(h, widget, ctx, p, paths); });
  gtk_drag_finish(ctx, taken, FALSE, time);
}

void OnDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* sel, guint, guint, gpointer) {
  WinLayerGuard("drag source", [&] {
    if (WINLAYER_Internal_HasDragFile()) {
      const std::string path = WINLAYER_Internal_WriteDragFile();
      g_outgoingUris = path.empty() ? std::vector<std::string>{} : WinLayerUrisOfPaths({path});
    }
    WinLayerSetSelectionUris(sel, g_outgoingUris);
  });
}

void OnDragEnd(GtkWidget*, GdkDragContext*, gpointer) {
  g_outgoingUris.clear();
}

// The pointer in the view, y down.
void PointerIn(GtkWidget* widget, double* x, double* y) {
  *x = *y = 0;
  GdkWindow* gw = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (gw && pointer) gdk_window_get_device_position_double(gw, pointer, x, y, nullptr);
}

POINT Hotspot(WinLayerGtkWindow& w, const RECT* from, int size) {
  double px = 0, py = 0;
  PointerIn(w.widget, &px, &py);
  return WINLAYER_Internal_DragIconHotspot(from, w.isFlipped,
                                           gtk_widget_get_allocated_height(w.widget), px, py, size);
}

// The side of a square icon that fills the rectangle.
int FillSize(const RECT* from) {
  if (!from) return kIconSize;
  return std::max(1,
                  std::min(std::abs(from->right - from->left), std::abs(from->bottom - from->top)));
}

// The theme's icon for a file's type, held where the rectangle puts it.
void SetTypeIcon(GdkDragContext* ctx, WinLayerGtkWindow& w, const RECT* from,
                 const std::string& name, int size) {
  const POINT hot = Hotspot(w, from, size);
  gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, nullptr);
  GIcon* icon = g_content_type_get_icon(type);
  g_free(type);
  GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size,
                                                     GTK_ICON_LOOKUP_FORCE_SIZE);
  GdkPixbuf* pixbuf = info ? gtk_icon_info_load_icon(info, nullptr) : nullptr;
  if (pixbuf)
    gtk_drag_set_icon_pixbuf(ctx, pixbuf, hot.x, hot.y);
  else
    gtk_drag_set_icon_gicon(ctx, icon, hot.x, hot.y);
  if (pixbuf) g_object_unref(pixbuf);
  if (info) g_object_unref(info);
  g_object_unref(icon);
}

// A copy of the icon's picture, held where the rectangle puts it.
bool SetPictureIcon(GdkDragContext* ctx, WinLayerGtkWindow& w, const RECT* from, HICON icon) {
  auto* picture = static_cast<cairo_surface_t*>(GetNSImageFromHICON(icon));
  if (!picture || cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const POINT hot = Hotspot(w, from, std::max(width, height));
  cairo_surface_set_device_offset(copy, -hot.x, -hot.y);
  gtk_drag_set_icon_surface(ctx, copy);
  cairo_surface_destroy(copy);
  return true;
}

// Starts from the current event; a drag that ends nowhere slides back (GTK's default).
GdkDragContext* StartDrag(WinLayerGtkWindow& w) {
  GtkTargetList* list = gtk_target_list_new(&g_uriTarget, 1);
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* ctx =
      gtk_drag_begin_with_coordinates(w.widget, list, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(list);
  return ctx;
}

}  // namespace

void WinLayerGtkWindow::SetAcceptsFiles(bool on) {
  acceptsFiles = on;
  if (!widget || isNative) return;
  if (on)
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(0), &g_uriTarget, 1, GDK_ACTION_COPY);
  else
    gtk_drag_dest_unset(widget);
}

void WinLayerConnectDrop(WinLayerGtkWindow& w) {
  g_signal_connect(w.widget, "drag-data-get", G_CALLBACK(OnDataGet), w.handle);
  g_signal_connect(w.widget, "drag-end", G_CALLBACK(OnDragEnd), w.handle);
  g_signal_connect(w.widget, "drag-motion", G_CALLBACK(OnMotion), w.handle);
  g_signal_connect(w.widget, "drag-leave", G_CALLBACK(OnLeave), w.handle);
  g_signal_connect(w.widget, "drag-drop", G_CALLBACK(OnDrop), w.handle);
  g_signal_connect(w.widget, "drag-data-received", G_CALLBACK(OnReceived), w.handle);
  w.SetAcceptsFiles(w.acceptsFiles);
}

void WINLAYER_InitiateDragDrop(HWND hwnd, const RECT* from, const char* fileName,
                               WINLAYER_DragWriteCallback callback) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative) return;
  WINLAYER_Internal_RememberDragFile(fileName, callback);
  g_outgoingUris.clear();
  if (GdkDragContext* ctx = StartDrag(*w))
    SetTypeIcon(ctx, *w, from, fileName ? fileName : "", FillSize(from));
}

void WINLAYER_InitiateDragDropOfFileList(HWND hwnd, const RECT* from, const char** paths, int count,
                                         HICON icon) {
  auto w = WinLayerFindGtk(hwnd);
  if (!w || w->isNative) return;
  WINLAYER_FinishDragDrop();
  std::vector<std::string> files;
  for (int i = 0; paths && i < count; ++i)
    if (paths[i]) files.emplace_back(paths[i]);
  g_outgoingUris = WinLayerUrisOfPaths(files);
  GdkDragContext* ctx = StartDrag(*w);
  if (ctx && !(icon && SetPictureIcon(ctx, *w, from, icon)))
    SetTypeIcon(ctx, *w, from, files.empty() ? "" : files[0], kIconSize);
}
