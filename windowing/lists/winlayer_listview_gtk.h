#pragma once
// List views on GTK, shared by the two GTK files of the list only: a GtkTreeView over a store
// that holds nothing but the row count; cell functions read the plain-code rows.

#include <gtk/gtk.h>

#include "windowing/lists/winlayer_listview_control.h"

// GWL_STYLE of a list or tree view: its creation style with the widget's visible flag.
LONG WinLayerListStyleWord(const WinLayerWindow& self);

class WinLayerGtkList : public WinLayerListView {
 public:
  ~WinLayerGtkList() override;

  HWND handle = nullptr;
  GtkTreeView* view = nullptr;    // inside the record's scrolled window
  GtkListStore* store = nullptr;  // reference held
  int syncing = 0;                // the view is being brought in line: its signals are ours

  LONG ReadStyle(const WinLayerWindow& self) const override { return WinLayerListStyleWord(self); }
  void ViewReload() override;
  void ViewRedraw() override;
  void ViewColumnsChanged() override;
  void ViewSelectionChanged() override;
  void ViewScrollToRow(int row) override;
  void ViewScrollToColumn(int column) override;
  WinLayerListRect ViewVisibleRect() const override;
  double ViewHeaderHeight() const override;
  int ViewRowAt(double x, double y) const override;
  int ViewColumnAt(double x, double y) const override;
  WinLayerListRect ViewCellRect(int row, int column) const override;
  POINT ViewPointInParent(double x, double y) const override;
  POINT ViewScreenPoint(double x, double y) const override;

  // Keys move on from this row (one the user just clicked).
  void PlaceCursor(int row);
  // The column index a GTK column shows.
  static int ColumnIndexOf(GtkTreeViewColumn* column);
};

// Gives a list's or tree's view the spacing between cells its geometry counts with.
void WinLayerSetIntercellSpacing(GtkTreeView* view);

// Connects the pointer and selection signals of a list's view (winlayer_listview_mouse_gtk.cpp).
void WinLayerConnectListEvents(WinLayerGtkList& list);
