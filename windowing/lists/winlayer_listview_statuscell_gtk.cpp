// Status cells: an image in a square of side min(image height, cell height), centred down the
// cell and inset across by the same margin.
#include "windowing/lists/winlayer_listview_statuscell_gtk.h"

#include <algorithm>
#include <cmath>

// Draws a small image scaled into a square at the start of a list cell. The caller sets the image
// before a row is drawn, and StatusRender paints it, or nothing if there is none. The renderer
// holds its own reference to the surface, exchanged in WinLayerStatusCellSetImage and dropped on
// finalization.
struct WinLayerStatusCell {
  GtkCellRenderer parent;
  cairo_surface_t* image;
  int rowHeight;
};
struct WinLayerStatusCellClass {
  GtkCellRendererClass parentClass;
};

G_DEFINE_TYPE(WinLayerStatusCell, winlayer_statuscell, GTK_TYPE_CELL_RENDERER)

namespace {

WinLayerStatusCell* StatusCell(gpointer r) {
  return G_TYPE_CHECK_INSTANCE_CAST(r, winlayer_statuscell_get_type(), WinLayerStatusCell);
}

void StatusRender(GtkCellRenderer* renderer, cairo_t* cr, GtkWidget*, const GdkRectangle*,
                  const GdkRectangle* area, GtkCellRendererState) {
  cairo_surface_t* image = StatusCell(renderer)->image;
  if (!image) return;
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  if (w <= 0 || h <= 0) return;
  // An image 12 high in a cell 18 high keeps side 12 and gets a margin of 3; one 32 high shrinks
  // to side 18 with margin 0.
  const double side = std::min<double>(h, area->height);
  // A column narrower than the square shows no image rather than a cut one.
  if (side <= 0 || area->width < side) return;
  const double margin = std::floor((area->height - side) / 2);
  cairo_save(cr);
  cairo_translate(cr, area->x + margin, area->y + margin);
  // Width and height are scaled separately, so an image that is not square is squeezed into one:
  // 24 by 12 with side 12 uses factors 0.5 and 1.
  cairo_scale(cr, side / w, side / h);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void StatusPreferredWidth(GtkCellRenderer* renderer, GtkWidget*, int* minimum, int* natural) {
  const int w = StatusCell(renderer)->rowHeight + 2;
  if (minimum) *minimum = w;
  if (natural) *natural = w;
}

void StatusPreferredHeight(GtkCellRenderer* renderer, GtkWidget*, int* minimum, int* natural) {
  const int h = StatusCell(renderer)->rowHeight;
  if (minimum) *minimum = h;
  if (natural) *natural = h;
}

// The image is released first, because the parent class's finalize ends the object's life and must
// come last.
void StatusFinalize(GObject* object) {
  WinLayerStatusCellSetImage(GTK_CELL_RENDERER(object), nullptr);
  G_OBJECT_CLASS(winlayer_statuscell_parent_class)->finalize(object);
}

}  // namespace

static void winlayer_statuscell_class_init(WinLayerStatusCellClass* c) {
  G_OBJECT_CLASS(c)->finalize = StatusFinalize;
  GtkCellRendererClass* cell = GTK_CELL_RENDERER_CLASS(c);
  cell->render = StatusRender;
  cell->get_preferred_width = StatusPreferredWidth;
  cell->get_preferred_height = StatusPreferredHeight;
}

static void winlayer_statuscell_init(WinLayerStatusCell* cell) {
  cell->image = nullptr;
  cell->rowHeight = 18;
}

GtkCellRenderer* WinLayerNewStatusCell(int rowHeight) {
  auto* cell =
      static_cast<WinLayerStatusCell*>(g_object_new(winlayer_statuscell_get_type(), nullptr));
  cell->rowHeight = rowHeight;
  return GTK_CELL_RENDERER(cell);
}

void WinLayerStatusCellSetImage(GtkCellRenderer* renderer, cairo_surface_t* image) {
  WinLayerStatusCell* cell = StatusCell(renderer);
  // The new reference is taken before the old one is dropped: if the same image is set again and
  // this cell holds the last reference, the other order would free it.
  if (image) cairo_surface_reference(image);
  if (cell->image) cairo_surface_destroy(cell->image);
  cell->image = image;
}
