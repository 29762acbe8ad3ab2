/*
 * Turns resource rectangles into owner coordinates and strips '&' markers from labels.
 * WINLAYER_MakeSetCurParms has to come first: it replaces the one shared state that the coordinate
 * step and the small getters read while a dialog's controls are made. For auto-right, a maker gets
 * its rectangle, places the control and reports the final right edge, and the next rectangle on
 * that line is shifted by the growth. Filtered labels are remembered separately, in a bounded
 * list.
 */
#include "windowing/controls/winlayer_layout.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "windowing/controls/winlayer_dlg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

constexpr size_t kMaxRemembered = 257;
constexpr size_t kLongestFiltered = 1024;  // longer labels are left as they are

struct LayoutState {
  HWND owner = nullptr;
  // A negative yscale marks an owner whose y runs down; its size is still the scale.
  double xtrans = 0, ytrans = 0, xscale = 1, yscale = 1;
  float parentHeight = 100.0f;
  bool doAutoRight = false;
  bool sizeToFits = false;
  bool noSmallFont = false;
  int radioGroups = 0;
  // The last auto-right control: its nominal right edge, vertical middle and growth.
  double lastRight = 0, lastMiddle = -100.0, lastGrowth = 0;
};

LayoutState& Layout() {
  static LayoutState state;
  return state;
}

struct PrefixRemoval {
  std::string filtered;
  std::string given;
};

std::deque<PrefixRemoval>& Removals() {
  static std::deque<PrefixRemoval> list;
  return list;
}

}  // namespace

void WINLAYER_MakeSetCurParms(float xscale, float yscale, float xtrans, float ytrans, HWND parent,
                              bool doauto, bool dosizetofit) {
  // Taken before a scale of 0 is replaced, so an automatic scale does not set it.
  const bool noSmallFont = xscale > 0 && xscale != 1.0f;
  if (xscale == 0 || yscale == 0) {
    const float automatic =
        static_cast<float>(WINLAYER_DpiToScale(WINLAYER_osx_dialog_scaling(parent)));
    if (xscale == 0) xscale = automatic;
    if (yscale == 0) yscale = automatic;
  }
  if (parent) Removals().clear();
  // Everything not given here starts over: radio groups, the auto-right run, the owner's height.
  LayoutState& st = Layout();
  st = LayoutState{.owner = parent,
                   .xtrans = xtrans,
                   .ytrans = ytrans,
                   .xscale = xscale,
                   .yscale = yscale,
                   .doAutoRight = doauto,
                   .sizeToFits = dosizetofit,
                   .noSmallFont = noSmallFont};
  auto w = WINLAYER_Windows().Find(parent);
  // Without such a window the height stays at 100 and y counts upwards.
  if (w && !w->isNative) {
    st.parentHeight = static_cast<float>(w->clientHeight);
    if (yscale > 0 && w->isFlipped) st.yscale = -yscale;
  }
}

RECT WINLAYER_Internal_MakeCoords(int x, int y, int w, int h, bool wantAuto, bool unscaledHeight) {
  // Two negative sizes mark a finished rectangle, used without scaling or shift: -10, -20, -30,
  // -40 gives 10, 20, 40, 60.
  if (w < 0 && h < 0) return RECT{-x, -y, -x - w, -y - h};
  LayoutState& st = Layout();
  const float sy = static_cast<float>(st.yscale);
  const float k = unscaledHeight ? 1.0f : sy;
  int X = static_cast<int>((x + st.xtrans) * st.xscale + 0.5);
  const int W = static_cast<int>(w * st.xscale + 0.5);
  const int H = static_cast<int>(std::fabs(k) * h + 0.5);
  int Y;
  // At scale 2 with no offset, y = 10 gives 20 in a flipped owner. In a y-up owner 200 high, a
  // height of 14 gives 200 - 20 - 28 = 152, so the control spans 152 to 180.
  if (sy < 0) {
    Y = static_cast<int>(-sy * (y + st.ytrans) + 0.5);
  } else {
    // y-up owner: the control's lower edge lies its height below its nominal top.
    Y = static_cast<int>(st.parentHeight - sy * (y + st.ytrans) - k * h + 0.5);
  }
  if (wantAuto && st.doAutoRight) {
    const int nominalX = X;
    // Same line means starting within 32 of the last control's nominal right edge, with that
    // control's middle inside this one's height.
    if (std::abs(X - st.lastRight) < 32 && st.lastMiddle >= Y && st.lastMiddle < Y + H) {
      X += static_cast<int>(st.lastGrowth);
    }
    st.lastRight = nominalX + W;
    st.lastMiddle = Y + H * 0.5;
    // Cleared so that a maker which reports no edge shifts nothing after it.
    st.lastGrowth = 0;
  }
  return RECT{X, Y, X + W, Y + H};
}

void WINLAYER_Internal_AutoRightPlaced(int frameRight) {
  LayoutState& st = Layout();
  // A label due to end at 100 that ends at 112 moves the next control by 12. That control's
  // reported edge includes its own shift, so the move carries on along the line.
  if (st.doAutoRight) st.lastGrowth = frameRight - st.lastRight;
}

HWND WINLAYER_Internal_MakeOwner() {
  return Layout().owner;
}

bool WINLAYER_Internal_SizeToFits() {
  return Layout().sizeToFits;
}

bool WINLAYER_Internal_NoSmallFont() {
  return Layout().noSmallFont;
}

double WINLAYER_Internal_FontScale() {
  const LayoutState& st = Layout();
  if (st.xscale != 1.0) return st.xscale;
  return WINLAYER_DpiToScale(WINLAYER_osx_dialog_scaling(st.owner));
}

int WINLAYER_Internal_RadioGroupFor(bool startsGroup, bool followsGroupMember) {
  LayoutState& st = Layout();
  if (startsGroup || !followsGroupMember) ++st.radioGroups;
  return st.radioGroups;
}

std::string WINLAYER_Internal_FilterPrefix(const char* label) {
  if (!label) return std::string();
  const size_t n = std::strlen(label);
  // Labels without a marker, and those of 1024 bytes or more, come back unchanged and are not
  // remembered.
  if (!std::memchr(label, '&', n) || n >= kLongestFiltered) return std::string(label, n);
  std::string out;
  // "Save && &Exit" becomes "Save & Exit". At the last character the look-ahead reads the
  // terminating zero, so a trailing '&' is simply dropped.
  for (size_t i = 0; i < n; ++i) {
    if (label[i] != '&') {
      out += label[i];
    } else if (label[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  auto& list = Removals();
  if (list.size() >= kMaxRemembered) list.pop_front();
  list.push_back(PrefixRemoval{out, label});
  return out;
}

char* WINLAYER_CStringToCFString_FilterPrefix(const char* label) {
  if (!label) return nullptr;
  const std::string s = WINLAYER_Internal_FilterPrefix(label);
  char* copy = static_cast<char*>(std::malloc(s.size() + 1));
  if (copy) std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// The oldest match wins when several labels filter to the same text. The pointer leads into the
// list and dies when its entry is pushed out or the list is cleared.
const char* WINLAYER_GetRecentPrefixRemoval(const char* filtered) {
  if (!filtered) return nullptr;
  for (const PrefixRemoval& r : Removals()) {
    if (r.filtered == filtered) return r.given.c_str();
  }
  return nullptr;
}
