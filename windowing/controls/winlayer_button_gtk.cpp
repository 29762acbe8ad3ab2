// Push buttons, check boxes, radio buttons, owner-drawn buttons, group boxes and etched lines.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_ctlmodel.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Lies outside the two radio bits, so masking it away leaves a nonzero value for radio buttons
// alone. Check boxes hold 0.
constexpr int kNotRadio = 4096;
constexpr int kRadio = 1;
constexpr int kGroupStart = 2;
constexpr UINT kGetCheck = 240, kSetCheck = 241, kGetImage = 246, kSetImage = 247;
constexpr uintptr_t kResourceNumberLimit = 0x10000;

enum class ButtonKind { Push, Check, Radio, OwnerDrawn };

// One class serves the four kinds. `state` is the truth about a button: SetState pushes it to GTK,
// and nothing here reads it back from the widget.
class ButtonCtl : public WinLayerGtkControl {
 public:
  ButtonKind kind = ButtonKind::Push;
  GtkWidget* button = nullptr;
  GtkWidget* spare = nullptr;  // a radio button's hidden partner, active while it is off
  // kNotRadio for push and owner-drawn buttons, 0 for a check box, 1 for a radio button, 3 for one
  // that starts a group.
  int radioFlags = kNotRadio;
  int radioGroup = 0;  // one of eight: radio buttons made one after another share one
  bool allowsMixed = false;
  bool isDefault = false;
  bool quiet = false;  // a change the program made: no notice
  int leftClicks = 0;  // clicks of the left button's latest press: 2 for a double click
  int state = 0;       // 0 off, 1 on, 2 mixed
  HGDIOBJ image = nullptr;

  ~ButtonCtl() override {
    // Releases the reference taken when the spare was made; no container owns that widget.
    if (spare) g_object_unref(spare);
  }

  const char* ClassName(const WinLayerWindow&) const override { return "Button"; }

  bool GetText(const WinLayerWindow&, std::string* out) const override {
    // GTK returns null for a button made without a label, which is reported as empty text.
    const char* label = gtk_button_get_label(GTK_BUTTON(button));
    *out = label ? label : "";
    return true;
  }
  bool SetText(WinLayerWindow&, const char* text) override {
    gtk_button_set_label(GTK_BUTTON(button), text);
    return true;
  }

  LRESULT OnMessage(WinLayerWindow&, UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case kGetCheck:
        return state;
      case kSetCheck:
        // Bit 2 wins over bit 1: a value of 3 sets mixed.
        SetState((wParam & 2) ? 2 : (wParam & 1) ? 1 : 0);
        return 0;
      case kGetImage:
        return wParam > 1 ? 0 : reinterpret_cast<LRESULT>(image);
      case kSetImage: {
        if (wParam > 1) return 0;
        // Read before `image` is overwritten, since the caller gets the old handle back. The
        // control frees neither handle.
        const LRESULT previous = reinterpret_cast<LRESULT>(image);
        auto* picture = reinterpret_cast<HGDIOBJ>(lParam);
        auto* surface =
            picture ? static_cast<cairo_surface_t*>(GetNSImageFromHICON(picture)) : nullptr;
        // A picture that yields no surface counts as none: the button's image is removed and a
        // later query returns 0.
        image = surface ? picture : nullptr;
        gtk_button_set_image(GTK_BUTTON(button),
                             surface ? gtk_image_new_from_surface(surface) : nullptr);
        // Without this, GTK's settings may hide the image of a button that also has a label.
        if (surface) gtk_button_set_always_show_image(GTK_BUTTON(button), TRUE);
        return previous;
      }
      default:
        return 0;
    }
  }

  LONG WidgetStyleBits(const WinLayerWindow&) const override {
    // Tested first, because a check box that allows mixed also has radioFlags 0 and would be
    // reported as 3.
    if (allowsMixed) return 6;
    if (radioFlags == 0) return 3;
    if (radioFlags == kNotRadio) return 0;
    // The group bit moves to its style position: 2 << 16 is 0x20000, so the first radio button of
    // a group reports 0x20009.
    return 9 | ((radioFlags & kGroupStart) << 16);
  }

  // The reverse of WidgetStyleBits: 0x20009 gives radioFlags 3. It changes the flags but neither
  // `kind` nor the widget, and other types are ignored.
  void WriteStyle(WinLayerWindow&, LONG value) override {
    switch (value & 15) {
      case 3:
      case 6:
        allowsMixed = (value & 15) == 6;
        radioFlags = 0;
        break;
      case 9:
        allowsMixed = false;
        radioFlags = ((value >> 16) & kGroupStart) + kRadio;
        break;
      default:
        break;
    }
  }

  void SetState(int s) {
    state = s;
    // Push and owner-drawn buttons just remember the number; their widgets are not toggle buttons.
    if (kind != ButtonKind::Check && kind != ButtonKind::Radio) return;
    // Setting a toggle button active emits "clicked"; the flag keeps Clicked from taking that for
    // the user's click.
    quiet = true;
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(button), s == 2);
    if (kind == ButtonKind::Radio && s == 0) {
      // GTK keeps one member of a radio group active, so a radio button is turned off by
      // activating its hidden partner.
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(spare), TRUE);
    } else {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), s != 0);
    }
    quiet = false;
  }
};

