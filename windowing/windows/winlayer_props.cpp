/*
 * Attaches values to window views under a string or a small integer atom, with one list per
 * handle. Setting, reading, removing and listing refuse native views and handles that are not
 * found, while WINLAYER_Internal_DropProps clears a list without that check. The values stay the
 * caller's: nothing here frees them.
 */
#include "windowing/windows/winlayer_props.h"

#include <cstring>
#include <list>
#include <string>
#include <unordered_map>

#include "windowing/windows/winlayer_window.h"

namespace {

struct Prop {
  bool isAtom;
  uintptr_t atom;
  std::string name;
  void* value;
};

// Newest at the front.
std::unordered_map<HWND, std::list<Prop>> g_props;

bool IsAtom(const char* name) {
  // Win32 passes an atom in place of the pointer, so such a name must not be read as a string.
  return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

bool Matches(const Prop& p, const char* name) {
  if (IsAtom(name)) return p.isAtom && p.atom == reinterpret_cast<uintptr_t>(name);
  // Strings match by content, case included; an atom does not match a string.
  return !p.isAtom && p.name == name;
}

bool IsView(HWND hwnd) {
  auto w = WINLAYER_Windows().Find(hwnd);
  return w && !w->isNative;
}

}  // namespace

BOOL SetProp(HWND hwnd, const char* name, void* value) {
  if (!IsView(hwnd)) return FALSE;
  auto& list = g_props[hwnd];
  for (Prop& p : list)
    if (Matches(p, name)) {
      // A replaced value keeps its place in the order.
      p.value = value;
      return TRUE;
    }
  if (IsAtom(name))
    list.push_front(Prop{true, reinterpret_cast<uintptr_t>(name), {}, value});
  else
    list.push_front(Prop{false, 0, name, value});
  return TRUE;
}

void* GetProp(HWND hwnd, const char* name) {
  auto it = g_props.find(hwnd);
  if (it == g_props.end() || !IsView(hwnd)) return nullptr;
  for (const Prop& p : it->second)
    if (Matches(p, name)) return p.value;
  return nullptr;
}

void* RemoveProp(HWND hwnd, const char* name) {
  auto it = g_props.find(hwnd);
  if (it == g_props.end() || !IsView(hwnd)) return nullptr;
  for (auto p = it->second.begin(); p != it->second.end(); ++p) {
    if (!Matches(*p, name)) continue;
    void* value = p->value;
    it->second.erase(p);
    // The value was read before its node went, and the emptied list goes with its map entry.
    if (it->second.empty()) g_props.erase(it);
    return value;
  }
  return nullptr;
}

// Answers -1 with nothing to list, 0 when the procedure stops early and 1 at the end.
int EnumPropsEx(HWND hwnd, PROPENUMPROCEX proc, LPARAM lp) {
  auto it = g_props.find(hwnd);
  if (!proc || it == g_props.end() || it->second.empty() || !IsView(hwnd)) return -1;
  const std::list<Prop> copy = it->second;  // the procedure may change the list
  for (const Prop& p : copy) {
    const char* name = p.isAtom ? reinterpret_cast<const char*>(p.atom) : p.name.c_str();
    if (!proc(hwnd, name, p.value, lp)) return 0;
  }
  return 1;
}

void WINLAYER_Internal_DropProps(HWND hwnd) {
  g_props.erase(hwnd);
}
