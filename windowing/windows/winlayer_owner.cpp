/*
 * Keeps the owner relation between top-level windows in two maps that mirror each other, from
 * window to owner and from owner to its windows. A new link is stored only after Unlink has
 * removed the old one, so a window sits in at most one owner's list. WINLAYER_Internal_ChangeOwner
 * takes handles of inner views too: it finds their top-level windows, records the link and then
 * runs the hook.
 */
#include "windowing/windows/winlayer_owner.h"

#include <algorithm>
#include <unordered_map>

#include "windowing/windows/winlayer_toplevel.h"
#include "windowing/windows/winlayer_window.h"

namespace {

struct Owners {
  std::unordered_map<HWND, HWND> ownerOf;
  std::unordered_map<HWND, std::vector<HWND>> owned;  // most recent first
  void (*hook)(HWND window, HWND owner) = nullptr;
};

Owners& Table() {
  static auto* table = new Owners;  // never destroyed: late calls at exit
  return *table;
}

void Unlink(HWND window) {
  auto& t = Table();
  auto it = t.ownerOf.find(window);
  if (it == t.ownerOf.end()) return;
  // An owner left with no windows loses its entry. The iterator still supplies the owner's key
  // here, so ownerOf is erased last.
  auto& list = t.owned[it->second];
  list.erase(std::remove(list.begin(), list.end(), window), list.end());
  if (list.empty()) t.owned.erase(it->second);
  t.ownerOf.erase(it);
}

}  // namespace

bool WINLAYER_Internal_SetOwner(HWND window, HWND owner) {
  if (!window) return false;
  // With A owned by B, making A the owner of B walks A, then B, and is refused.
  for (HWND o = owner; o; o = WINLAYER_Internal_GetOwner(o)) {
    if (o == window) return false;
  }
  // Returning early keeps the window's place in its owner's list.
  if (WINLAYER_Internal_GetOwner(window) == owner) return true;
  Unlink(window);
  if (!owner) return true;
  Table().ownerOf[window] = owner;
  // Fetched after Unlink, which may have erased this very list.
  auto& list = Table().owned[owner];
  list.insert(list.begin(), window);
  return true;
}

HWND WINLAYER_Internal_GetOwner(HWND window) {
  auto it = Table().ownerOf.find(window);
  return it == Table().ownerOf.end() ? nullptr : it->second;
}

std::vector<HWND> WINLAYER_Internal_OwnedWindows(HWND window) {
  auto it = Table().owned.find(window);
  return it == Table().owned.end() ? std::vector<HWND>{} : it->second;
}

std::vector<HWND> WINLAYER_Internal_TopOwners() {
  std::vector<HWND> out;
  for (const auto& [owner, list] : Table().owned)
    if (!WINLAYER_Internal_GetOwner(owner)) out.push_back(owner);
  return out;
}

void WINLAYER_Internal_ForgetOwner(HWND window) {
  Unlink(window);
  // Only the upward links go here; the list itself is dropped whole below.
  for (HWND w : WINLAYER_Internal_OwnedWindows(window)) Table().ownerOf.erase(w);
  Table().owned.erase(window);
}

HWND WINLAYER_Internal_TopLevelOf(HWND hwnd) {
  auto start = WINLAYER_Windows().Find(hwnd);
  if (!start || start->isNative) return nullptr;
  // The way up may pass a foreign view that holds one of the layer's views.
  for (auto w = start; w && w->destroyState < 2; w = WINLAYER_Windows().Find(w->parent)) {
    if (w->isTopLevel) return w->handle;
  }
  return nullptr;
}

bool WINLAYER_Internal_ChangeOwner(HWND hwnd, HWND owner) {
  const HWND window = WINLAYER_Internal_TopLevelOf(hwnd);
  const HWND ownerWindow = WINLAYER_Internal_TopLevelOf(owner);
  if (!window) return false;
  // Compared before the change, since afterwards the two would be equal.
  const bool changes = WINLAYER_Internal_GetOwner(window) != ownerWindow;
  if (!WINLAYER_Internal_SetOwner(window, ownerWindow)) return false;
  if (!changes) return true;
  if (Table().hook) Table().hook(window, ownerWindow);
  WINLAYER_Internal_OwnedWindowAdded(ownerWindow, window);
  return true;
}

void WINLAYER_Internal_SetOwnerHook(void (*hook)(HWND window, HWND owner)) {
  Table().hook = hook;
}