// Etch modes 16, 17, 18: a horizontal line, a vertical line, a frame; 0 a titled group box.
class BoxCtl : public WinLayerGtkControl {
 public:
  int etchMode = 0;
  GtkWidget* frame = nullptr;  // null for a line

  const char* ClassName(const WinLayerWindow&) const override {
    return etchMode ? "Static" : "Button";
  }
  bool GetText(const WinLayerWindow&, std::string* out) const override {
    const char* label = frame ? gtk_frame_get_label(GTK_FRAME(frame)) : nullptr;
    *out = label ? label : "";
    return true;
  }
  bool SetText(WinLayerWindow&, const char* text) override {
    // Null removes the label, as MakeBox does for an empty title; an empty string would leave a
    // label in place.
    if (frame) gtk_frame_set_label(GTK_FRAME(frame), *text ? text : nullptr);
    return true;
  }
};

// Null for an unknown handle and for a control of another class. The pointer is borrowed from the
// control's record, so look it up again instead of storing it.
ButtonCtl* ButtonOf(HWND h) {
  auto w = WinLayerFindControl(h);
  return w ? dynamic_cast<ButtonCtl*>(w->control.get()) : nullptr;
}

// The radio flags of the owner's last view when it is a button of the layer, else -1.
int LastButtonFlags(HWND owner) {
  auto o = WINLAYER_Windows().Find(owner);
  if (!o || o->children.empty()) return -1;
  const ButtonCtl* b = ButtonOf(o->children.back());
  return b ? b->radioFlags : -1;
}

void UncheckGroup(HWND clicked) {
  auto c = WINLAYER_Windows().Find(clicked);
  auto o = c ? WINLAYER_Windows().Find(c->parent) : nullptr;
  if (!o) return;
  std::vector<WinLayerRadioSibling> siblings;
  std::vector<ButtonCtl*> buttons;
  size_t index = 0;
  for (HWND child : o->children) {
    // The two vectors run parallel to the children, with entries for non-buttons too, so a
    // position found in one is valid in the other.
    if (child == clicked) index = siblings.size();
    ButtonCtl* b = ButtonOf(child);
    WinLayerRadioSibling s;
    s.isButton = b != nullptr;
    s.radioFlags = b ? b->radioFlags : 0;
    s.on = b && b->state == 1;
    siblings.push_back(s);
    buttons.push_back(b);
  }
  // SetState is quiet, so the siblings go off without notices of their own.
  for (size_t i : WINLAYER_Internal_RadioSiblingsToClear(siblings, index)) buttons[i]->SetState(0);
}

// A click that ends a double click of the left button: the event being handled is that
// button's press or release.
bool IsDoubleClick(const ButtonCtl& b) {
  // GTK hands out a copy of the event, which must be freed; what is needed is read first. A click
  // from the keyboard has a key event and so is not a double click, whatever leftClicks still
  // holds.
  GdkEvent* e = gtk_get_current_event();
  const bool isLeft =
      e && (e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE) && e->button.button == 1;
  if (e) gdk_event_free(e);
  return isLeft && b.leftClicks >= 2;
}

