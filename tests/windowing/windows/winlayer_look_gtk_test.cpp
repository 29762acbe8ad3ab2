// What a window view shows beyond its own painting, on GTK under Xvfb: the dialog's control
// colours, the accessible element of WM_GETOBJECT, GL drawing, and the window's transparency
// and shadow.
#include <atk/atk.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "tests/support/TestFolder.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/drawing/winlayer_gl.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/shell/winlayer_winattr.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_paint.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace look_gtk {

// ---- a test element: an accessible covering window points (10, 10) to (60, 60) --------------

struct Element {
  // Has to come first: GObject treats a pointer to the instance as a pointer to its parent type.
  // The same goes for the class struct below.
  AtkObject parent;
};
struct ElementClass {
  AtkObjectClass parent_class;
};
// Gives the same box whatever coordinate type is asked for; the hit tests below ask in window
// coordinates.
void ElementExtents(AtkComponent*, gint* x, gint* y, gint* w, gint* h, AtkCoordType) {
  *x = 10;
  *y = 10;
  *w = 50;
  *h = 50;
}
// Only the extents are supplied. The other entries keep ATK's defaults, whose point test works
// from these extents.
void ElementComponentInit(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = ElementExtents;
}
// A type name can be registered only once in a process, so the static initialiser does it on the
// first call and later calls return the stored type. The interface is added before the type is
// handed out, so every instance has it.
GType ElementType() {
  static const GType type = [] {
    const GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "WinLayerTestElement",
                                                  sizeof(ElementClass), nullptr, sizeof(Element),
                                                  nullptr, static_cast<GTypeFlags>(0));
    const GInterfaceInfo component{ElementComponentInit, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return type;
}

// ---- the dialog ----------------------------------------------------------------------------

AtkObject* g_element = nullptr;        // supplied through WM_GETOBJECT when set
COLORREF g_staticColour = 0xFFFFFFFF;  // 0xFFFFFFFF: the procedure sets none
COLORREF g_buttonColour = 0xFFFFFFFF;
COLORREF g_editColour = 0xFFFFFFFF;
// Counts paints of all windows that use Proc, not of one view; the tests set it to 0 before they
// wait for a new paint.
int g_paints = 0;
int g_colourQuestions = 0;
HWND g_glView = nullptr;  // clears green while painting when set

// Serves every dialog of these tests. What it answers is steered by the globals above, so a test
// sets them before the step that makes the layer ask.
INT_PTR Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return 1;
    case WM_GETOBJECT:
      // The element goes back through the pointer in lp, and no reference is added for the
      // receiver: the test keeps its own until it has finished with the element.
      if (wp == 0x1001 && g_element) *reinterpret_cast<void**>(lp) = g_element;
      return 1;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: {
      ++g_colourQuestions;
      const COLORREF c = msg == WM_CTLCOLORSTATIC ? g_staticColour
                         : msg == WM_CTLCOLOREDIT ? g_editColour
                                                  : g_buttonColour;
      // The colour travels as the text colour of the device context in wp, not as the return
      // value. Leaving the context untouched is how the procedure says that the theme's colour
      // should stay.
      if (c != 0xFFFFFFFF) SetTextColor(reinterpret_cast<HDC>(wp), c);
      return 0;
    }
    case WM_PAINT:
      ++g_paints;
      // GL calls need a current context, so this is limited to the view that a test has switched
      // to GL.
      if (h == g_glView) {
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      return 0;
    default:
      return 0;
  }
}

// Borrowed pointers: the dialog's widget tree owns the widgets. Building dialog 801 again
// overwrites them all, so anything needed from the earlier dialog must be read before that.
struct Controls {
  GtkWidget *label, *check, *entry, *frame, *plainButton, *text, *readOnly;
};
Controls g_controls{};

// Runs while dialog 801 is being built. It makes one widget of each kind the colour questions tell
// apart, plus a push button, which should keep the theme's colour.
void MakeControls(HWND view, int) {
  auto* fixed = GTK_FIXED(WINLAYER_GetNativeView(view));
  g_controls.label = gtk_label_new("Static");
  g_controls.check = gtk_check_button_new_with_label("Check");
  g_controls.entry = gtk_entry_new();
  g_controls.frame = gtk_frame_new("Group");
  g_controls.plainButton = gtk_button_new_with_label("Push");
  g_controls.readOnly = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(g_controls.readOnly), FALSE);
  g_controls.text = gtk_text_view_new();
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(scrolled), g_controls.text);
  // The loop below shows only the scrolled window that holds the text view, so the text view needs
  // its own call.
  gtk_widget_show(g_controls.text);
  int y = 0;
  for (GtkWidget* w : {g_controls.label, g_controls.check, g_controls.entry, g_controls.frame,
                       g_controls.plainButton, g_controls.readOnly, scrolled}) {
    gtk_fixed_put(fixed, w, 0, y);
    gtk_widget_show(w);
    y += 30;
  }
}

