// Named properties of window views.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_props.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Shared by the whole enumeration and not reset by Collect, so a test must clear it before each
// EnumPropsEx call whose names or stop point it checks.
std::vector<std::string> g_names;
// A name below 0x10000 is a number held in the pointer itself, so it is printed as decimal and not
// read as a string. The count includes the name just added: with stopAfter 1 the first name gives
// 1 < 1, and the enumeration stops.
BOOL Collect(HWND, const char* name, void*, LPARAM stopAfter) {
  const auto v = reinterpret_cast<uintptr_t>(name);
  g_names.push_back(v < 0x10000 ? std::to_string(v) : std::string(name));
  return static_cast<LPARAM>(g_names.size()) < stopAfter;
}

TEST(Props, StringsAndAtomsNewestFirst) {
  auto w = std::make_shared<WinLayerWindow>();
  const HWND h = WINLAYER_Windows().Add(w);
  int a = 0, b = 0;
  EXPECT_EQ(EnumPropsEx(h, Collect, 10), -1);
  std::string name = "Preset";
  EXPECT_TRUE(SetProp(h, name.c_str(), &a));
  name = "changed";  // the layer keeps its own copy
  EXPECT_TRUE(SetProp(h, "Preset", &b));
  EXPECT_EQ(GetProp(h, "Preset"), &b);
  EXPECT_EQ(GetProp(h, "preset"), nullptr);  // names are case-sensitive
  // The pointer's value is the name here; it points at no memory, and the string "42" is a
  // different name.
  const char* atom = reinterpret_cast<const char*>(static_cast<uintptr_t>(42));
  EXPECT_TRUE(SetProp(h, atom, &a));
  EXPECT_EQ(GetProp(h, atom), &a);
  EXPECT_EQ(GetProp(h, "42"), nullptr);

  g_names.clear();
  EXPECT_EQ(EnumPropsEx(h, Collect, 10), 1);
  // Setting "Preset" twice left one entry, and the atom was set later, so it comes first.
  EXPECT_EQ(g_names, (std::vector<std::string>{"42", "Preset"}));
  g_names.clear();
  EXPECT_EQ(EnumPropsEx(h, Collect, 1), 0);
  EXPECT_EQ(g_names.size(), 1u);

  EXPECT_EQ(RemoveProp(h, "Preset"), &b);
  EXPECT_EQ(GetProp(h, "Preset"), nullptr);
  EXPECT_EQ(RemoveProp(h, "Preset"), nullptr);

  const HWND none = reinterpret_cast<HWND>(static_cast<uintptr_t>(7));
  EXPECT_FALSE(SetProp(none, "x", &a));
  EXPECT_EQ(GetProp(none, "x"), nullptr);
  EXPECT_EQ(EnumPropsEx(none, Collect, 10), -1);

  SendMessage(h, WM_DESTROY, 0, 0);  // properties go with the view
  EXPECT_EQ(GetProp(h, atom), nullptr);
}

}  // namespace
