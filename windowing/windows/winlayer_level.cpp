// Window levels and raise amounts, kept by content view; the toolkit half shows them.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "windowing/windows/winlayer_owner.h"
#include "windowing/windows/winlayer_toplevel.h"

// Compared with exactly 1 below: with any other value, the initial 0 included, owned windows'
// levels do not follow their owner's.
int WINLAYER_owned_windows_levelincrease = 0;

namespace {

struct Levels {
  std::unordered_map<HWND, int> level;
  std::unordered_map<HWND, int> raise;
  WinLayerLevelHooks hooks;
};

Levels& State() {
  static auto* state = new Levels;  // never destroyed: late calls at exit
  return *state;
}

bool AppActive() {
  return State().hooks.isAppActive && State().hooks.isAppActive();
}

int Get(const std::unordered_map<HWND, int>& map, HWND window) {
  auto it = map.find(window);
  return it == map.end() ? 0 : it->second;
}

// A window without an entry counts as level 0, so asking for 0 on one that never had a level
// stores nothing and calls no hook. The level is stored before the hook runs, so code called from
// the hook already reads the new one.
void Apply(HWND window, int level) {
  if (Get(State().level, window) == level) return;
  State().level[window] = level;
  if (State().hooks.apply) State().hooks.apply(window, level);
}

}  // namespace

void WINLAYER_Internal_SetLevelHooks(const WinLayerLevelHooks& hooks) {
  State().hooks = hooks;
}

int WINLAYER_Internal_WindowLevel(HWND window) {
  return Get(State().level, window);
}

// Returns the previous level, or 0 when hwnd has no top-level window. The owned windows are
// recomputed even when the level itself stays the same.
int WINLAYER_SetWindowLevel(HWND hwnd, int level) {
  const HWND window = WINLAYER_Internal_TopLevelOf(hwnd);
  if (!window) return 0;
  const int old = WINLAYER_Internal_WindowLevel(window);
  Apply(window, level);
  WINLAYER_Internal_ResetOwnedWindowLevels(window);
  return old;
}

int WINLAYER_GetWindowWantRaiseAmt(HWND hwnd) {
  return Get(State().raise, WINLAYER_Internal_TopLevelOf(hwnd));
}

void WINLAYER_SetWindowWantRaiseAmt(HWND hwnd, int amount) {
  const HWND window = WINLAYER_Internal_TopLevelOf(hwnd);
  if (!window) return;
  const int old = Get(State().raise, window);
  State().raise[window] = amount;
  // The level moves by the difference, so a level set separately survives: at level 3, a raise
  // going from 1 to 4 gives 3 + 4 - 1 = 6. While the application is inactive only the amount is
  // stored.
  if (amount != old && AppActive()) {
    Apply(window, WINLAYER_Internal_WindowLevel(window) + amount - old);
  }
}

void WINLAYER_Internal_OwnedWindowAdded(HWND owner, HWND owned) {
  if (WINLAYER_owned_windows_levelincrease != 1 || !owner || !AppActive()) return;
  Apply(owned, WINLAYER_Internal_WindowLevel(owner) + 1 + Get(State().raise, owned));
}

void WINLAYER_Internal_ResetOwnedWindowLevels(HWND owner) {
  if (WINLAYER_owned_windows_levelincrease != 1) return;
  const bool active = AppActive();
  // An owner at level 2 puts its owned windows at 3 plus their own raise while the application is
  // active, and at plain 2 while it is not.
  const int base = WINLAYER_Internal_WindowLevel(owner) + 1 - (active ? 0 : 1);
  // Owner changes refuse cycles, so the walk down ends.
  for (HWND owned : WINLAYER_Internal_OwnedWindows(owner)) {
    // The level must be set before the recursion, which reads it as the base for the next
    // generation.
    Apply(owned, base + (active ? Get(State().raise, owned) : 0));
    WINLAYER_Internal_ResetOwnedWindowLevels(owned);
  }
}

void WINLAYER_Internal_ApplicationActivationChanged() {
  for (HWND owner : WINLAYER_Internal_TopOwners()) WINLAYER_Internal_ResetOwnedWindowLevels(owner);
}

std::vector<std::pair<HWND, int>> WINLAYER_Internal_LeveledWindows() {
  std::vector<std::pair<HWND, int>> out;
  for (const auto& [window, level] : State().level)
    if (level != 0) out.emplace_back(window, level);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    // Equal levels are ordered by handle to keep the result stable between calls; std::less is
    // defined even for unrelated pointers, where a plain < is not.
    return a.second != b.second ? a.second < b.second : std::less<HWND>()(a.first, b.first);
  });
  return out;
}

// An entry left behind would give its level and raise to a later window with the same handle
// value.
void WINLAYER_Internal_ForgetLevel(HWND window) {
  State().level.erase(window);
  State().raise.erase(window);
}
