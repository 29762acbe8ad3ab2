// The layer's text fields and labels on GTK (under Xvfb): the colours the dialog's colour pass
// and the enabled state give them, the window-background flag, and the fonts of WM_SETFONT.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <string>

#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlcolor.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_hierarchy.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace textfield_gtk {

COLORREF g_staticColour = 0xFFFFFFFF;  // 0xFFFFFFFF: the procedure sets none
int g_staticQuestions = 0;
COLORREF g_editColour = 0xFFFFFFFF;

// The question is counted even when no colour is set, so the tests can tell how often a pass asked
// apart from what it was told.
INT_PTR Proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return 1;
  if (msg == WM_CTLCOLORSTATIC) {
    ++g_staticQuestions;
    if (g_staticColour != 0xFFFFFFFF) SetTextColor(reinterpret_cast<HDC>(wp), g_staticColour);
  }
  if (msg == WM_CTLCOLOREDIT && g_editColour != 0xFFFFFFFF)
    SetTextColor(reinterpret_cast<HDC>(wp), g_editColour);
  return 0;
}

// Handles of the current dialog's controls. MakeFields overwrites them each time a dialog is made,
// and they are stale once that dialog is destroyed.
struct Fields {
  HWND label, readOnly, editable, password;
};
Fields g_fields{};

// The four fields differ by style: 0x800 makes a field read-only and the added 0x20 makes it a
// password field. The current parameters must be set first, because they name the view that the
// new controls go into.
void MakeFields(HWND view, int) {
  WINLAYER_MakeSetCurParms(1, 1, 0, 0, view, false, false);
  g_fields.label = WINLAYER_MakeLabel(-1, "Gain", 11, 10, 10, 100, 16, 0);
  g_fields.readOnly = WINLAYER_MakeEditField(12, 10, 40, 120, 20, 0x800);
  g_fields.editable = WINLAYER_MakeEditField(13, 10, 70, 120, 20, 0);
  g_fields.password = WINLAYER_MakeEditField(14, 10, 100, 120, 20, 0x20 | 0x800);
}

WINLAYER_DialogResourceIndex g_dialog{
    811, "Fields", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_OPAQUE, MakeFields, 240, 140, nullptr};

// A control's native view may be an event box around the real widget. Styles have to be read from
// the inner one, as that is what carries the text.
GtkWidget* TextWidget(HWND control) {
  auto* w = static_cast<GtkWidget*>(WINLAYER_GetNativeView(control));
  return GTK_IS_EVENT_BOX(w) ? gtk_bin_get_child(GTK_BIN(w)) : w;
}

// Reads the colour for the widget's present state, so a disabled control gives its disabled
// colour, alpha included.
GdkRGBA Colour(HWND control) {
  GtkStyleContext* style = gtk_widget_get_style_context(TextWidget(control));
  GdkRGBA c{};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &c);
  return c;
}

// Rounds each channel to a byte, so 0.2 becomes 51, or 0x33, and packs them as 0xRRGGBB. Alpha is
// dropped, which is why a dimmed label still compares equal to its full colour.
uint32_t Rgb(const GdkRGBA& c) {
  auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// gtk_style_context_get hands out a copy of the colour that the caller must free. No colour reads
// as 0.
uint32_t Background(HWND control) {
  GtkStyleContext* style = gtk_widget_get_style_context(TextWidget(control));
  GdkRGBA* c = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &c, nullptr);
  const uint32_t rgb = c ? Rgb(*c) : 0;
  if (c) gdk_rgba_free(c);
  return rgb;
}

// Looks up a colour the theme defines by name. An unknown name fails the test and gives 0.
uint32_t Named(HWND control, const char* name) {
  GdkRGBA c{};
  EXPECT_TRUE(
      gtk_style_context_lookup_color(gtk_widget_get_style_context(TextWidget(control)), name, &c));
  return Rgb(c);
}

// False both for a field whose mark is clear and for a control that keeps no colour state at all.
bool ColourSetByApplication(HWND control) {
  const WinLayerGtkFieldColors* f = WinLayerFieldColorsOf(control);
  return f && f->state.m_ctlcolor_set;
}

