// Dialog resources, scaling and the control-list walk, without a display.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windowing/controls/winlayer_dlg.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// The list runs from g_first to g_second, so the second record has to be declared first. Finding
// id 7 therefore proves that the lookup follows the link and does not stop at the head.
WINLAYER_DialogResourceIndex g_second{7, "Second", WINLAYER_DLG_CHILD, nullptr, 10, 20, nullptr};
WINLAYER_DialogResourceIndex g_first{40001, "Main", 28, nullptr, 933, 600, &g_second};

TEST(DialogResources, IdsFindTheirResourceAndFrameIdsChooseAStyle) {
  const struct {
    uint64_t id;
    bool found;
    // Null for an unknown id, but also for id 0 and the frame ids, which count as found without a
    // resource; only the found flag tells 8 from 0.
    const WINLAYER_DialogResourceIndex* res;
    unsigned style;
    bool forceTop;
  } cases[] = {
      {40001, true, &g_first, 0, false},      {7, true, &g_second, 0, false},
      {8, false, nullptr, 0, false},          {0, true, nullptr, 0, false},
      {0x400000, true, nullptr, 7, false},    {0x400000 | 1, true, nullptr, 15, true},
      {0x400000 | 6, true, nullptr, 1, true},
  };
  // With 0x400000 set, the low bits change the style: none gives 7, 1 gives 15 and 6 leaves only
  // 1. Both cases with low bits also force a top-level window.
  for (const auto& c : cases) {
    const WinLayerDialogPlan p = WINLAYER_Internal_PlanDialog(&g_first, c.id);
    EXPECT_EQ(p.found, c.found) << c.id;
    EXPECT_EQ(p.resource, c.res) << c.id;
    EXPECT_EQ(p.frameStyle, c.style) << c.id;
    EXPECT_EQ(p.forceTopLevel, c.forceTop) << c.id;
  }
}

TEST(DialogResources, FlagScaledMultipliesTheSizeByTheDialogDpi) {
  // The scale is 1.7 at dpi 256 and grows with the dpi: 1.7 * 346 / 256 is about 2.2977, and each
  // side is rounded to the nearest whole number.
  WINLAYER_DialogResourceIndex r{1, nullptr, WINLAYER_DLG_SCALED, nullptr, 100, 50, nullptr};
  SIZE s = WINLAYER_Internal_DialogContentSize(r, 256);
  EXPECT_EQ(s.cx, 170);
  EXPECT_EQ(s.cy, 85);
  s = WINLAYER_Internal_DialogContentSize(r, 346);
  EXPECT_EQ(s.cx, 230);  // 229.77 rounds up
  EXPECT_EQ(s.cy, 115);  // 114.88
  r.flags = 0;
  s = WINLAYER_Internal_DialogContentSize(r, 256);
  EXPECT_EQ(s.cx, 100);
  EXPECT_EQ(s.cy, 50);
}

TEST(DialogResources, TheDialogDpiComesFromTheOwnerThenTheStyle) {
  EXPECT_EQ(WINLAYER_osx_dialog_scaling(nullptr), 256);
  // A global that outlives the test. It must go back to 0 below, because the zero-scale test
  // expects dpi 256, and so a width of 170, when there is no owner.
  g_winlayer_osx_style = 2 << 8;
  EXPECT_EQ(WINLAYER_osx_dialog_scaling(nullptr), 346);
  g_winlayer_osx_style = 0;
  auto w = std::make_shared<WinLayerWindow>();
  w->dialogDpi = 290;
  HWND h = WINLAYER_Windows().Add(w);
  EXPECT_EQ(WINLAYER_osx_dialog_scaling(h), 290);
  WINLAYER_Windows().Remove(h);
}

// The arguments of one creator call. Strings are copied, and null ones become empty, so the checks
// can run after the walk is over.
struct Made {
  HWND owner;
  std::string text;
  int id;
  std::string className;
  int style, x, y, w, h;
};
std::vector<Made> g_made;
HWND g_madeHandle = nullptr;

HWND Recorder(HWND owner, const char* text, int id, const char* cls, int style, int x, int y, int w,
              int h) {
  g_made.push_back({owner, text ? text : "", id, cls ? cls : "", style, x, y, w, h});
  return g_madeHandle;
}

// Runs the walk on bare window records in the registry, so no display is needed. The owner is
// flipped and 400 high unless a test changes it.
class DialogWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    g_made.clear();
    auto w = std::make_shared<WinLayerWindow>();
    w->isFlipped = true;
    w->clientHeight = 400;
    owner_ = WINLAYER_Windows().Add(w);
    auto c = std::make_shared<WinLayerWindow>();
    g_madeHandle = WINLAYER_Windows().Add(c);
  }
  // Also runs after tests that hold no registration any more, so unregistering has to accept a
  // creator that is not there.
  void TearDown() override {
    WINLAYER_UnregisterCustomControlCreator(Recorder);
    WINLAYER_Windows().Remove(owner_);
    WINLAYER_Windows().Remove(g_madeHandle);
  }
  HWND owner_ = nullptr;
};

