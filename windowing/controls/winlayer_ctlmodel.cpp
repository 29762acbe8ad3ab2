/*
 * Does the bookkeeping and arithmetic for combo boxes, progress bars, tab rectangles, radio groups
 * and numbers typed in dialogs, without calling a toolkit. The combo model keeps texts and data
 * words in two vectors of equal length; inserting, deleting and emptying change both and move the
 * selected and ignored indices along, so that these go on naming the same entries. The other
 * functions work only from their arguments or from the progress record's range and value.
 */
#include "windowing/controls/winlayer_ctlmodel.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "windowing/system/winlayer_textcut.h"

namespace {

constexpr size_t kFindBuffer = 4096;
constexpr int kRoomOfLengthAnswer = 64;

}  // namespace

int WinLayerComboModel::Insert(int pos, const char* text) {
  const std::string s = text ? text : "";
  const int count = Count();
  if (pos == kAppend) {
    pos = count;
    if (sorted_) {
      // Finds the first entry greater than the new text, so an equal one goes after those already
      // there: "b" into a, b, c tries index 1, then 2, and lands at 2. This relies on the entries
      // being in byte order already.
      int lo = 0, hi = count;
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::strcmp(items_[mid].c_str(), s.c_str()) <= 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      pos = lo;
    }
  }
  pos = std::clamp(pos, 0, count);
  items_.insert(items_.begin() + pos, s);
  data_.insert(data_.begin() + pos, 0);
  // An entry at or after the place moves up by one. The value -1 stays as it is, since pos is at
  // least 0.
  if (selected_ >= pos) ++selected_;
  if (ignoreSelChange_ >= pos) ++ignoreSelChange_;
  return pos;
}

bool WinLayerComboModel::Delete(int i) {
  if (i < 0 || i >= Count()) return false;
  items_.erase(items_.begin() + i);
  data_.erase(data_.begin() + i);
  if (selected_ == i) {
    selected_ = -1;
  } else if (selected_ > i) {
    --selected_;
  }
  if (ignoreSelChange_ == i) {
    ignoreSelChange_ = -1;
  } else if (ignoreSelChange_ > i) {
    --ignoreSelChange_;
  }
  return true;
}

void WinLayerComboModel::Empty() {
  items_.clear();
  data_.clear();
  selected_ = -1;
  ignoreSelChange_ = -1;
}

const std::string* WinLayerComboModel::Item(int i) const {
  return i >= 0 && i < Count() ? &items_[i] : nullptr;
}

void WinLayerComboModel::Select(int i) {
  selected_ = i >= 0 && i < Count() ? i : -1;
}

LPARAM WinLayerComboModel::Data(int i) const {
  return i >= 0 && i < Count() ? data_[i] : 0;
}

bool WinLayerComboModel::SetData(int i, LPARAM value) {
  if (i < 0 || i >= Count()) return false;
  data_[i] = value;
  return true;
}

int WinLayerComboModel::GetText(int i, char* buf, int len) const {
  const std::string* item = Item(i);
  if (!item) return -1;
  if (!buf) return static_cast<int>(item->size()) + kRoomOfLengthAnswer;
  if (len > 0) WINLAYER_CopyTextBounded(buf, static_cast<size_t>(len), item->c_str());
  return 1;
}

int WinLayerComboModel::Find(int start, const char* text, bool exact) const {
  if (!text) return -1;
  const size_t n = std::strlen(text);
  char entry[kFindBuffer];
  // The search begins after start, so passing the last hit finds the next one, and it does not
  // wrap round. Without exact, an empty text matches the first entry tried.
  for (int i = start < 0 ? 0 : start + 1; i < Count(); ++i) {
    WINLAYER_CopyTextBounded(entry, sizeof entry, items_[i].c_str());
    if (exact ? !strcasecmp(entry, text) : !strncasecmp(entry, text, n)) return i;
  }
  return -1;
}

void WinLayerProgressModel::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case 1025:
      // For example, lParam 0x00C8000A gives a range of 10 to 200.
      minimum = static_cast<int>(lParam & 0xFFFF);
      maximum = static_cast<int>((lParam >> 16) & 0xFFFF);
      break;
    case 1026:
      value = static_cast<double>(static_cast<UINT>(wParam));
      break;
    case 1027:
      value += static_cast<double>(static_cast<UINT>(wParam));
      break;
    default:
      break;
  }
}

double WinLayerProgressModel::Fraction() const {
  // An empty or reversed range answers 0 and avoids a division by zero. With 10 to 200, a value of
  // 105 gives 95 / 190 = 0.5.
  if (maximum <= minimum) return 0;
  return std::clamp((value - minimum) / (maximum - minimum), 0.0, 1.0);
}

void WINLAYER_Internal_AdjustTabRect(bool larger, RECT* r) {
  // A window rectangle of 0, 0, 200, 100 gives the display area 7, 26, 193, 97; the larger
  // direction turns it back exactly.
  const int sign = larger ? -1 : 1;
  r->left += sign * 7;
  r->top += sign * 26;
  r->right -= sign * 7;
  r->bottom -= sign * 3;
}

std::vector<size_t> WINLAYER_Internal_RadioSiblingsToClear(
    const std::vector<WinLayerRadioSibling>& siblings, size_t clicked) {
  std::vector<size_t> out;
  if (clicked >= siblings.size()) return out;
  auto isRadioOn = [](const WinLayerRadioSibling& s) { return (s.radioFlags & 1) && s.on; };
  // A clicked button that starts a group has no members before it. Otherwise the walk back
  // includes the button with flag 2 and ends there, or ends at the first view that is no button.
  if (!(siblings[clicked].radioFlags & 2)) {
    for (size_t i = clicked; i-- > 0;) {
      const WinLayerRadioSibling& s = siblings[i];
      if (!s.isButton) break;
      if (isRadioOn(s)) out.push_back(i);
      if (s.radioFlags & 2) break;
    }
  }
  for (size_t i = clicked + 1; i < siblings.size(); ++i) {
    const WinLayerRadioSibling& s = siblings[i];
    // Going forward, flag 2 belongs to the next group, so that button is left out.
    if (!s.isButton || (s.radioFlags & 2)) break;
    if (isRadioOn(s)) out.push_back(i);
  }
  return out;
}

bool WINLAYER_Internal_ParseDlgInt(const char* text, bool isSigned, int* result) {
  *result = 0;
  if (!text) return false;
  while (*text == ' ' || *text == '\t') ++text;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // No digits were read. Text after the digits is accepted, so "12 pt" gives 12.
  if (end == text) return false;
  if (!isSigned && v < 0) return false;
  // A zero has to begin with the digit itself: "0" and "00" pass, "+0" and "-0" do not.
  if (v == 0 && *text != '0') return false;
  *result = static_cast<int>(v);
  return true;
}
