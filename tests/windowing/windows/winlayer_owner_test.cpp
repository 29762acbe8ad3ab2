#include "windowing/windows/winlayer_owner.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "windowing/menus/winlayer_menu.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_window.h"

namespace {

HWND H(uintptr_t n) {
  return reinterpret_cast<HWND>(n);
}

TEST(Owners, ChangesThatWouldCloseACycleAreRefused) {
  ASSERT_TRUE(WINLAYER_Internal_SetOwner(H(2), H(1)));
  ASSERT_TRUE(WINLAYER_Internal_SetOwner(H(3), H(2)));
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(1), H(3)));
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(1), H(1)));
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(2), H(3)));
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(1)), nullptr);
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(2)), H(1));
  // A move within the chain that closes no cycle is taken.
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(3), H(1)));
  EXPECT_EQ(WINLAYER_Internal_OwnedWindows(H(1)), (std::vector<HWND>{H(3), H(2)}));
  EXPECT_TRUE(WINLAYER_Internal_OwnedWindows(H(2)).empty());
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(2), H(3)));
  WINLAYER_Internal_ForgetOwner(H(3));
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(2)), nullptr);
  EXPECT_EQ(WINLAYER_Internal_OwnedWindows(H(1)), std::vector<HWND>{});
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(1), H(2)));  // the old chain is gone
  WINLAYER_Internal_ForgetOwner(H(1));
  WINLAYER_Internal_ForgetOwner(H(2));
}

// Top-level windows A, B and C of the layer, each with a child view, and an application whose
// activity the test sets.
class OwnedWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      auto top = std::make_shared<WinLayerWindow>();
      top->isTopLevel = true;
      tops_[i] = WINLAYER_Windows().Add(top);
      auto child = std::make_shared<WinLayerWindow>();
      child->parent = tops_[i];
      kids_[i] = WINLAYER_Windows().Add(child);
      top->children.push_back(kids_[i]);
    }
    g_active = true;
    g_applied.clear();
    WinLayerLevelHooks hooks;
    hooks.isAppActive = [] { return g_active; };
    hooks.apply = [](HWND w, int level) { g_applied.push_back({w, level}); };
    WINLAYER_Internal_SetLevelHooks(hooks);
  }
  void TearDown() override {
    WINLAYER_owned_windows_levelincrease = 0;
    WINLAYER_Internal_SetLevelHooks({});
    for (HWND h : tops_) {
      SendMessage(h, WM_DESTROY, 0, 0);
      WINLAYER_Internal_ForgetOwner(h);
      WINLAYER_Internal_ForgetLevel(h);
    }
  }
  static inline bool g_active = true;
  static inline std::vector<std::pair<HWND, int>> g_applied;
  HWND tops_[3] = {};
  HWND kids_[3] = {};
};

TEST_F(OwnedWindows, OwnerChangesAfterCreationGoThroughAnyViewAndRefuseCycles) {
  const HWND a = tops_[0], b = tops_[1], c = tops_[2];
  // Any view stands for its window, as owner and as owned.
  EXPECT_EQ(SetWindowLong(kids_[1], GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(kids_[0])), 0);
  EXPECT_EQ(GetWindowLong(b, GWL_HWNDPARENT), reinterpret_cast<LONG_PTR>(a));
  SetWindowLong(c, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(b));
  // A would own itself through C and B: refused, and nothing changes.
  EXPECT_EQ(SetWindowLong(a, GWL_HWNDPARENT, reinterpret_cast<LONG_PTR>(c)), 0);
  EXPECT_EQ(GetWindowLong(kids_[0], GWL_HWNDPARENT), 0);
  EXPECT_FALSE(WINLAYER_Internal_ChangeOwner(b, kids_[1]));
  // A handle that is no window of the layer means no owner.
  EXPECT_EQ(SetWindowLong(c, GWL_HWNDPARENT, 12345), reinterpret_cast<LONG_PTR>(b));
  EXPECT_EQ(WINLAYER_Internal_GetOwner(c), nullptr);
  EXPECT_EQ(WINLAYER_Internal_OwnedWindows(a), std::vector<HWND>{b});
}

