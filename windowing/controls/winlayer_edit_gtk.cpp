// Edit fields (single-line entries and multi-line text views) and labels.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "windowing/controls/winlayer_control_gtk.h"
#include "windowing/controls/winlayer_ctl.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/controls/winlayer_layout.h"
#include "windowing/drawing/winlayer_gdi.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {

constexpr UINT kGetSel = 0xF0B0, kSetSel = 0xF0B1, kScroll = 0xF0B5, kReplaceSel = 0xF0C2;
constexpr int kSetFocusCode = 0x100, kKillFocusCode = 0x200, kChangeCode = 0x300;

// Either out-pointer of a get-selection message may be null; a null one is skipped.
void WriteInt(WPARAM where, int value) {
  if (where) *reinterpret_cast<int32_t*>(where) = value;
}

// The selection a set-selection message asks for, in characters of a text length long.
void SelectionRange(WPARAM wParam, LPARAM lParam, int length, int* start, int* end) {
  // The signed cast makes a start of -1 recognisable. In a text of 10 characters, (2, 5) gives 2
  // to 5, (2, -1) gives 2 to 10, (7, 3) collapses to 7 to 7, and a start of -1 gives 0 to 0
  // whatever the end.
  const auto wp = static_cast<LPARAM>(wParam);
  *start = wp == -1 ? 0 : static_cast<int>(std::min<LPARAM>(wp, length));
  *end = lParam != -1 && lParam < length ? static_cast<int>(lParam) : length;
  if (wp == -1 || *end < *start) *end = *start;
}

// WM_SETFONT carries the font object's handle in wParam; the widget gets its Pango description.
void ApplyFont(GtkWidget* widget, WPARAM fontObject) {
  WinLayerSetControlFontFrom(widget, static_cast<const PangoFontDescription*>(WINLAYER_GetNSFont(
                                         reinterpret_cast<HGDIOBJ>(fontObject))));
}

// MakeEdit sets exactly one of entry and view before the control is added, and the methods choose
// their branch by testing entry. A control with neither would make them work on a null view.
class EditCtl : public WinLayerGtkControl {
 public:
  GtkWidget* entry = nullptr;  // a single-line field
  GtkWidget* view = nullptr;   // or a multi-line text view
  // True while SetText changes the widget, so that OnChanged stays silent. Text put in by a
  // replace-selection message does not set it and is reported like typing.
  bool quiet = false;
  // WinLayerStartFieldColors is handed this object itself, so it has to live in the control and
  // not on the maker's stack.
  std::optional<WinLayerGtkFieldColors> colors;  // single-line fields other than passwords

  const char* ClassName(const WinLayerWindow&) const override { return "Edit"; }

  bool GetText(const WinLayerWindow&, std::string* out) const override {
    if (entry) {
      *out = gtk_entry_get_text(GTK_ENTRY(entry));
      return true;
    }
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    // The buffer hands out a newly allocated copy, which is freed below; TRUE includes text hidden
    // by tags.
    char* text = gtk_text_buffer_get_text(b, &s, &e, TRUE);
    *out = text;
    g_free(text);
    return true;
  }

