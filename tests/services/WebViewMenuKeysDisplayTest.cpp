// Keys typed while the page has focus, in a window whose menu bar the windowing layer makes from
// the application's menus: the menu shortcuts reach the menus once each, and the editing keys
// still work in a text field of the page. Under xvfb-run, keys typed with xdotool, with the web
// view's default key hook and with the keyboard fix.
#include "framework/WebViewKeys_gtk.h"
#include "services/PlatformDialogs.h"

#include "app/window/MainMenu.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "tests/windowing/windows/winlayer_seen_messages.h"
#include "tests/windowing/windows/winlayer_window_fixture.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_wnd.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Last: X11 headers define names that collide with the test framework's.
#include <gdk/gdkx.h>

namespace {

SeenMessages g_seen;

LRESULT TestProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  g_seen.push_back({h, msg, wp, lp});
  return msg == WM_INITDIALOG ? 1 : 0;
}

WINLAYER_DialogResourceIndex g_window{
    603, "Page", WINLAYER_DLG_FLIPPED | WINLAYER_DLG_RESIZABLE, nullptr, 420, 280, nullptr};

// Taken before any window of this process is active, as the host does at start.
HMENU g_applicationMenu = nullptr;

constexpr WPARAM kAudioSettings = 40006;
constexpr WPARAM kQuit = 40007;
constexpr WPARAM kSaveScreenshot = 40029;

// The page logs what its field's edits did, with the value after each.
const char kPage[] =
    "<html><body><input id='f'><script>"
    "window.edits=[];"
    "document.getElementById('f').addEventListener('input',function(e){"
    "window.edits.push(e.inputType+':'+e.target.value);});"
    "</script></body></html>";

std::string Evaluate(WebKitWebView* view, const std::string& script) {
  struct Call {
    std::string text;
    bool isDone = false;
  } call;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          char* text = jsc_value_to_string(value);
          call->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        call->isDone = true;
      },
      &call);
  PumpUntil([&] { return call.isDone; }, 30000);
  return call.text;
}

bool Type(HWND h, const std::string& keys) {
  const unsigned long xid = GDK_WINDOW_XID(gtk_widget_get_window(TopOf(h)));
  std::vector<std::string> args = {"key", "--delay", "40"};
  for (std::size_t at = 0; at < keys.size();) {
    const std::size_t end = std::min(keys.find(' ', at), keys.size());
    args.push_back(keys.substr(at, end - at));
    at = end + 1;
  }
  return Xdotool({"windowfocus", "--sync", std::to_string(xid)}) && Xdotool(args);
}

class WebViewMenuKeys : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (!g_applicationMenu) g_applicationMenu = WINLAYER_DuplicateMenu(WINLAYER_GetCurrentMenu());
    g_seen.clear();
  }
};