class TextFields : public ::testing::Test {
 protected:
  // The colours and the counter are globals that outlive a test, so they return to "none set"
  // before each dialog is made.
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    g_staticColour = g_editColour = 0xFFFFFFFF;
    g_staticQuestions = 0;
  }
  void TearDown() override {
    // Make may not have run or may have failed, leaving no dialog to destroy. The pumping
    // afterwards lets GTK finish the teardown before the next test starts.
    if (dialog_) DestroyWindow(dialog_);
    g_winlayer_osx_readonlytext_wndbg = 0;
    PumpFor(20);
  }
  // Creates and shows the dialog, then waits up to ten seconds for the label to be mapped. A test
  // that calls this twice must destroy the first dialog itself, since dialog_ is overwritten.
  void Make() {
    dialog_ = WINLAYER_CreateDialog(&g_dialog, 811, nullptr, Proc, 0);
    ASSERT_NE(dialog_, nullptr);
    ShowWindow(dialog_, SW_SHOW);
    ASSERT_TRUE(PumpUntil([] { return gtk_widget_get_mapped(TextWidget(g_fields.label)); }, 10000));
  }
  HWND dialog_ = nullptr;
};

TEST_F(TextFields, StaticTextsTakeThePassColourAndLabelsDimWhenDisabled) {
  g_staticColour = 0x336699;
  Make();
  EXPECT_EQ(g_staticQuestions, 1);  // once for every static text of the dialog
  for (HWND h : {g_fields.label, g_fields.readOnly}) {
    EXPECT_EQ(Rgb(Colour(h)), 0x336699u);
    EXPECT_TRUE(ColourSetByApplication(h));
  }
  EXPECT_NE(Rgb(Colour(g_fields.editable)), 0x336699u);  // editable: not a static text
  EXPECT_FALSE(ColourSetByApplication(g_fields.editable));
  // Editable fields are asked on their own.
  g_editColour = 0x993366;
  // Runs the pass again on the live dialog. The static colour is still set, so the label keeps it
  // while the editable field now gets its own; this also asks the second static question.
  WINLAYER_DoDialogColorUpdates(dialog_, Proc, false);
  PumpFor(400);  // the theme fades an entry's colour over 200 ms
  EXPECT_EQ(Rgb(Colour(g_fields.editable)), 0x993366u);
  EXPECT_TRUE(ColourSetByApplication(g_fields.editable));
  EXPECT_EQ(Rgb(Colour(g_fields.label)), 0x336699u);
  // The password field has no colour state, although it is created read-only like the field above
  // it.
  EXPECT_EQ(WinLayerFieldColorsOf(g_fields.password), nullptr);

  // A disabled label shows its text at half alpha; enabled again, at full alpha. A bordered
  // read-only field keeps its colour.
  EXPECT_DOUBLE_EQ(Colour(g_fields.label).alpha, 1.0);
  EnableWindow(g_fields.label, 0);
  EnableWindow(g_fields.readOnly, 0);
  // Only the alpha changes on disabling, so the colour without alpha must be the same as before.
  EXPECT_EQ(Rgb(Colour(g_fields.label)), 0x336699u);
  EXPECT_NEAR(Colour(g_fields.label).alpha, 0.5, 0.01);
  EXPECT_DOUBLE_EQ(Colour(g_fields.readOnly).alpha, 1.0);
  EnableWindow(g_fields.label, 1);
  EXPECT_DOUBLE_EQ(Colour(g_fields.label).alpha, 1.0);
  // Switching the enabled state must not lose the mark that the application chose the colour.
  EXPECT_TRUE(ColourSetByApplication(g_fields.label));

  // The next pass without a colour but with defaults gives the theme's colour back.
  g_staticColour = 0xFFFFFFFF;
  WINLAYER_DoDialogColorUpdates(dialog_, Proc, true);
  // One question when the dialog was created and one for each of the two updates.
  EXPECT_EQ(g_staticQuestions, 3);
  EXPECT_EQ(Rgb(Colour(g_fields.label)), Named(g_fields.label, "theme_fg_color"));
}

