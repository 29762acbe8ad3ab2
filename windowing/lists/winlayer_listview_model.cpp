/*
 * Stores the rows and keeps the selection as a set of row indexes plus the index selected last, so
 * whatever moves rows must renumber both. Insert, Erase and Sort do that themselves; code that
 * changes the rows vector directly gets no such help. With owner data the count comes from
 * ownerCount, and Row, FindCell, FindExact and Sort turn the call away. Nothing here informs the
 * view or the parent: the selection calls report whether something changed, and the caller acts on
 * it.
 */
#include "windowing/lists/winlayer_listview_model.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace {

// The pointer belongs to the row's own string, so use it before the row is changed or moved. A row
// without text compares as "".
const char* FirstText(const WinLayerListRow& row) {
  return !row.cells.empty() && row.cells[0].hasText ? row.cells[0].text.c_str() : "";
}

// Merges sorted halves [0, half) and [half, n) taking from the first while compare <= 0, so equal
// rows keep their order whatever the comparator answers.
void MergeSort(std::vector<WinLayerListRow*>& v, size_t begin, size_t n,
               int (*compare)(LPARAM, LPARAM, LPARAM), LPARAM param,
               std::vector<WinLayerListRow*>& scratch) {
  if (n < 2) return;
  const size_t half = n / 2;
  // Both halves can share one scratch buffer because each finishes its merge before the next step
  // begins.
  MergeSort(v, begin, half, compare, param, scratch);
  MergeSort(v, begin + half, n - half, compare, param, scratch);
  size_t a = begin;
  size_t b = begin + half;
  const size_t aEnd = begin + half;
  const size_t bEnd = begin + n;
  size_t out = 0;
  while (a < aEnd && b < bEnd) {
    if (compare(v[a]->param, v[b]->param, param) <= 0)
      scratch[out++] = v[a++];
    else
      scratch[out++] = v[b++];
  }
  while (a < aEnd) scratch[out++] = v[a++];
  // Entries left in the second half already sit in their final places, so only the merged part is
  // copied back. With n = 5 and halves of 2 and 3, if the first half runs out at out = 3, the last
  // two stay at begin + 3 and begin + 4.
  std::copy(scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(out),
            v.begin() + static_cast<ptrdiff_t>(begin));
}

}  // namespace

int WinLayerListModel::Count() const {
  return ownerData ? ownerCount : static_cast<int>(rows.size());
}

WinLayerListRow* WinLayerListModel::Row(int row) {
  if (ownerData || row < 0 || row >= static_cast<int>(rows.size())) return nullptr;
  return &rows[static_cast<size_t>(row)];
}

WinLayerListCell& WinLayerListModel::Cell(int row, int column) {
  // Nothing is checked here: row must lie within rows and column must be 0 or more. A later call
  // that adds cells to the same row can invalidate the returned reference.
  auto& cells = rows[static_cast<size_t>(row)].cells;
  if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<size_t>(column) + 1);
  return cells[static_cast<size_t>(column)];
}

const WinLayerListCell* WinLayerListModel::FindCell(int row, int column) const {
  if (ownerData || row < 0 || row >= static_cast<int>(rows.size()) || column < 0) return nullptr;
  const auto& cells = rows[static_cast<size_t>(row)].cells;
  return column < static_cast<int>(cells.size()) ? &cells[static_cast<size_t>(column)] : nullptr;
}

void WinLayerListModel::Insert(int pos, WinLayerListRow row) {
  pos = std::clamp(pos, 0, static_cast<int>(rows.size()));
  rows.insert(rows.begin() + pos, std::move(row));
  std::set<int> moved;
  // Inserting at 3 turns the selection {1, 3} into {1, 4}. The new row itself starts unselected.
  for (int r : selected_) moved.insert(r >= pos ? r + 1 : r);
  selected_ = std::move(moved);
  if (last_ >= pos) ++last_;
}

void WinLayerListModel::Erase(int row) {
  if (!Row(row)) return;
  rows.erase(rows.begin() + row);
  std::set<int> moved;
  for (int r : selected_) {
    // Erasing row 2 turns {1, 2, 4} into {1, 3}.
    if (r != row) moved.insert(r > row ? r - 1 : r);
  }
  selected_ = std::move(moved);
  if (last_ == row)
    last_ = -1;
  else if (last_ > row)
    --last_;
}

void WinLayerListModel::Clear() {
  rows.clear();
  ownerCount = 0;
  selected_.clear();
  last_ = -1;
}

void WinLayerListModel::SetOwnerCount(int count) {
  ownerCount = std::max(count, 0);
  // The set is ordered, so everything from the new count on can be cut in one go: a count of 3
  // leaves {1} of {1, 3, 5}.
  selected_.erase(selected_.lower_bound(ownerCount), selected_.end());
  if (last_ >= ownerCount) last_ = -1;
}