void Clicked(HWND h) {
  ButtonCtl* b = ButtonOf(h);
  if (!b || b->quiet) return;
  if (b->kind == ButtonKind::Check) {
    // With mixed allowed, clicks run 0, 1, 2, 0. Without it, on goes off and anything else goes
    // on.
    const int next = b->allowsMixed ? (b->state + 1) % 3 : (b->state == 1 ? 0 : 1);
    // GTK has already toggled the widget when this handler runs; SetState brings it to the state
    // computed here.
    b->SetState(next);
  } else if (b->kind == ButtonKind::Radio) {
    b->SetState(1);
  }
  // Radio buttons always notify 0; other buttons notify a double click as 1.
  if ((b->radioFlags & ~kNotRadio) != 0) {
    // The group is settled before the notice, so an owner that asks for the checked button in its
    // handler sees the new choice.
    if (b->radioFlags & kRadio) UncheckGroup(h);
    WINLAYER_Internal_NotifyCommand(h, 0);
    return;
  }
  // The double-click test is evaluated before the notice goes out, and b is not touched after it:
  // the owner's handler may destroy the button.
  WINLAYER_Internal_NotifyCommand(h, IsDoubleClick(*b) ? 1 : 0);
}

void OnClicked(GtkButton*, gpointer data) {
  WinLayerGuard("button", [&] { Clicked(static_cast<HWND>(data)); });
}

// Runs before the button's own handling, which turns the release into "clicked".
gboolean OnButtonPress(GtkWidget*, GdkEventButton* e, gpointer data) {
  ButtonCtl* b = ButtonOf(static_cast<HWND>(data));
  if (!b || e->button != 1) return FALSE;
  // GDK follows the second and third press with a press event of its own.
  if (e->type == GDK_BUTTON_PRESS) b->leftClicks = 1;
  // A double click arrives as press, release, press, double press, release: the count goes 1, 1,
  // 2, and the "clicked" of the last release sees 2.
  if (e->type == GDK_2BUTTON_PRESS) b->leftClicks = 2;
  if (e->type == GDK_3BUTTON_PRESS) b->leftClicks = 3;
  // FALSE lets GTK go on with the press; otherwise the button would not react.
  return FALSE;
}

gboolean OnOwnerDraw(GtkWidget* area, cairo_t* cr, gpointer data) {
  WinLayerGuard("owner-drawn button", [&] {
    const HWND h = static_cast<HWND>(data);
    auto c = WINLAYER_Windows().Find(h);
    if (!c || !c->parent) return;
    // The context and the structure live for this one synchronous message; the owner must not keep
    // either.
    HDC dc = WINLAYER_CreateGfxContext(cr);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = 4;
    dis.CtlID = static_cast<UINT>(c->tag);
    dis.hwndItem = h;
    dis.hDC = dc;
    dis.rcItem =
        RECT{0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
    const int dpi = WINLAYER_osx_dialog_scaling(c->parent);
    // Scales 11 by dpi / 256 and rounds: 256 gives 11, 384 gives 16.5 and so 17. The minus sign
    // asks for character height, as in Win32.
    HFONT font =
        CreateFont(-((dpi * 11 + 128) >> 8), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Helvetica");
    HGDIOBJ old = SelectObject(dc, font);
    SendMessage(c->parent, WM_DRAWITEM, static_cast<WPARAM>(c->tag),
                reinterpret_cast<LPARAM>(&dis));
    // The old font goes back first, because an object must not be deleted while it is selected.
    SelectObject(dc, old);
    DeleteObject(font);
    WINLAYER_DeleteGfxContext(dc);
  });
  return TRUE;
}

void SetLeftAligned(GtkWidget* button) {
  // A button made without text has no label child and is left alone.
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  if (child && GTK_IS_LABEL(child)) gtk_label_set_xalign(GTK_LABEL(child), 0.0f);
}

// Places the button, fits it to its text when asked and records its growth for auto-right.
HWND Place(const WinLayerMakeArgs& a, std::unique_ptr<ButtonCtl> b, RECT frame, bool fit) {
  GtkWidget* widget = b->button;
  // Kept because b is moved into the control's record below; valid only when a handle comes back.
  ButtonCtl* raw = b.get();
  WinLayerSetControlFont(widget, WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Text));
  if (fit) {
    // GTK measures a hidden widget as having no width, so it is shown first. Only the right edge
    // moves; the height stays as given.
    gtk_widget_show_all(widget);
    int natural = 0;
    gtk_widget_get_preferred_width(widget, nullptr, &natural);
    frame.right = frame.left + natural;
  }
  WinLayerPlacement p;
  p.frame = frame;
  const HWND h = WinLayerAddControl(a, widget, std::move(b), p);
  if (!h) return nullptr;
  // Connected after adding, since the callbacks receive the handle that adding creates.
  g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), h);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(OnButtonPress), h);
  if (raw->isDefault) {
    gtk_widget_set_can_default(widget, TRUE);
    // The toplevel is known only once the widget has been placed. GTK also wants the can-default
    // flag set before a widget becomes the window's default.
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    if (GTK_IS_WINDOW(top)) gtk_window_set_default(GTK_WINDOW(top), widget);
  }
  // Reported after fitting, so that the measured edge counts and not the requested one.
  WINLAYER_Internal_AutoRightPlaced(frame.right);
  return h;
}

