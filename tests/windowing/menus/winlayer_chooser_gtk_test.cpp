// Chooser template dialogs, the modal menu copy and the colour and font choosers on GTK (under
// Xvfb): a timer acts on the chooser while the main window's timers and posts still arrive.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/windowing/menus/winlayer_dialog_test_util.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_colorfont.h"
#include "windowing/menus/winlayer_filechooser.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace chooser_gtk {

// Drives real choosers from inside their own modal loops. WhileUp has to be armed before the
// blocking chooser call, because its action is what answers the dialog and lets the call return.
// Around each call, StartServing resets the main window's counters and posts one message, and
// ExpectMainWindowServed then checks what arrived. g_extra and g_extraSeen hold the template
// window and the messages it received, and are cleared before each file chooser run.
HWND g_extra = nullptr;
std::vector<UINT> g_extraSeen;
// The handle is kept after the window is destroyed, so that the test can ask IsWindow about it
// later.
LRESULT ExtraProc(HWND h, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) g_extra = h;
  g_extraSeen.push_back(msg);
  return 0;
}

WINLAYER_DialogResourceIndex g_template{
    810, nullptr, WINLAYER_DLG_CHILD | WINLAYER_DLG_FLIPPED, nullptr, 160, 30, nullptr};
// The last field links to g_template, so the two entries form one list that ends at the template's
// null.
WINLAYER_DialogResourceIndex g_main{800, "Main", WINLAYER_DLG_FLIPPED, nullptr,
                                    300, 200,    &g_template};

class GtkChoosers : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    main_ = WINLAYER_CreateDialog(&g_main, 800, nullptr, MainProc, 0);
    ShowWindow(main_, SW_SHOW);
    // Without a callback the timer arrives as WM_TIMER at the window procedure, about every 20 ms.
    SetTimer(main_, 1, 20, nullptr);
  }
  void TearDown() override {
    DestroyWindow(main_);
    // Lets events left over from the destruction run before the next test creates its window.
    PumpFor(20);
  }
  // Posts to the main window; the chooser's loop must deliver the post and the timer.
  void StartServing() {
    // The counters are zeroed before the post; the other way round, a delivery could be wiped out.
    g_mainTimers = g_mainPosts = 0;
    PostMessage(main_, WM_USER + 1, 0, 0);
  }
  void ExpectMainWindowServed() {
    // How many ticks arrive depends on how long the chooser was up, so one is enough. The post
    // must arrive exactly once.
    EXPECT_GT(g_mainTimers, 0);
    EXPECT_EQ(g_mainPosts, 1);
  }
  HWND main_ = nullptr;
};

TEST_F(GtkChoosers, TemplatesSitBelowTheNextChooserAndTheModalMenuCopyIsCurrent) {
  HMENU before = CreatePopupMenu();
  HMENU modal = CreatePopupMenu();
  WINLAYER_Menu_AddMenuItem(modal, "One", 11, 0);
  WINLAYER_Menu_AddMenuItem(modal, "Two", 12, 0);
  WINLAYER_SetCurrentMenu(before);
  WINLAYER_SetDefaultModalWindowMenu(modal);
  char folder[] = "/tmp/winlayer-template-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (int kind = 0; kind < 3; ++kind) {
    // The run with a template comes first, so the one after it shows that a template serves a
    // single chooser and is then forgotten.
    for (bool withTemplate : {true, false}) {
      g_extra = nullptr;
      g_extraSeen.clear();
      if (withTemplate) BrowseFile_SetTemplate(810, ExtraProc, &g_template);
      bool extraShown = false, copyCurrent = false;
      // Runs inside the chooser call below, while the locals it captures by reference are still
      // alive.
      WhileUp(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget* chooser) {
        GtkWidget* extra = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(chooser));
        extraShown =
            extra && extra == WINLAYER_GetNativeView(g_extra) && gtk_widget_get_visible(extra);
        HMENU current = WINLAYER_GetCurrentMenu();
        // The current menu must be a third handle, neither modal nor before, yet carry modal's two
        // items, with id 12 at index 1.
        copyCurrent = current != modal && current != before && GetMenuItemCount(current) == 2 &&
                      GetMenuItemID(current, 1) == 12;
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      });
      StartServing();
      char buf[256] = "kept";
      // Starts as TRUE so that only a call that really answered "nothing chosen" passes. Opening
      // files returns a pointer, whose null counts as that answer.
      BOOL chosen = TRUE;
      if (kind == 0) chosen = BrowseForSaveFile("Save", folder, "a.wav", nullptr, buf, 256);
      if (kind == 1) chosen = BrowseForFiles("Open", folder, nullptr, false, nullptr) != nullptr;
      if (kind == 2) chosen = BrowseForDirectory("Folder", folder, buf, 256);
      EXPECT_FALSE(chosen) << kind;
      EXPECT_STREQ(buf, "kept");
      EXPECT_EQ(extraShown, withTemplate) << kind;
      EXPECT_TRUE(copyCurrent) << kind;
      EXPECT_EQ(WINLAYER_GetCurrentMenu(), before) << kind;
      const std::vector<UINT> heard =
          withTemplate ? std::vector<UINT>{WM_INITDIALOG, WM_DESTROY} : std::vector<UINT>{};
      // Other messages may reach the template in between, so only creation and destruction are
      // compared: one of each, in that order.
      std::vector<UINT> seen;
      std::copy_if(g_extraSeen.begin(), g_extraSeen.end(), std::back_inserter(seen),
                   [](UINT m) { return m == WM_INITDIALOG || m == WM_DESTROY; });
      EXPECT_EQ(seen, heard) << kind;
      EXPECT_TRUE(!g_extra || !IsWindow(g_extra));
      ExpectMainWindowServed();
    }
  }
  // rmdir removes only an empty folder, which it still is, as the choosers were cancelled.
  rmdir(folder);
  // Cleared before modal is destroyed, so the default never names a dead menu.
  WINLAYER_SetDefaultModalWindowMenu(nullptr);
  DestroyMenu(modal);
  DestroyMenu(before);
}