TEST_F(WebViewMenuKeys, MenuShortcutsReachTheMenusOnceAndEditingKeysStayInThePage) {
  PlatformDialogs::InstallWebViewKeyboardFix();
  // Installing put the fix in place; taking it out again gives it back for the table.
  const plugin::gtk::WebViewKeyPressHook fix = plugin::gtk::SetWebViewKeyPressHook(nullptr);
  struct Case {
    const char* name;
    plugin::gtk::WebViewKeyPressHook hook;
    const char* text;  // differs per case, so that a paste shows this case's copy
  };
  const Case cases[] = {{"the default hook", nullptr, "hello"}, {"the keyboard fix", fix, "world"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::gtk::SetWebViewKeyPressHook(c.hook);
    g_seen.clear();
    const HWND h = Keep(WINLAYER_CreateDialog(&g_window, 603, nullptr, TestProc, 0));
    ASSERT_NE(h, nullptr);
    ShowAndWait(h);
    HMENU bar = plugin::BuildMainMenuBar(g_applicationMenu, &plugin::gMainMenuResource);
    ASSERT_TRUE(SetMenu(h, bar));
    ASSERT_EQ(BarLabels(TopOf(h)), (std::vector<std::string>{"Stompforge", "Debug"}));

    GtkWidget* view = webkit_web_view_new();
    gtk_widget_set_size_request(view, 400, 240);
    gtk_fixed_put(GTK_FIXED(ViewOf(h)), view, 0, 0);
    plugin::gtk::WatchKeys(view);
    bool isLoaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                       if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                     }),
                     &isLoaded);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, nullptr);
    gtk_widget_show(view);
    ASSERT_TRUE(PumpUntil([&] { return isLoaded; }, 30000));
    gtk_widget_grab_focus(view);
    const std::string setField = std::string("var f=document.getElementById('f');f.value='") +
                                 c.text + "';f.focus();f.setSelectionRange(0,0);window.edits=[];" +
                                 "document.activeElement===f";
    ASSERT_EQ(Evaluate(WEBKIT_WEB_VIEW(view), setField), "true");

    // The field keeps the focus; the page has no use for these keys.
    for (const auto& [keys, command] : {std::pair<const char*, WPARAM>{"ctrl+q", kQuit},
                                        {"ctrl+comma", kAudioSettings},
                                        {"ctrl+shift+s", kSaveScreenshot}}) {
      SCOPED_TRACE(keys);
      // Typed again only when nothing came: a key lost to another window is no second press.
      for (int attempt = 0; attempt < 3 && g_seen.Count(WM_COMMAND, command) == 0; ++attempt) {
        ASSERT_TRUE(Type(h, keys));
        PumpUntil([&] { return g_seen.Count(WM_COMMAND, command) > 0; }, 3000);
      }
    }
    PumpFor(500);
    EXPECT_EQ(g_seen.Count(WM_COMMAND, kQuit), 1);
    EXPECT_EQ(g_seen.Count(WM_COMMAND, kAudioSettings), 1);
    EXPECT_EQ(g_seen.Count(WM_COMMAND, kSaveScreenshot), 1);
    EXPECT_EQ(g_seen.Count(WM_COMMAND), 3);
    ASSERT_EQ(Evaluate(WEBKIT_WEB_VIEW(view), "document.activeElement.id"), "f");

    // Select all, copy and paste at the end; undo the paste; select all and cut. In steps:
    // the page answers each key in turn, but a paste waits for the clipboard.
    const std::string text = c.text;
    const std::string steps[][2] = {
        {"ctrl+a ctrl+c End ctrl+v", "insertFromPaste:" + text + text},
        {"ctrl+z", "insertFromPaste:" + text + text + ",historyUndo:" + text},
        {"ctrl+a ctrl+x",
         "insertFromPaste:" + text + text + ",historyUndo:" + text + ",deleteByCut:"},
    };
    for (const auto& [keys, expected] : steps) {
      SCOPED_TRACE(keys);
      const std::string before = Evaluate(WEBKIT_WEB_VIEW(view), "window.edits.join(',')");
      std::string edits = before;
      // Typed again only when nothing came: keys lost to another window.
      for (int attempt = 0; attempt < 3 && edits == before; ++attempt) {
        ASSERT_TRUE(Type(h, keys));
        PumpUntil(
            [&] {
              edits = Evaluate(WEBKIT_WEB_VIEW(view), "window.edits.join(',')");
              return edits == expected;
            },
            5000);
      }
      ASSERT_EQ(edits, expected);
    }
    gchar* clipboard = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    EXPECT_STREQ(clipboard, c.text);
    g_free(clipboard);
    EXPECT_EQ(g_seen.Count(WM_COMMAND), 3);  // none of these keys reached a menu

    plugin::gtk::StopWatchingKeys(view);
    DestroyWindow(h);
    DestroyMenu(bar);
    PumpFor(50);
  }
  plugin::gtk::SetWebViewKeyPressHook(nullptr);
}

}  // namespace

INT_PTR WINLAYERAppMain(int, INT_PTR, INT_PTR) {
  return 0;
}