const char* Title(const char* text, std::string* keep) {
  // Such a small value is a resource number, not an address, and must not be read as text.
  // Otherwise the result points into *keep, which has to outlive it.
  if (reinterpret_cast<uintptr_t>(text) < kResourceNumberLimit) return "ICONTEMP";
  *keep = WINLAYER_Internal_FilterPrefix(text);
  return keep->c_str();
}

HWND MakePushButton(const WinLayerMakeArgs& a) {
  auto b = std::make_unique<ButtonCtl>();
  std::string title;
  b->button =
      (a.style & 0x80) ? gtk_button_new() : gtk_button_new_with_label(Title(a.text, &title));
  b->isDefault = a.flag != 0;
  // The alignment takes two bits, so both are compared: 0x300 contains 0x100 but is not
  // left-aligned.
  if ((a.style & 0x300) == 0x100) SetLeftAligned(b->button);
  RECT f = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h, true);
  const int height = f.bottom - f.top;
  // Heights from 18 to 23 grow to 24 around their middle, and the width by 7 on both sides: top 10
  // and bottom 30 become 8 and 32.
  if ((g_winlayer_osx_style & 1) && height >= 18 && height <= 23) {
    f.top -= static_cast<int>(std::floor((24 - height) / 2.0));
    f.bottom = f.top + 24;
    f.left -= 7;
    f.right += 7;
  }
  return Place(a, std::move(b), f, false);
}

HWND MakeBox(const WinLayerMakeArgs& a, int etchMode, const RECT& f) {
  auto box = std::make_unique<BoxCtl>();
  box->etchMode = etchMode;
  GtkWidget* widget;
  // Lines have no GtkFrame, so `frame` stays null and their text reads as empty.
  if (etchMode == 16 || etchMode == 17) {
    widget =
        gtk_separator_new(etchMode == 16 ? GTK_ORIENTATION_HORIZONTAL : GTK_ORIENTATION_VERTICAL);
  } else {
    // An etched frame gets no title, and its text is not looked at.
    std::string title = etchMode ? "" : WINLAYER_Internal_FilterPrefix(a.text);
    widget = gtk_frame_new(title.empty() ? nullptr : title.c_str());
    box->frame = widget;
    if ((a.style & 0x300) == 0x300) gtk_frame_set_label_align(GTK_FRAME(widget), 0.5f, 0.5f);
    WinLayerSetControlFont(widget, WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Group));
  }
  WinLayerPlacement p;
  p.frame = f;
  p.applyHidden = etchMode != 0;
  p.first = etchMode == 0;
  return WinLayerAddControl(a, widget, std::move(box), p);
}

HWND MakeGroupBox(const WinLayerMakeArgs& a) {
  RECT f;
  // Negative sizes give the position directly, without MakeCoords: x -10, y -20, w -100, h -50
  // become left 10, top 21, right 110, bottom 68. Both branches shift the box by one and add 3 to
  // the signed height.
  if (a.w < 0 && a.h + 3 < 0) {
    f = RECT{-a.x, 1 - a.y, -a.x - a.w, 1 - a.y - 3 - a.h};
  } else {
    f = WINLAYER_Internal_MakeCoords(a.x, a.y - 1, a.w, a.h + 3);
  }
  return MakeBox(a, 0, f);
}