TEST_F(GtkChoosers, TheColourChooserAnswersTheChosenColourOrNothing) {
  struct Case {
    int action;  // 0 confirm as shown, 1 pick blue and confirm, 2 cancel, 3 close
    BOOL answer;
    COLORREF color;
  };
  // Red sits in the high byte of these values: picking pure blue gives 0x0000FF. Cancelling and
  // closing leave the starting colour in place.
  const Case cases[] = {
      {0, TRUE, 0xFF8000}, {1, TRUE, 0x0000FF}, {2, FALSE, 0xFF8000}, {3, FALSE, 0xFF8000}};
  for (const Case& c : cases) {
    COLORREF color = 0xFF8000;
    WhileUp(GTK_TYPE_COLOR_CHOOSER_DIALOG, [c](GtkWidget* dialog) {
      if (c.action == 1) {
        const GdkRGBA blue{0, 0, 1, 1};
        gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &blue);
      }
      if (c.action <= 1) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      if (c.action == 2) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      if (c.action == 3) gtk_window_close(GTK_WINDOW(dialog));
    });
    StartServing();
    EXPECT_EQ(WINLAYER_ChooseColor(main_, &color, 0, nullptr), c.answer) << c.action;
    EXPECT_EQ(color, c.color) << c.action;
    ExpectMainWindowServed();
  }
  // No action is armed here, so the call has to return without opening a dialog, which nothing
  // would close.
  EXPECT_FALSE(WINLAYER_ChooseColor(main_, nullptr, 0, nullptr));
}

// Copies at most one byte less than the field holds; the zeroed struct supplies the NUL.
LOGFONT Font(const char* face, LONG height, LONG weight) {
  LOGFONT f{};
  std::strncpy(f.lfFaceName, face, sizeof f.lfFaceName - 1);
  f.lfHeight = height;
  f.lfWeight = weight;
  return f;
}

TEST_F(GtkChoosers, TheFontChooserShowsThePangramAndAnswersChanges) {
  WINLAYER_ExtendedAPI("FONTPANGRAM", const_cast<char*>("Sphinx of black quartz, judge my vow"));
  struct Case {
    int action;  // 0 confirm as shown, 1 pick a font and confirm, 2 cancel, 3 close
    LOGFONT start;
    BOOL answer;
  };
  // Confirming an unchanged point size answers FALSE, just like cancelling. The last row is
  // confirmed as shown too, but its positive cell height is rewritten as a point size, and that
  // counts as a change.
  const Case cases[] = {{0, Font("DejaVu Sans", -12, 700), FALSE},
                        {1, Font("DejaVu Sans", -12, 700), TRUE},
                        {2, Font("DejaVu Sans", -12, 700), FALSE},
                        {3, Font("DejaVu Sans", -12, 700), FALSE},
                        {0, Font("DejaVu Sans", 15, 400), TRUE}};
  for (const Case& c : cases) {
    std::string preview;
    WhileUp(GTK_TYPE_FONT_CHOOSER_DIALOG, [&preview, c](GtkWidget* dialog) {
      auto* chooser = GTK_FONT_CHOOSER(dialog);
      // The getter returns a new string that the caller owns, so it is copied and then freed.
      gchar* text = gtk_font_chooser_get_preview_text(chooser);
      preview = text ? text : "";
      g_free(text);
      if (c.action == 1) gtk_font_chooser_set_font(chooser, "DejaVu Serif Italic 20");
      if (c.action <= 1) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      if (c.action == 2) gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
      if (c.action == 3) gtk_window_close(GTK_WINDOW(dialog));
    });
    StartServing();
    LOGFONT font = c.start;
    EXPECT_EQ(WINLAYER_ChooseFont(main_, &font), c.answer) << c.action;
    EXPECT_EQ(preview, "Sphinx of black quartz, judge my vow");
    ExpectMainWindowServed();
    if (c.action == 1) {
      EXPECT_STREQ(font.lfFaceName, "DejaVu Serif");
      // The 20 points picked come back as a negative height, and the 700 weight drops to 400
      // because the chosen face is not bold.
      EXPECT_EQ(font.lfHeight, -20);
      EXPECT_EQ(font.lfWeight, 400);
      EXPECT_EQ(font.lfItalic, 1);
    } else if (c.start.lfHeight > 0) {
      // A cell height of 15 asks for a smaller point size; the answer gives the point size.
      EXPECT_LT(-font.lfHeight, 15);
      // With the check above, this admits point sizes from 10 to 14, as the exact one depends on
      // the font's metrics.
      EXPECT_GT(-font.lfHeight, 9);
      EXPECT_STREQ(font.lfFaceName, "DejaVu Sans");
    } else {
      // Compares the whole struct, so a field touched without a change being reported is caught as
      // well.
      EXPECT_EQ(std::memcmp(&font, &c.start, sizeof font), 0) << c.action;
    }
  }
  EXPECT_FALSE(WINLAYER_ChooseFont(main_, nullptr));
}

}  // namespace chooser_gtk
}  // namespace