  // The widget's own signal is muted and one notification is sent by hand, so an editable entry
  // reports each call once, even when the text did not change. Read-only entries and multi-line
  // views report nothing. The notification goes out after quiet is cleared, so changes its
  // receiver makes are seen again.
  bool SetText(WinLayerWindow& self, const char* text) override {
    quiet = true;
    if (entry) {
      gtk_entry_set_text(GTK_ENTRY(entry), text);
    } else {
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), text, -1);
    }
    quiet = false;
    if (entry && gtk_editable_get_editable(GTK_EDITABLE(entry)))
      WINLAYER_Internal_NotifyCommand(self.handle, kChangeCode);
    return true;
  }

  // Reads the alignment back as the style bits MakeEdit takes: 1 for centred, 2 for right. The
  // exact comparisons hold because 0.5 and 1.0 are stored without rounding. Multi-line views give
  // 0.
  LONG WidgetStyleBits(const WinLayerWindow&) const override {
    if (!entry) return 0;
    const float a = gtk_entry_get_alignment(GTK_ENTRY(entry));
    return a == 0.5f ? 1 : a == 1.0f ? 2 : 0;
  }

  // The result is 0 for any message; a get-selection answer travels only through the two pointers.
  // Unlike in LabelCtl, messages not known here do not go on to the base class.
  LRESULT OnMessage(WinLayerWindow&, UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_SETFONT) {
      ApplyFont(entry ? entry : view, wParam);
      return 0;
    }
    if (entry) {
      EntryMessage(msg, wParam, lParam);
    } else {
      ViewMessage(msg, wParam, lParam);
    }
    return 0;
  }

 private:
  void EntryMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    // An entry without the focus reports its selection as 0 to 0 and ignores a request to set one.
    // The multi-line view has no such condition.
    const bool editing = gtk_widget_has_focus(entry);
    if (msg == kGetSel) {
      int s = 0, e = 0;
      if (editing) gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &s, &e);
      WriteInt(wParam, s);
      WriteInt(static_cast<WPARAM>(lParam), e);
    } else if (msg == kSetSel && editing) {
      // GTK counts entry positions in characters, not bytes: a two-byte UTF-8 letter counts as
      // one.
      const int length = static_cast<int>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(entry)), -1));
      int s, e;
      SelectionRange(wParam, lParam, length, &s, &e);
      gtk_editable_select_region(GTK_EDITABLE(entry), s, e);
    }
  }

  void ViewMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter s, e;
    switch (msg) {
      case kGetSel:
        // With nothing selected both iterators stand at the cursor, so both offsets give the caret
        // position.
        gtk_text_buffer_get_selection_bounds(b, &s, &e);
        WriteInt(wParam, gtk_text_iter_get_offset(&s));
        WriteInt(static_cast<WPARAM>(lParam), gtk_text_iter_get_offset(&e));
        break;
      case kSetSel: {
        int from, to;
        SelectionRange(wParam, lParam, gtk_text_buffer_get_char_count(b), &from, &to);
        gtk_text_buffer_get_iter_at_offset(b, &s, from);
        gtk_text_buffer_get_iter_at_offset(b, &e, to);
        // The first iterator receives the cursor, so the caret ends up at the start of the
        // selection.
        gtk_text_buffer_select_range(b, &s, &e);
        break;
      }
      case kScroll:
        // 6 scrolls to the start of the text and 7 to its end; other codes do nothing.
        if (wParam == 6 || wParam == 7) {
          if (wParam == 7) {
            gtk_text_buffer_get_end_iter(b, &s);
          } else {
            gtk_text_buffer_get_start_iter(b, &s);
          }
          gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(view), &s, 0, FALSE, 0, 0);
        }
        break;
      case kReplaceSel: {
        const char* text = reinterpret_cast<const char*>(lParam);
        if (!text) break;
        const bool selected = gtk_text_buffer_get_selection_bounds(b, &s, &e);
        // An empty replacement only deletes the selection, and does nothing when there is none.
        if (!*text) {
          if (selected) gtk_text_buffer_delete(b, &s, &e);
        } else if (gtk_text_buffer_get_char_count(b) == 0) {
          gtk_text_buffer_set_text(b, text, -1);
        } else {
          // Removing the selection first leaves the cursor in its place, so the insertion replaces
          // it; without a selection the text goes in at the caret. The deletion invalidates s and
          // e, which are not used after it.
          gtk_text_buffer_delete_selection(b, TRUE, TRUE);
          gtk_text_buffer_insert_at_cursor(b, text, -1);
        }
        break;
      }
      default:
        break;
    }
  }
};

// The label may sit inside an event box, so the control's outer widget is not necessarily this
// one. The colours live here because WinLayerStartFieldColors is given the object itself.
class LabelCtl : public WinLayerGtkControl {
 public:
  GtkWidget* label = nullptr;
  WinLayerGtkFieldColors colors;

  const char* ClassName(const WinLayerWindow&) const override { return "Static"; }
  bool GetText(const WinLayerWindow&, std::string* out) const override {
    *out = gtk_label_get_text(GTK_LABEL(label));
    return true;
  }
  // The text goes in as given: '&' markers are filtered only when the label is made.
  bool SetText(WinLayerWindow&, const char* text) override {
    gtk_label_set_text(GTK_LABEL(label), text);
    return true;
  }
  LONG WidgetStyleBits(const WinLayerWindow&) const override {
    const float a = gtk_label_get_xalign(GTK_LABEL(label));
    return a == 0.5f ? 1 : a == 1.0f ? 2 : 0;
  }
  LRESULT OnMessage(WinLayerWindow& self, UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Only the font is handled here, because it must reach the inner label even when an event box
    // surrounds it.
    if (msg != WM_SETFONT) return WinLayerGtkControl::OnMessage(self, msg, wParam, lParam);
    ApplyFont(label, wParam);
    return 0;
  }
};

// Null when the handle has no control or one of another kind.
EditCtl* EditOf(HWND h) {
  auto w = WinLayerFindControl(h);
  return w ? dynamic_cast<EditCtl*>(w->control.get()) : nullptr;
}