TEST_F(OwnedWindows, AnOwnedWindowWithoutAMenuMakesItsOwnersCurrent) {
  const HWND a = tops_[0], b = tops_[1], c = tops_[2];
  WINLAYER_Internal_ChangeOwner(b, a);
  WINLAYER_Internal_ChangeOwner(c, b);
  HMENU menuA = CreatePopupMenu(), menuC = CreatePopupMenu();
  ASSERT_TRUE(SetMenu(a, menuA));
  EXPECT_EQ(WINLAYER_Internal_EffectiveMenu(c, false), menuA);
  EXPECT_EQ(WINLAYER_Internal_EffectiveMenu(c, true), nullptr);
  ASSERT_TRUE(SetMenu(c, menuC));
  EXPECT_EQ(WINLAYER_Internal_EffectiveMenu(c, false), menuC);
  EXPECT_EQ(WINLAYER_Internal_EffectiveMenu(b, false), menuA);
  WINLAYER_Internal_ChangeOwner(b, nullptr);
  EXPECT_EQ(WINLAYER_Internal_EffectiveMenu(b, false), nullptr);
  DestroyMenu(menuA);
  DestroyMenu(menuC);
}

TEST_F(OwnedWindows, OwnedWindowsSitAboveTheirOwnerByTheirRaiseAmount) {
  const HWND a = tops_[0], b = tops_[1], c = tops_[2];
  // Without the level increase, owning changes no level.
  WINLAYER_Internal_ChangeOwner(b, a);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(b), 0);

  WINLAYER_owned_windows_levelincrease = 1;
  WINLAYER_SetWindowWantRaiseAmt(kids_[2], 2);
  EXPECT_EQ(WINLAYER_GetWindowWantRaiseAmt(c), 2);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), 2);  // moved by the change while active
  WINLAYER_Internal_ChangeOwner(c, b);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), 0 + 1 + 2);

  EXPECT_EQ(WINLAYER_SetWindowLevel(kids_[0], 3), 0);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(b), 4);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), 4 + 1 + 2);
  // Inactive, the owned windows come down to their owner's level and lose their raise.
  g_active = false;
  WINLAYER_Internal_ResetOwnedWindowLevels(a);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(b), 3);
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), 3);
  WINLAYER_SetWindowWantRaiseAmt(c, 5);  // inactive: the level stays
  EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), 3);
  EXPECT_EQ(g_applied.back(), (std::pair<HWND, int>{c, 3}));

  EXPECT_EQ(WINLAYER_SetWindowLevel(nullptr, 2), 0);
  EXPECT_EQ(WINLAYER_GetWindowWantRaiseAmt(reinterpret_cast<HWND>(12345)), 0);
}

TEST_F(OwnedWindows, TheApplicationsActivationSetsTheLevelsOfEveryOwnedWindowAgain) {
  const HWND a = tops_[0], b = tops_[1], c = tops_[2];
  WINLAYER_owned_windows_levelincrease = 1;
  WINLAYER_SetWindowWantRaiseAmt(b, 1);
  WINLAYER_Internal_ChangeOwner(b, a);
  WINLAYER_Internal_ChangeOwner(c, b);
  ASSERT_EQ(WINLAYER_Internal_WindowLevel(b), 2);
  ASSERT_EQ(WINLAYER_Internal_WindowLevel(c), 3);
  EXPECT_EQ(WINLAYER_Internal_TopOwners(), std::vector<HWND>{a});

  // Inactive: every chain comes down to its top owner's level; active again, back up.
  struct Step {
    bool active;
    int b, c;
  };
  for (const Step& s : {Step{false, 0, 0}, Step{true, 2, 3}, Step{false, 0, 0}}) {
    g_active = s.active;
    WINLAYER_Internal_ApplicationActivationChanged();
    EXPECT_EQ(WINLAYER_Internal_WindowLevel(b), s.b) << s.active;
    EXPECT_EQ(WINLAYER_Internal_WindowLevel(c), s.c) << s.active;
  }

  // Levels below normal count too; the toolkit half stacks them lowest first.
  g_active = true;
  WINLAYER_SetWindowLevel(a, -3);
  using Leveled = std::vector<std::pair<HWND, int>>;
  EXPECT_EQ(WINLAYER_Internal_LeveledWindows(), (Leveled{{a, -3}, {b, -1}}));  // c: -1 + 1
  WINLAYER_SetWindowLevel(a, 0);
  EXPECT_EQ(WINLAYER_Internal_LeveledWindows(), (Leveled{{b, 2}, {c, 3}}));
}

}  // namespace