WINLAYER_DialogResourceIndex g_plain{
    802, "Plain", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_OPAQUE, nullptr, 120, 90, nullptr};
// The head of the list that Make passes on; 802 is found through its link.
WINLAYER_DialogResourceIndex g_withControls{801, "Colours", WINLAYER_DLG_FLIPPED, MakeControls, 200,
                                            160, &g_plain};

// Packs the colour as 0xRRGGBB, rounding each channel: 1.0 gives 255 and 0.5 gives 128. The
// style's current state is used, so the result is what the widget would show now.
uint32_t TextColour(GtkWidget* w) {
  GtkStyleContext* style = gtk_widget_get_style_context(w);
  GdkRGBA c{};
  gtk_style_context_get_color(style, gtk_style_context_get_state(style), &c);
  auto byte = [](double v) { return static_cast<uint32_t>(v * 255 + 0.5); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

class Look : public WindowTest {
 protected:
  // The globals outlive a test, so each one starts with no element, no colours, no GL view and
  // zero counts.
  void SetUp() override {
    WindowTest::SetUp();
    g_element = nullptr;
    g_staticColour = g_buttonColour = g_editColour = 0xFFFFFFFF;
    g_paints = g_colourQuestions = 0;
    g_glView = nullptr;
  }
  HWND Make(uint64_t id, bool show) {
    HWND h = Keep(WINLAYER_CreateDialog(&g_withControls, id, nullptr, Proc, 0));
    if (show) {
      // The wait ends once g_paints is above 0, and the count is not reset here. A test that shows
      // a second window must reset it first, or the condition holds before that window has
      // painted.
      MoveTo(h, 1280 - 220, 10);
      ShowAndWait(h, [] { return g_paints > 0; });
    }
    return h;
  }
  testsupport::TempFolder folder_;
};

TEST_F(Look, ControlColoursAfterBuildingAndOnADisplayChange) {
  // Never shown, yet the questions are counted below: they are asked while the dialog is built,
  // not when it paints.
  Make(801, false);  // the theme's colours, for comparison
  const uint32_t themeLabel = TextColour(g_controls.label);
  // A button's text is drawn by its child label, so the colour is read there; the check box is
  // read the same way.
  const uint32_t themeButton = TextColour(gtk_bin_get_child(GTK_BIN(g_controls.plainButton)));
  const uint32_t themeEntry = TextColour(g_controls.entry);
  EXPECT_EQ(g_colourQuestions, 3);  // nothing set: still asked, once per kind
  // One full channel for each kind, so a mixed-up answer shows at once. Red is the high byte of a
  // COLORREF here, unlike on Windows, where 0xFF0000 is blue.
  g_staticColour = 0xFF0000;
  g_buttonColour = 0x0000FF;
  g_editColour = 0x00FF00;
  g_colourQuestions = 0;
  HWND h = Make(801, true);
  EXPECT_EQ(g_colourQuestions, 3);
  EXPECT_EQ(TextColour(g_controls.label), 0xFF0000u);
  EXPECT_EQ(TextColour(gtk_frame_get_label_widget(GTK_FRAME(g_controls.frame))), 0xFF0000u);
  // An entry that cannot be edited counts as static text, so it takes the static colour and not
  // the edit one.
  EXPECT_EQ(TextColour(g_controls.readOnly), 0xFF0000u);
  EXPECT_EQ(TextColour(gtk_bin_get_child(GTK_BIN(g_controls.check))), 0x0000FFu);
  EXPECT_EQ(TextColour(g_controls.entry), 0x00FF00u);  // editable fields: their own question
  EXPECT_EQ(TextColour(g_controls.text), 0x00FF00u);
  // Push buttons keep the theme's colour even though the button question was answered; only the
  // check box follows it.
  EXPECT_EQ(TextColour(gtk_bin_get_child(GTK_BIN(g_controls.plainButton))), themeButton);

  // A display change asks again; a colour no longer set gives the theme's back, and the view
  // is painted anew.
  g_staticColour = g_editColour = 0xFFFFFFFF;
  // Cleared so that the wait at the end can only be met by a paint that follows the display
  // change.
  g_paints = 0;
  EXPECT_EQ(SendMessage(h, WM_DISPLAYCHANGE, 24, 0), 0);
  EXPECT_EQ(TextColour(g_controls.label), themeLabel);
  PumpFor(400);  // the theme fades an entry's colour over 200 ms
  EXPECT_EQ(TextColour(g_controls.entry), themeEntry);
  // Back to the entry colour of the theme, not the label's: the widget is still an entry, and only
  // the question it follows is the static one.
  EXPECT_EQ(TextColour(g_controls.readOnly), themeEntry);
  // The button colour is still set, so the second round of questions must keep it while the other
  // two are taken away.
  EXPECT_EQ(TextColour(gtk_bin_get_child(GTK_BIN(g_controls.check))), 0x0000FFu);
  EXPECT_TRUE(PumpUntil([] { return g_paints > 0; }, 10000));
}

TEST_F(Look, TheSuppliedElementIsTheViewsLastAccessibleChild) {
  // The test owns this reference and gives it up in its last line, so the element can still be
  // compared and asked for its parent after the view has let it go.
  AtkObject* element = ATK_OBJECT(g_object_new(ElementType(), nullptr));
  g_element = element;
  HWND h = Keep(WINLAYER_CreateDialog(&g_withControls, 802, nullptr, Proc, 0));
  AtkObject* view = gtk_widget_get_accessible(ViewOf(h));
  ASSERT_NE(view, nullptr);

  // Nothing inside the view: the element is its only child, and the view stands back.
  ASSERT_EQ(atk_object_get_n_accessible_children(view), 1);
  AtkObject* child = atk_object_ref_accessible_child(view, 0);
  EXPECT_EQ(child, element);
  // ATK returns children and hit results with a reference of their own, which the caller has to
  // drop.
  g_object_unref(child);
  EXPECT_EQ(atk_object_get_parent(element), view);
  EXPECT_EQ(atk_object_get_role(view), ATK_ROLE_REDUNDANT_OBJECT);

  // Hit tests ask the element first.
  AtkObject* hit =
      atk_component_ref_accessible_at_point(ATK_COMPONENT(view), 20, 20, ATK_XY_WINDOW);
  EXPECT_EQ(hit, element);
  if (hit) g_object_unref(hit);
  // Inside the 120 by 90 view but outside the element, which ends at 60, 60. The result may be
  // null, hence the check before the unref.
  hit = atk_component_ref_accessible_at_point(ATK_COMPONENT(view), 100, 80, ATK_XY_WINDOW);
  EXPECT_NE(hit, element);
  if (hit) g_object_unref(hit);

  // With a widget inside, the element comes last and the view is a view again.
  GtkWidget* label = gtk_label_new("Inside");
  // The label is never shown; it counts as an accessible child all the same.
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), label, 0, 0);
  ASSERT_EQ(atk_object_get_n_accessible_children(view), 2);
  child = atk_object_ref_accessible_child(view, 1);
  EXPECT_EQ(child, element);
  g_object_unref(child);
  EXPECT_NE(atk_object_get_role(view), ATK_ROLE_REDUNDANT_OBJECT);

  // No element supplied any more: it is let go.
  g_element = nullptr;
  EXPECT_EQ(atk_object_get_n_accessible_children(view), 1);
  EXPECT_EQ(atk_object_get_parent(element), nullptr);
  g_object_unref(element);
}