HWND MakeButtonByStyle(const WinLayerMakeArgs& a) {
  auto b = std::make_unique<ButtonCtl>();
  std::string title;
  const char* label = Title(a.text, &title);
  // The low four bits choose the kind: 3 and 6 a check box, 9 a radio button, 11 owner-drawn, the
  // rest a push button.
  const int type = a.style & 15;
  const RECT f = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h, true);
  if (type == 3 || type == 6) {
    b->kind = ButtonKind::Check;
    b->button = gtk_check_button_new_with_label(label);
    b->radioFlags = 0;
    b->allowsMixed = type == 6;
  } else if (type == 9) {
    b->kind = ButtonKind::Radio;
    const bool starts = (a.style & 0x20000) != 0;
    // Asked before this button is added, so the last child is still its predecessor.
    const int last = LastButtonFlags(a.owner);
    b->radioGroup = WINLAYER_Internal_RadioGroupFor(starts, last >= 0 && !(last & kGroupStart)) % 8;
    b->radioFlags = starts ? kRadio | kGroupStart : kRadio;
    b->spare = gtk_radio_button_new(nullptr);
    // Takes ownership of the floating reference; the destructor gives it back.
    g_object_ref_sink(b->spare);
    // The GTK group holds just this button and its spare. Exclusion between the dialog's radio
    // buttons is the work of UncheckGroup.
    b->button = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(b->spare), label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b->spare), TRUE);
  } else if (type == 11) {
    b->kind = ButtonKind::OwnerDrawn;
    b->button = gtk_button_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_container_add(GTK_CONTAINER(b->button), area);
  } else {
    b->button = (a.style & 0x80) ? gtk_button_new() : gtk_button_new_with_label(label);
    if ((a.style & 0x300) == 0x100) SetLeftAligned(b->button);
  }
  if (a.style & 0x20) {
    // The title goes left of the box.
    gtk_widget_set_direction(b->button, GTK_TEXT_DIR_RTL);
  }
  // Fetched while b still owns the button's record; the move into Place empties b.
  GtkWidget* area =
      b->kind == ButtonKind::OwnerDrawn ? gtk_bin_get_child(GTK_BIN(b->button)) : nullptr;
  // An owner-drawn button has no text to fit its width to.
  const bool fit = WINLAYER_Internal_SizeToFits() && type != 11;
  const HWND h = Place(a, std::move(b), f, fit);
  if (h && area) g_signal_connect(area, "draw", G_CALLBACK(OnOwnerDraw), h);
  return h;
}

}  // namespace

// Ties the class names to their makers. The two internal names lead straight to one maker, while
// "Button" chooses by style.
void WinLayerInstallButtons() {
  WINLAYER_Internal_RegisterClassMaker("__WINLAYER_BUTTON", MakePushButton);
  WINLAYER_Internal_RegisterClassMaker("__WINLAYER_GROUP", MakeGroupBox);
  WINLAYER_Internal_RegisterClassMaker("Button", MakeButtonByStyle);
}

HWND WinLayerMakeEtchedStatic(const WinLayerMakeArgs& a) {
  // The style must hold one of the etch modes 16, 17 or 18: a 0 here would make a titled group
  // box.
  return MakeBox(a, a.style & 31, WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h));
}

bool WINLAYER_IsButton(HWND hwnd) {
  return ButtonOf(hwnd) != nullptr;
}

bool WINLAYER_IsGroupBox(HWND hwnd) {
  auto w = WinLayerFindControl(hwnd);
  auto* box = w ? dynamic_cast<BoxCtl*>(w->control.get()) : nullptr;
  // Etched lines and frames share the class, so the mode has to be checked too.
  return box && box->etchMode == 0;
}

BOOL CheckDlgButton(HWND hwnd, int id, int state) {
  ButtonCtl* b = ButtonOf(GetDlgItem(hwnd, id));
  if (!b) return FALSE;
  // Mixed wins over on, as in kSetCheck. No notice is sent, and turning a radio button on here
  // leaves its siblings alone.
  b->SetState((state & 2) ? 2 : (state & 1));
  return TRUE;
}

int IsDlgButtonChecked(HWND hwnd, int id) {
  ButtonCtl* b = ButtonOf(GetDlgItem(hwnd, id));
  // 0 stands for off and also for an id that belongs to no button.
  return b ? b->state : 0;
}

int WINLAYER_GetDefaultButtonID(HWND hwnd, bool onlyEnabled) {
  auto w = WINLAYER_Windows().Find(hwnd);
  if (!w) return 0;
  for (HWND child : w->children) {
    auto c = WinLayerFindControl(child);
    ButtonCtl* b = c ? dynamic_cast<ButtonCtl*>(c->control.get()) : nullptr;
    if (b && b->isDefault) {
      // A disabled default button ends the search in this window; no other is taken in its place.
      if (onlyEnabled && !gtk_widget_is_sensitive(c->widget)) return 0;
      return static_cast<int>(c->tag);
    }
    // Children that are not controls may be windows with buttons of their own, so they are
    // searched in depth, in child order.
    if (!c) {
      if (int id = WINLAYER_GetDefaultButtonID(child, onlyEnabled)) return id;
    }
  }
  return 0;
}
