// Owner-drawn list-box rows: a cell renderer that has the list's parent draw each row through
// WM_DRAWITEM into a context over the view's Cairo context.
#include "windowing/lists/winlayer_listview_odcell_gtk.h"

#include <cmath>

#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/lists/winlayer_listview_control.h"
#include "windowing/windows/winlayer_dlgres.h"
#include "windowing/windows/winlayer_gtk_internal.h"
#include "windowing/windows/winlayer_msg.h"

// Draws list rows by asking the list's parent to paint them. The column's cell function sets the
// row number first, then GTK calls Render, which wraps the Cairo context in a device context,
// fills a DRAWITEMSTRUCT and sends it to the parent. One renderer serves many rows, so the row
// must be set again before each one is drawn.
struct WinLayerODCell {
  GtkCellRenderer parent;
  HWND list;
  int row;
  int height;
};
struct WinLayerODCellClass {
  GtkCellRendererClass parentClass;
};

G_DEFINE_TYPE(WinLayerODCell, winlayer_odcell, GTK_TYPE_CELL_RENDERER)

namespace {

WinLayerODCell* Cell(GtkCellRenderer* r) {
  return G_TYPE_CHECK_INSTANCE_CAST(r, winlayer_odcell_get_type(), WinLayerODCell);
}

void Render(GtkCellRenderer* renderer, cairo_t* cr, GtkWidget*, const GdkRectangle*,
            const GdkRectangle* area, GtkCellRendererState) {
  WinLayerGuard("owner-drawn row", [&] {
    const WinLayerODCell* cell = Cell(renderer);
    WinLayerListRef ref = WinLayerFindList(cell->list);
    if (!ref || !ref.record->parent) return;
    HDC dc = WINLAYER_CreateGfxContext(cr);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = 2;
    dis.CtlID = static_cast<UINT>(ref.record->tag);
    dis.itemID = static_cast<UINT>(cell->row);
    dis.hwndItem = cell->list;
    dis.hDC = dc;
    // A RECT holds edges, not sizes: x 4 with width 100 gives a right edge of 104.
    dis.rcItem = RECT{area->x, area->y, area->x + area->width, area->y + area->height};
    // Without such a row in the model, itemData stays 0 and the parent is still asked to draw.
    if (const WinLayerListRow* row = ref.list->model.Row(cell->row))
      dis.itemData = static_cast<ULONG_PTR>(row->param);
    // The font owner-drawn controls get: 11 points at the dialog's dpi.
    const int dpi = WINLAYER_osx_dialog_scaling(ref.record->parent);
    // A negative height asks for the character height. Adding 128 before the shift rounds to the
    // nearest: a dpi of 384 gives 16.5, hence 17.
    HFONT font =
        CreateFont(-((dpi * 11 + 128) >> 8), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Helvetica");
    HGDIOBJ old = SelectObject(dc, font);
    // The call returns after the parent has drawn, so dis, the font and the context can live on
    // this stack frame.
    SendMessage(ref.record->parent, WM_DRAWITEM, static_cast<WPARAM>(ref.record->tag),
                reinterpret_cast<LPARAM>(&dis));
    // The font must be out of the context before it is deleted, and the context goes last.
    SelectObject(dc, old);
    DeleteObject(font);
    WINLAYER_DeleteGfxContext(dc);
  });
}

void PreferredHeight(GtkCellRenderer* renderer, GtkWidget*, int* minimum, int* natural) {
  const int h = Cell(renderer)->height;
  if (minimum) *minimum = h;
  if (natural) *natural = h;
}

}  // namespace

static void winlayer_odcell_class_init(WinLayerODCellClass* c) {
  GtkCellRendererClass* cell = GTK_CELL_RENDERER_CLASS(c);
  cell->render = Render;
  cell->get_preferred_height = PreferredHeight;
}

// Row -1 stands until the first WinLayerOwnerDrawnCellSetRow; the height is replaced by
// WinLayerNewOwnerDrawnCell.
static void winlayer_odcell_init(WinLayerODCell* cell) {
  cell->list = nullptr;
  cell->row = -1;
  cell->height = 18;
}

GtkCellRenderer* WinLayerNewOwnerDrawnCell(HWND list, int height) {
  auto* cell = static_cast<WinLayerODCell*>(g_object_new(winlayer_odcell_get_type(), nullptr));
  cell->list = list;
  cell->height = height;
  return GTK_CELL_RENDERER(cell);
}

void WinLayerOwnerDrawnCellSetRow(GtkCellRenderer* renderer, int row) {
  Cell(renderer)->row = row;
}