TEST_F(Look, AnUntitledWindowAroundAnEmptyViewStandsBack) {
  // A frame id has no resource, so the window starts with neither a title nor any content, the two
  // things that would keep it from standing back.
  HWND h = Keep(WINLAYER_CreateDialog(&g_withControls, 0x400000, nullptr, Proc, 0));
  ASSERT_NE(h, nullptr);
  AtkObject* frame = gtk_widget_get_accessible(TopOf(h));
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_REDUNDANT_OBJECT);
  // Item 0 stands for the window itself, so this sets its title.
  SetDlgItemText(h, 0, "Named");
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
  // The title is taken away again so that the next check rests on the content alone: either one is
  // enough to make the window an ordinary frame.
  SetDlgItemText(h, 0, "");
  gtk_fixed_put(GTK_FIXED(ViewOf(h)), gtk_label_new("Inside"), 0, 0);
  EXPECT_EQ(atk_object_get_role(frame), ATK_ROLE_FRAME);
}

TEST_F(Look, AGLViewPaintsThroughItsContext) {
  EXPECT_FALSE(WINLAYER_GetViewGL(nullptr));
  WINLAYER_SetViewGL(nullptr, 1);
  // Painted once before GL is switched on. g_glView is set only after that, otherwise Proc would
  // issue GL calls with no current context.
  HWND h = Make(802, true);
  EXPECT_FALSE(WINLAYER_GetViewGL(h));
  EXPECT_FALSE(WINLAYER_SetGLContextToView(h));
  WINLAYER_SetViewGL(h, 1);
  ASSERT_TRUE(WINLAYER_GetViewGL(h)) << "no GL context on this display";
  g_glView = h;
  const std::string path = (folder_ / "gl.png").string();
  ASSERT_TRUE(WINLAYER_SaveWindowPng(h, path.c_str()));
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  // The pixel at column 60, row 40. Rows are stepped by the row stride, which may include padding,
  // and columns by the channel count, which depends on whether the file has alpha.
  const guchar* p = gdk_pixbuf_get_pixels(shot) + 40 * gdk_pixbuf_get_rowstride(shot) +
                    60 * gdk_pixbuf_get_n_channels(shot);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[2], 0);
  g_object_unref(shot);
  EXPECT_EQ(gdk_gl_context_get_current(), nullptr);  // only while painting

  // Drawing outside a paint: current from GetDC to ReleaseDC, then shown in the view.
  HDC dc = GetDC(h);
  ASSERT_NE(dc, nullptr);
  EXPECT_NE(gdk_gl_context_get_current(), nullptr);
  // Red, where Proc paints green, so the pixel read back below cannot be left over from a paint.
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ReleaseDC(h, dc);
  EXPECT_EQ(gdk_gl_context_get_current(), nullptr);
  GdkWindow* gw = gtk_widget_get_window(ViewOf(h));
  // Waits until the X server has handled the drawing before the pixel is read. The main loop must
  // not run in between, because a WM_PAINT would clear the view to green again.
  gdk_display_sync(gdk_window_get_display(gw));
  GdkPixbuf* screen = gdk_pixbuf_get_from_window(gw, 60, 40, 1, 1);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_pixels(screen)[0], 255);
  EXPECT_EQ(gdk_pixbuf_get_pixels(screen)[1], 0);
  g_object_unref(screen);

  EXPECT_TRUE(WINLAYER_SetGLContextToView(h));
  EXPECT_NE(gdk_gl_context_get_current(), nullptr);
  // A null view releases the current context and still answers false, so false alone does not mean
  // that nothing changed.
  EXPECT_FALSE(WINLAYER_SetGLContextToView(nullptr));
  EXPECT_EQ(gdk_gl_context_get_current(), nullptr);

  // Made current again so that switching GL off has a current context to release.
  WINLAYER_SetGLContextToView(h);
  WINLAYER_SetViewGL(h, 0);
  EXPECT_FALSE(WINLAYER_GetViewGL(h));
  EXPECT_EQ(gdk_gl_context_get_current(), nullptr);  // it was current: no longer
  // Proc must not issue GL calls for this view now that it has no context.
  g_glView = nullptr;
}