TEST_F(DialogWalk, CustomCreatorsReceiveConvertedRectanglesForGenericRecords) {
  WINLAYER_RegisterCustomControlCreator(Recorder);
  WINLAYER_MakeSetCurParms(1.5f, 2.0f, 10, 5, owner_, false, false);
  // The field order differs by kind: a generic record has its id second, class third and extended
  // style last, while a __WINLAYER_ record has its text third, id fourth and style last.
  const WINLAYER_DialogItemTemplate list[] = {
      {"Level", 1001, "ZUREVUhfader", static_cast<int>(0x80000000u), 0, 0, 100, 20, 0x10},
      {"__WINLAYER_ICON", 0, "x", 3, 0, 0, 10, 10, 0},
      {"ignored", 5, "", 0, 0, 0, 10, 10, 0},
      {"__WINLAYER_CHECKBOX", 0, "Loop", 1002, 4, 6, 30, 10, 0x20000},
      {"__WINLAYER_LISTBOX", 0, nullptr, 1003, -4, -6, -30, -10, 0x800},
      {"__WINLAYER_BUTTON", 1, "OK", 1, 0, 0, 10, 10, 0},
  };
  WINLAYER_GenerateDialogFromList(list, 6);
  // Only "Level", the check box and the list box reach the creator; the icon, "ignored" and button
  // records do not.
  ASSERT_EQ(g_made.size(), 3u);
  // Flipped owner: x = (0 + 10) * 1.5, y = 2 * (0 + 5), w = 150, h = 40.
  EXPECT_EQ(g_made[0].owner, owner_);
  EXPECT_EQ(g_made[0].text, "Level");
  EXPECT_EQ(g_made[0].id, 1001);
  EXPECT_EQ(g_made[0].className, "ZUREVUhfader");
  EXPECT_EQ(g_made[0].style, static_cast<int>(0x80000000u));
  EXPECT_EQ(g_made[0].x, 15);
  EXPECT_EQ(g_made[0].y, 10);
  EXPECT_EQ(g_made[0].w, 150);
  EXPECT_EQ(g_made[0].h, 40);
  // The extended style is set on the handle the creator returned, not passed to it. The two later
  // controls share that handle and leave the value alone.
  EXPECT_EQ(GetWindowLong(g_madeHandle, GWL_EXSTYLE), 0x10);
  EXPECT_EQ(g_made[1].className, "Button");
  EXPECT_EQ(g_made[1].style, 0x20000 | 3);
  EXPECT_EQ(g_made[1].text, "Loop");
  // Negative width and height: the numbers are taken literally.
  EXPECT_EQ(g_made[2].className, "SysListView32_LB");
  // Neither offset nor scale applies, only the sign is dropped: converted like the others, x would
  // be (-4 + 10) * 1.5 = 9.
  EXPECT_EQ(g_made[2].x, 4);
  EXPECT_EQ(g_made[2].y, 6);
  EXPECT_EQ(g_made[2].w, 30);
  EXPECT_EQ(g_made[2].h, 10);
}

TEST_F(DialogWalk, AnUnflippedOwnerPlacesControlsFromItsBottomEdge) {
  auto w = WINLAYER_Windows().Find(owner_);
  w->isFlipped = false;
  WINLAYER_MakeSetCurParms(1.0f, 1.0f, 0, 0, owner_, false, false);
  const RECT r = WINLAYER_Internal_MakeCoords(10, 20, 50, 30);
  EXPECT_EQ(r.left, 10);
  // Gives top 350 and bottom 380: with y counting up, top holds the smaller number.
  EXPECT_EQ(r.top, 400 - 20 - 30);  // lower edge, y up
  EXPECT_EQ(r.bottom - r.top, 30);
}

TEST_F(DialogWalk, AZeroScaleMeansTheDialogScaleAndNothingIsMadeWithoutCreators) {
  WINLAYER_MakeSetCurParms(0, 0, 0, 0, nullptr, false, false);
  const RECT r = WINLAYER_Internal_MakeCoords(10, 10, 100, 10);
  EXPECT_EQ(r.right - r.left, 170);  // scale 1.7 at dpi 256
  EXPECT_EQ(WINLAYER_MakeControl("x", 1, "Edit", 0, 0, 0, 10, 10, 0), nullptr);
  // Registering twice needs two unregisters.
  WINLAYER_RegisterCustomControlCreator(Recorder);
  // Registrations are not merged: after the first unregister one entry is left and still makes the
  // control, after the second none is.
  WINLAYER_RegisterCustomControlCreator(Recorder);
  WINLAYER_UnregisterCustomControlCreator(Recorder);
  EXPECT_EQ(WINLAYER_MakeControl("x", 1, "Edit", 0, 0, 0, 10, 10, 0), g_madeHandle);
  WINLAYER_UnregisterCustomControlCreator(Recorder);
  EXPECT_EQ(WINLAYER_MakeControl("x", 1, "Edit", 0, 0, 0, 10, 10, 0), nullptr);
}

}  // namespace
