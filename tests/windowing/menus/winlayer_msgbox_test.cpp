/*
 * Checks how a message box's type flags choose the ids of its default, alternate, other and close
 * buttons. The cases sit in one table, and the loop compares the four ids separately, printing the
 * type when one differs. Two further checks cover the button titles.
 */
#include "windowing/menus/winlayer_msgbox.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageBoxButtons, TypeAndDefaultFlagsChooseTheButtons) {
  struct Case {
    UINT type;
    WinLayerMessageBoxButtons b;
  };
  // The default-button flags rotate the ids: MB_DEFBUTTON2 turns Abort, Ignore, Retry into Retry,
  // Abort, Ignore. A flag beyond the button count, such as MB_DEFBUTTON3 with OK and Cancel,
  // changes nothing, and closeId stays the same whichever button is the default.
  const Case cases[] = {
      {MB_OK, {IDOK, 0, 0, IDOK}},
      {MB_DEFBUTTON2, {IDOK, 0, 0, IDOK}},
      {9, {IDOK, 0, 0, IDOK}},
      {MB_OKCANCEL, {IDOK, IDCANCEL, 0, IDCANCEL}},
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDCANCEL, IDOK, 0, IDCANCEL}},
      {MB_OKCANCEL | MB_DEFBUTTON3, {IDOK, IDCANCEL, 0, IDCANCEL}},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDIGNORE, IDRETRY, 0}},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, {IDRETRY, IDABORT, IDIGNORE, 0}},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 | MB_DEFBUTTON3, {IDIGNORE, IDRETRY, IDABORT, 0}},
      {MB_YESNOCANCEL, {IDYES, IDCANCEL, IDNO, IDCANCEL}},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDNO, IDYES, IDCANCEL, IDCANCEL}},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDCANCEL, IDNO, IDYES, IDCANCEL}},
      {MB_YESNO, {IDYES, IDNO, 0, IDNO}},
      {MB_YESNO | MB_DEFBUTTON2, {IDNO, IDYES, 0, IDNO}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL, 0, IDCANCEL}},
      {MB_RETRYCANCEL | MB_DEFBUTTON2, {IDCANCEL, IDRETRY, 0, IDCANCEL}},
  };
  for (const Case& c : cases) {
    const WinLayerMessageBoxButtons b = WINLAYER_Internal_MessageBoxButtons(c.type);
    EXPECT_EQ(b.defaultId, c.b.defaultId) << c.type;
    EXPECT_EQ(b.alternateId, c.b.alternateId) << c.type;
    EXPECT_EQ(b.otherId, c.b.otherId) << c.type;
    EXPECT_EQ(b.closeId, c.b.closeId) << c.type;
  }
  EXPECT_STREQ(WINLAYER_Internal_ButtonTitle(IDIGNORE), "Ignore");
  EXPECT_EQ(WINLAYER_Internal_ButtonTitle(8), nullptr);
}

}  // namespace