int WinLayerListModel::SortedPosition(const char* text, bool descending) const {
  int lo = 0;
  int hi = static_cast<int>(rows.size());
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(text, FirstText(rows[static_cast<size_t>(mid)]));
    // An equal text counts as not before, which puts the new row after its equals. For "b" in a,
    // b, b, c the search tests row 2, then row 3, and answers 3.
    const bool goesBefore = descending ? c > 0 : c < 0;
    if (goesBefore)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

int WinLayerListModel::ListBoxSortedPosition(const char* text) const {
  int lo = 0;
  int hi = static_cast<int>(rows.size());
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(text, FirstText(rows[static_cast<size_t>(mid)]));
    // Stopping at the first equal row differs from SortedPosition: for "b" in a, b, b, c this
    // gives 2, between the two equals.
    if (c == 0) return mid;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

void WinLayerListModel::Sort(int (*compare)(LPARAM, LPARAM, LPARAM), LPARAM param) {
  if (ownerData || !compare || rows.size() < 2) return;
  const bool anySelected = !selected_.empty();
  const int lastRow = last_;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The mark is part of the row and moves with it, so the selection can be rebuilt from the new
    // order.
    rows[i].mark = IsSelected(static_cast<int>(i));
  }
  // A row index marks the one selected last so it stays last after the move.
  std::vector<WinLayerListRow*> order(rows.size());
  // These pointers lead into rows, which therefore must not change size until every row has been
  // moved out below.
  for (size_t i = 0; i < rows.size(); ++i) order[i] = &rows[i];
  const WinLayerListRow* lastPtr = lastRow >= 0 ? &rows[static_cast<size_t>(lastRow)] : nullptr;
  std::vector<WinLayerListRow*> scratch(rows.size());
  MergeSort(order, 0, order.size(), compare, param, scratch);
  int newLast = -1;
  std::vector<WinLayerListRow> sorted;
  sorted.reserve(rows.size());
  for (size_t i = 0; i < order.size(); ++i) {
    // Comparing addresses still works here, as moving a row out empties its contents but leaves
    // the object in place.
    if (order[i] == lastPtr) newLast = static_cast<int>(i);
    sorted.push_back(std::move(*order[i]));
  }
  rows = std::move(sorted);
  if (!anySelected) return;
  std::set<int> marked;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].mark) marked.insert(static_cast<int>(i));
  }
  SetSelection(std::move(marked), newLast);
}

int WinLayerListModel::FindExact(int start, const char* text) const {
  const int n = Count();
  if (ownerData || n == 0 || !text) return -1;
  int first = start + 1;
  // Starting from the last row wraps to the top. With 4 rows and start 1 the order is 2, 3, 0, 1,
  // so the start row itself is tried last.
  if (start < 0 || first >= n) first = 0;
  for (int k = 0; k < n; ++k) {
    const int r = (first + k) % n;
    if (strcasecmp(FirstText(rows[static_cast<size_t>(r)]), text) == 0) return r;
  }
  return -1;
}

int WinLayerListModel::SelectedRow() const {
  // Deselect leaves last_ as it is, so it may name a row no longer selected; the lowest selected
  // row is used then.
  if (last_ >= 0 && IsSelected(last_)) return last_;
  return selected_.empty() ? -1 : *selected_.begin();
}

bool WinLayerListModel::Select(int row, bool extend) {
  if (!Valid(row)) return false;
  bool changed = false;
  if (!extend) {
    // Any other selected row makes this a change. From {2, 5}, selecting 5 alone leaves {5} and
    // returns true; doing it again returns false.
    for (int r : selected_) changed |= r != row;
    if (changed) {
      const bool had = IsSelected(row);
      selected_.clear();
      if (had) selected_.insert(row);
    }
  }
  changed |= selected_.insert(row).second;
  last_ = row;
  return changed;
}

bool WinLayerListModel::Deselect(int row) {
  return selected_.erase(row) != 0;
}

bool WinLayerListModel::ClearSelection() {
  const bool changed = !selected_.empty();
  selected_.clear();
  last_ = -1;
  return changed;
}

void WinLayerListModel::SelectAll() {
  // last_ is not touched, so a row selected last before this call remains the one SelectedRow
  // reports.
  for (int r = 0; r < Count(); ++r) selected_.insert(r);
}

void WinLayerListModel::SetSelection(std::set<int> rowsToSelect, int last) {
  selected_.clear();
  for (int r : rowsToSelect) {
    if (Valid(r)) selected_.insert(r);
  }
  // Rows out of range are dropped above, but last is stored unchecked; SelectedRow uses it only if
  // that row is selected.
  last_ = last;
}