TEST_F(Look, TransparentWindowsAndShadows) {
  HWND hidden = Make(802, false);
  GtkWidget* top = TopOf(hidden);
  // Null when the screen has no visual with an alpha channel; the visual checks are then skipped
  // and the rest still runs.
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(top));
  SetTransparent(hidden);
  EXPECT_TRUE(gtk_widget_get_app_paintable(top));
  if (rgba) {
    EXPECT_EQ(gtk_widget_get_visual(top), rgba);
  }

  // A shown window is made again with the new visual and stays shown; its GL view keeps GL.
  HWND shown = Make(802, true);
  top = TopOf(shown);
  WINLAYER_SetViewGL(shown, 1);
  // The display may offer no GL, so the value is remembered and compared afterwards instead of
  // being required.
  const bool hadGL = WINLAYER_GetViewGL(shown);
  SetTransparent(shown);
  EXPECT_TRUE(gtk_widget_get_visible(top));
  if (rgba) {
    EXPECT_EQ(gtk_widget_get_visual(top), rgba);
  }
  EXPECT_EQ(WINLAYER_GetViewGL(shown), hadGL);
  if (hadGL) {
    // The remade view gets its GdkWindow only when it is realized, and the context is asked for
    // after that.
    EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(ViewOf(shown)); }, 10000));
    EXPECT_TRUE(WINLAYER_SetGLContextToView(shown));  // made again with the view
    // Leaves no context current for the code that runs next.
    WINLAYER_SetGLContextToView(nullptr);
  }

  GtkStyleContext* style = gtk_widget_get_style_context(top);
  // The shadow is controlled by a style class on the top-level widget: the class being present
  // means no shadow.
  WINLAYER_SetWindowShadow(shown, false);
  EXPECT_TRUE(gtk_style_context_has_class(style, "winlayer-no-shadow"));
  WINLAYER_SetWindowShadow(shown, true);
  EXPECT_FALSE(gtk_style_context_has_class(style, "winlayer-no-shadow"));
  // Null handles have to be accepted; there is no result to check, so getting past these calls is
  // the test.
  SetTransparent(nullptr);
  WINLAYER_SetWindowShadow(nullptr, false);
}

}  // namespace look_gtk
}  // namespace
