#pragma once
// The models behind simple controls, kept apart from the toolkit that shows them: combo-box
// entries, progress ranges, tab-control rectangles and radio groups. Any thread; one model is
// used by one thread at a time.

#include <string>
#include <vector>

#include "windowing/system/winlayer_types.h"

// Entries of a combo box or pop-up list with their data words and the selection.
class WinLayerComboModel {
 public:
  static constexpr int kAppend = -1000;

  explicit WinLayerComboModel(bool sorted = false) : sorted_(sorted) {}

  // kAppend appends, or with sorting finds the place by halving (byte comparison); any other
  // position is clamped to 0..count. The new entry's data word is 0. Answers the position.
  int Insert(int pos, const char* text);
  bool Delete(int i);  // false for an index out of range
  void Empty();
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string* Item(int i) const;

  // -1 for none.
  int Selected() const { return selected_; }
  // Selects i, or nothing for an index out of range.
  void Select(int i);
  // The index the control itself selected last (-1: none); kept in step with inserts and
  // deletes, so that the notice of a selection the program made is not sent back to it.
  int IgnoredSelection() const { return ignoreSelChange_; }
  void SetIgnoredSelection(int i) { ignoreSelChange_ = i; }

  LPARAM Data(int i) const;
  bool SetData(int i, LPARAM value);

  // With buf: the entry into len bytes, cut on a whole UTF-8 character, answer 1; without buf:
  // its byte length plus 64; -1 for an index out of range.
  int GetText(int i, char* buf, int len) const;
  // From start + 1 (0 for a negative start), without regard to case: the whole text when exact,
  // else its first bytes. -1 when none matches or text is null.
  int Find(int start, const char* text, bool exact) const;

 private:
  bool sorted_;
  std::vector<std::string> items_;
  std::vector<LPARAM> data_;
  int selected_ = -1;
  int ignoreSelChange_ = -1;
};

// A progress bar's range and value.
struct WinLayerProgressModel {
  int minimum = 0;
  int maximum = 100;
  double value = 0;

  // Messages 1025 (range: low and high word of lParam), 1026 (position), 1027 (advance).
  void OnMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // Where the bar stands, 0 to 1.
  double Fraction() const;
};

// The display area of a tab control's window rectangle (larger false) or the reverse.
void WINLAYER_Internal_AdjustTabRect(bool larger, RECT* r);

// One view beside a clicked radio button, in its owner's order.
struct WinLayerRadioSibling {
  bool isButton = false;
  int radioFlags = 0;  // 1 radio, 2 starts a group, 4096 not a radio button
  bool on = false;
};
// The indices of the radio buttons of the clicked button's group that are on and go off.
std::vector<size_t> WINLAYER_Internal_RadioSiblingsToClear(
    const std::vector<WinLayerRadioSibling>& siblings, size_t clicked);

// GetDlgItemInt's reading of a text: false (result 0) for a text that holds no number, a
// negative number when unsigned, or 0 whose first non-blank character is not '0'.
bool WINLAYER_Internal_ParseDlgInt(const char* text, bool isSigned, int* result);
