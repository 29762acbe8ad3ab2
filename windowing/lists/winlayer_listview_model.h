#pragma once
// Rows and selection of a list view or list box: plain data the toolkit only shows.
// Main thread only.

#include <set>
#include <string>
#include <vector>

#include "windowing/system/winlayer_types.h"

struct WinLayerListCell {
  bool hasText = false;  // a row added without text differs from one with ""
  std::string text;
  int image = 0;  // image index + 1; 0 for none
};

struct WinLayerListRow {
  std::vector<WinLayerListCell> cells;  // one per column index from 0, added as needed
  LPARAM param = 0;
  bool mark = false;  // scratch while sorting
};

class WinLayerListModel {
 public:
  // Owner data keeps only a count; the parent supplies every text.
  bool ownerData = false;
  int ownerCount = 0;
  std::vector<WinLayerListRow> rows;

  int Count() const;
  bool Valid(int row) const { return row >= 0 && row < Count(); }
  WinLayerListRow* Row(int row);
  // The row's cell for a column, added (with the cells before it) when missing.
  WinLayerListCell& Cell(int row, int column);
  // The row's cell or null; never adds.
  const WinLayerListCell* FindCell(int row, int column) const;

  // Inserts at pos (clamped); selected rows at or after it move down.
  void Insert(int pos, WinLayerListRow row);
  // Removes one row; selected rows after it move up.
  void Erase(int row);
  void Clear();
  void SetOwnerCount(int count);

  // Where a first-column text goes in a list sorted ascending or descending (after equal
  // texts, byte order).
  int SortedPosition(const char* text, bool descending) const;
  // A sorted list box's place: the row the halving meets with an equal text, else before the
  // first row that sorts after it.
  int ListBoxSortedPosition(const char* text) const;
  // Stable merge sort by compare(param a, param b, param); the selection follows its rows.
  void Sort(int (*compare)(LPARAM, LPARAM, LPARAM), LPARAM param);
  // First-cell text equal to text without regard to ASCII case, from the row after start,
  // wrapping once over every row; -1 when none.
  int FindExact(int start, const char* text) const;

  // ---- selection ----
  bool IsSelected(int row) const { return selected_.count(row) != 0; }
  int SelectedCount() const { return static_cast<int>(selected_.size()); }
  // The table's selected row: the one selected last while it stays selected, else the first.
  int SelectedRow() const;
  // True when the selection changed.
  bool Select(int row, bool extend);
  bool Deselect(int row);
  bool ClearSelection();
  void SelectAll();
  const std::set<int>& Selection() const { return selected_; }
  void SetSelection(std::set<int> rows, int last);
  int LastSelected() const { return last_; }

 private:
  std::set<int> selected_;
  int last_ = -1;
};