TEST_F(TextFields, WithTheWindowBackgroundFlagReadOnlyFieldsTakeTheWindowsBackground) {
  Make();
  // The first dialog, made with the flag off, supplies the values to compare with.
  const uint32_t plainReadOnly = Background(g_fields.readOnly);
  const uint32_t plainEditable = Background(g_fields.editable);
  DestroyWindow(dialog_);
  // Set between the two dialogs, so that the second one's fields are set up under the flag.
  g_winlayer_osx_readonlytext_wndbg = 1;
  Make();
  EXPECT_EQ(Background(g_fields.readOnly), Named(g_fields.readOnly, "theme_bg_color"));
  EXPECT_EQ(Background(g_fields.editable), Named(g_fields.editable, "theme_base_color"));
  // The theme's two colours must differ, or the comparisons around this one would prove nothing.
  EXPECT_NE(Named(g_fields.readOnly, "theme_bg_color"),
            Named(g_fields.readOnly, "theme_base_color"));
  // Without the flag they keep the theme's own.
  EXPECT_NE(plainReadOnly, Named(g_fields.readOnly, "theme_bg_color"));
  EXPECT_EQ(plainEditable, Background(g_fields.editable));
}

// Holds its own copy of the family name, because the description it comes from is freed before
// FontOf returns.
struct FontSeen {
  std::string family;
  double points;
  PangoWeight weight;
  PangoStyle style;
};

FontSeen FontOf(HWND control) {
  GtkWidget* w = TextWidget(control);
  // A multi-line field sits in a scrolled window; the font belongs to the text widget inside it.
  if (GTK_IS_SCROLLED_WINDOW(w)) w = gtk_bin_get_child(GTK_BIN(w));
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(style, gtk_style_context_get_state(style), "font", &font, nullptr);
  FontSeen seen{pango_font_description_get_family(font),
                static_cast<double>(pango_font_description_get_size(font)) / PANGO_SCALE,
                pango_font_description_get_weight(font), pango_font_description_get_style(font)};
  pango_font_description_free(font);
  return seen;
}

TEST_F(TextFields, SetFontGivesFamilyWeightSlantAndSizeAndALaterFontReplacesIt) {
  Make();
  // Points the current parameters at the finished dialog again, so the extra multi-line field
  // becomes its child.
  WINLAYER_MakeSetCurParms(1, 1, 0, 0, dialog_, false, false);
  HWND multi = WINLAYER_MakeEditField(15, 10, 130, 120, 60, 0x300000);
  ASSERT_NE(multi, nullptr);
  // A negative height is the em size, so -15 must be seen as 15. The weight 700 and the italic
  // argument 1 must come out as bold and italic; the second font resets both, which shows that
  // nothing of the first is left behind.
  HFONT serif = CreateFont(-15, 0, 0, 0, 700, 1, 0, 0, 0, 0, 0, 0, 0, "DejaVu Serif");
  HFONT mono = CreateFont(-9, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans Mono");
  const HWND fields[] = {g_fields.label, g_fields.editable, multi};
  struct Step {
    HFONT font;
    const char* family;
    double points;
    PangoWeight weight;
    PangoStyle style;
  };
  // The last step sends something that is no font: nothing changes.
  const Step steps[] = {{serif, "DejaVu Serif", 15, PANGO_WEIGHT_BOLD, PANGO_STYLE_ITALIC},
                        {mono, "DejaVu Sans Mono", 9, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL},
                        {nullptr, "DejaVu Sans Mono", 9, PANGO_WEIGHT_NORMAL, PANGO_STYLE_NORMAL}};
  for (const Step& step : steps) {
    // All fields are sent the font before the wait, so a single pause covers their animations.
    for (HWND h : fields)
      EXPECT_EQ(SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(step.font), 0), 0);
    PumpFor(400);  // the theme animates an entry's font changes
    for (HWND h : fields) {
      const FontSeen seen = FontOf(h);
      EXPECT_EQ(seen.family, step.family);
      EXPECT_DOUBLE_EQ(seen.points, step.points);
      EXPECT_EQ(seen.weight, step.weight);
      EXPECT_EQ(seen.style, step.style);
    }
  }
  // Freed only after the last step, since the steps hold these handles.
  DeleteObject(serif);
  DeleteObject(mono);
}

}  // namespace textfield_gtk
}  // namespace