// Connected swapped, so the handle arrives first and one handler serves both the entry and the
// text buffer. The control is looked up again by handle on each signal, so no pointer to it is
// kept in the connection.
void OnChanged(gpointer data) {
  WinLayerGuard("text change", [&] {
    const HWND h = static_cast<HWND>(data);
    EditCtl* e = EditOf(h);
    if (e && !e->quiet) WINLAYER_Internal_NotifyCommand(h, kChangeCode);
  });
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  WinLayerGuard("focus",
                [&] { WINLAYER_Internal_NotifyCommand(static_cast<HWND>(data), kSetFocusCode); });
  // FALSE lets GTK's own focus handling run as well, such as showing the text cursor.
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
  WinLayerGuard("focus",
                [&] { WINLAYER_Internal_NotifyCommand(static_cast<HWND>(data), kKillFocusCode); });
  return FALSE;
}

gboolean OnLabelClick(GtkWidget*, GdkEventButton* ev, gpointer data) {
  // GTK sends a double click as two plain presses plus a separate double-press event. Ignoring the
  // latter gives two notifications for a double click, not three.
  if (ev->type != GDK_BUTTON_PRESS || ev->button != 1) return FALSE;
  WinLayerGuard("label click",
                [&] { WINLAYER_Internal_NotifyCommand(static_cast<HWND>(data), 0); });
  return TRUE;
}

void ConnectFocus(GtkWidget* w, HWND h) {
  g_signal_connect(w, "focus-in-event", G_CALLBACK(OnFocusIn), h);
  g_signal_connect(w, "focus-out-event", G_CALLBACK(OnFocusOut), h);
}

// Style bits: 0x300000 asks for a multi-line view, 0x200000 puts it in a scrolled window, and
// 0x100000 then scrolls sideways where wrapping would otherwise apply. 0x800 makes the field
// read-only. 0x20 (hidden characters), 1 (centred) and 2 (right) count only for single-line
// fields. The text in the arguments is not used.
HWND MakeEdit(const WinLayerMakeArgs& a) {
  auto e = std::make_unique<EditCtl>();
  EditCtl* raw = e.get();
  const bool readOnly = (a.style & 0x800) != 0;
  const int points = WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Text);
  WinLayerPlacement p;
  // This applies the auto-right shift and starts a new record for the line, which the report at
  // the end of the maker completes.
  p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h, true);
  GtkWidget* outer;
  GtkWidget* focusable;
  if (a.style & 0x300000) {
    raw->view = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(raw->view), !readOnly);
    focusable = raw->view;
    outer = raw->view;
    if (a.style & 0x200000) {
      outer = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(outer),
                                     (a.style & 0x100000) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
                                     GTK_POLICY_AUTOMATIC);
      gtk_container_add(GTK_CONTAINER(outer), raw->view);
      if (!(a.style & 0x100000))
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(raw->view), GTK_WRAP_WORD_CHAR);
    }
  } else {
    raw->entry = gtk_entry_new();
    gtk_editable_set_editable(GTK_EDITABLE(raw->entry), !readOnly);
    if (a.style & 0x20) gtk_entry_set_visibility(GTK_ENTRY(raw->entry), FALSE);
    if (a.style & 0x1) gtk_entry_set_alignment(GTK_ENTRY(raw->entry), 0.5f);
    if (a.style & 0x2) gtk_entry_set_alignment(GTK_ENTRY(raw->entry), 1.0f);
    // An entry asks for room for many characters by default; asking for one lets it fit a narrow
    // frame.
    gtk_entry_set_width_chars(GTK_ENTRY(raw->entry), 1);
    focusable = raw->entry;
    outer = raw->entry;
  }
  WinLayerSetControlFont(focusable, points);
  // Ownership of the control object moves into this call, so raw and the widgets are touched again
  // only once a handle has come back.
  const HWND h = WinLayerAddControl(a, outer, std::move(e), p);
  if (!h) return nullptr;
  // With a scrolled window outside, the inner view has to be tied to the same handle too.
  if (focusable != outer) WinLayerTagControlWidget(focusable, h);
  ConnectFocus(focusable, h);
  WinLayerConnectContextMenuSwitch(focusable);
  if (raw->entry) {
    g_signal_connect_swapped(raw->entry, "changed", G_CALLBACK(OnChanged), h);
  } else {
    // The buffer emits "changed", not the view that shows it.
    g_signal_connect_swapped(gtk_text_view_get_buffer(GTK_TEXT_VIEW(raw->view)), "changed",
                             G_CALLBACK(OnChanged), h);
  }
  // The optional must be filled before its contents are handed over. Password fields and
  // multi-line views leave it empty, and WinLayerFieldColorsOf then returns null for them.
  if (raw->entry && !(a.style & 0x20)) {
    raw->colors.emplace();
    WinLayerStartFieldColors(h, *raw->colors, raw->entry, !readOnly, false);
  }
  WINLAYER_Internal_AutoRightPlaced(p.frame.right);
  return h;
}

