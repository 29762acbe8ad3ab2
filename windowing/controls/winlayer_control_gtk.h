#pragma once
// Controls on GTK: shared by the control makers of the layer's GTK files only.

#include <gtk/gtk.h>

#include <memory>
#include <optional>

#include "windowing/controls/winlayer_control.h"
#include "windowing/controls/winlayer_ctlcolor.h"
#include "windowing/windows/winlayer_gtk_internal.h"

// A control's behaviour on GTK: GWL_STYLE reads the visible flag from the widget. Controls that
// keep their creation style report it; the others report the bits their widget implies plus
// the child flag 0x40000000.
class WinLayerGtkControl : public WinLayerControl {
 public:
  LONG ReadStyle(const WinLayerWindow& self) const override;

 protected:
  virtual bool KeepsStyleWord() const { return false; }
  virtual LONG WidgetStyleBits(const WinLayerWindow&) const { return 0; }
};

// How a control is placed by WinLayerAddControl.
struct WinLayerPlacement {
  RECT frame{};             // from WINLAYER_Internal_MakeCoords: in the owner's coordinates
  bool applyHidden = true;  // style bit 31 hides the control
  bool first = false;       // before the owner's other views in their order (group boxes)
};

// Makes the record of a control: outer is the widget placed in the owner (a scrolled window
// around a list, say; a floating reference is sunk, the record keeps one), behaviour answers
// for it. The record takes tag = args.id and style = args.style, joins the owner's children
// and goes at the frame; the owner's coordinates are y-down when it is flipped, else y-up.
// Null when the owner is no view of the layer.
HWND WinLayerAddControl(const WinLayerMakeArgs& args, GtkWidget* outer,
                        std::unique_ptr<WinLayerControl> behaviour,
                        const WinLayerPlacement& placement);

// Makes a widget inside a control (the tree view in its scrolled window, the entry of a combo
// box) answer for the control: focus queries, key routing and handles of that widget give the
// control's handle.
void WinLayerTagControlWidget(GtkWidget* inner, HWND control);

// Adds a list or tree view as a control: in a scrolled window (vertical scrolling automatic,
// across as given), in the list font, tagged with its handle. NULL when refused.
HWND WinLayerAddScrolledView(const WinLayerMakeArgs& args, GtkTreeView* view, GtkPolicyType across,
                             std::unique_ptr<WinLayerControl> behaviour, const RECT& frame);

// Gives the widget the system font at a size (0: the toolkit's default, nothing changes).
void WinLayerSetControlFont(GtkWidget* widget, int points);
// Gives the widget a font object's font (WM_SETFONT): family, size, weight and slant. Either call
// replaces the font set before.
void WinLayerSetControlFontFrom(GtkWidget* widget, const PangoFontDescription* font);

// An etched line or frame ("Static" with style 16 to 18).
HWND WinLayerMakeEtchedStatic(const WinLayerMakeArgs& args);

// Lets WINLAYER_DisableContextMenu take the editing menu of this text widget away.
void WinLayerConnectContextMenuSwitch(GtkWidget* text);

// The control record of a handle on GTK (its widget is the outer one), or null.
std::shared_ptr<WinLayerGtkWindow> WinLayerFindControl(HWND hwnd);

// The colours of one single-line text field or label (winlayer_ctlcolor_gtk.cpp applies them).
struct WinLayerGtkFieldColors {
  GtkWidget* widget = nullptr;  // the entry or label that shows the text
  WinLayerTextFieldColors state;
  std::optional<WinLayerTextColor> text;  // from the dialog's colour pass
  WinLayerFieldBackground background = WinLayerFieldBackground::Keep;
  double alpha = 1;
};
// A field's colours; null for a password field and for any other control.
WinLayerGtkFieldColors* WinLayerFieldColorsOf(HWND control);
// Sets a new field's colours up and keeps them in step with its enabled state and the look.
void WinLayerStartFieldColors(HWND control, WinLayerGtkFieldColors& colors, GtkWidget* text,
                              bool editable, bool bare);