// alignment < 0 left, 0 centred, > 0 right; wraps unless told not to.
HWND MakeLabelWith(const WinLayerMakeArgs& a, int alignment, bool wrap, bool clicks) {
  auto l = std::make_unique<LabelCtl>();
  LabelCtl* raw = l.get();
  // The filter also remembers the label as given, for WINLAYER_GetRecentPrefixRemoval.
  const std::string text = WINLAYER_Internal_FilterPrefix(a.text);
  l->label = gtk_label_new(text.c_str());
  GtkWidget* label = l->label;
  gtk_label_set_xalign(GTK_LABEL(label), alignment < 0 ? 0.0f : alignment == 0 ? 0.5f : 1.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), wrap);
  WinLayerSetControlFont(label, WINLAYER_Internal_CurrentFontPoints(WinLayerFontKind::Text));
  GtkWidget* outer = label;
  // A GtkLabel has no window of its own and gets no button presses, so a clickable label needs an
  // event box around it.
  if (clicks) {
    outer = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(outer), label);
  }
  WinLayerPlacement p;
  p.frame = WINLAYER_Internal_MakeCoords(a.x, a.y, a.w, a.h, true);
  // The left edge stays and the right edge moves to the natural width, which can also make the
  // label narrower. Texts under two bytes after filtering keep the resource's width.
  if (WINLAYER_Internal_SizeToFits() && text.size() >= 2) {
    int natural = 0;
    gtk_widget_get_preferred_width(outer, nullptr, &natural);
    p.frame.right = p.frame.left + natural;
  }
  const HWND h = WinLayerAddControl(a, outer, std::move(l), p);
  if (!h) return nullptr;
  if (outer != label) WinLayerTagControlWidget(label, h);
  if (clicks) g_signal_connect(outer, "button-press-event", G_CALLBACK(OnLabelClick), h);
  WinLayerStartFieldColors(h, raw->colors, label, false, true);
  // Reports the fitted edge, so the next control on the line moves by the difference.
  WINLAYER_Internal_AutoRightPlaced(p.frame.right);
  return h;
}

// The height tested is the resource's, before scaling: 13 wraps, 12 stays on one line. Style bit
// 0x100 makes the label report clicks.
HWND MakeLabel(const WinLayerMakeArgs& a) {
  return MakeLabelWith(a, a.flag, a.h >= 13, (a.style & 0x100) != 0);
}

// The low five style bits are the type: 16 to 18 are etched, 1 is centred, 2 right, and the others
// left. Type 12 does not wrap, and type 4 is made and then hidden, so its handle still exists.
// Clicks are not reported.
HWND MakeStatic(const WinLayerMakeArgs& a) {
  const int type = a.style & 31;
  if (type >= 16 && type <= 18) return WinLayerMakeEtchedStatic(a);
  const int alignment = type == 1 ? 0 : type == 2 ? 1 : -1;
  const HWND h = MakeLabelWith(a, alignment, type != 12, false);
  if (h && type == 4) ShowWindow(h, SW_HIDE);
  return h;
}

}  // namespace

// The factory passes the two tags itself; "Static" is reached when WINLAYER_MakeControl hands on a
// class name it has no branch for.
void WinLayerInstallTextControls() {
  WINLAYER_Internal_RegisterClassMaker("__WINLAYER_EDIT", MakeEdit);
  WINLAYER_Internal_RegisterClassMaker("__WINLAYER_LABEL", MakeLabel);
  WINLAYER_Internal_RegisterClassMaker("Static", MakeStatic);
}

// The pointer leads into the control object, so it must not be kept beyond the control's life.
WinLayerGtkFieldColors* WinLayerFieldColorsOf(HWND control) {
  auto w = WinLayerFindControl(control);
  if (!w) return nullptr;
  if (auto* e = dynamic_cast<EditCtl*>(w->control.get())) return e->colors ? &*e->colors : nullptr;
  if (auto* l = dynamic_cast<LabelCtl*>(w->control.get())) return &l->colors;
  return nullptr;
}

// Judged by the control object, so it holds for labels made by tag and by the class name "Static"
// alike.
bool WINLAYER_IsStaticText(HWND hwnd) {
  auto w = WinLayerFindControl(hwnd);
  return w && dynamic_cast<LabelCtl*>(w->control.get()) != nullptr;
}
