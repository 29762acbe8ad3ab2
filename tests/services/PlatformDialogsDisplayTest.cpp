// The browser panel, its queue, the keyboard fix and the choosers on a real display (run
// under xvfb-run).
#include "framework/ModalChooserMark.h"
#include "framework/WebViewKeys_gtk.h"
#include "services/NetworkSettings.h"
#include "services/PlatformDialogs.h"
#include "services/PlatformDialogs_gtk.h"
#include "services/SignInPanel.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000TokenStore.h"

#include "tests/services/FakeTone3000.h"
#include "tests/support/MainLoop.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

using testsupport::RunFor;
using testsupport::RunUntil;

// Opens real GTK windows, a WebKit panel and file choosers and drives PlatformDialogs through them
// with nobody at the keyboard. Browser requests made on a worker thread take effect only when
// ProcessPendingBrowserActions runs on the GTK thread, so the tests run that pass by hand or from
// a timer and turn the main loop with RunUntil or RunFor in between. Panels are found by their
// window title. Keys are fed in as synthetic events, and choosers are answered through a hook that
// sets a timer, with globals carrying its script and results.
GtkWindow* WindowTitled(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    const char* own = gtk_window_get_title(GTK_WINDOW(item->data));
    if (own && title == own) found = GTK_WINDOW(item->data);
  }
  // The list belongs to the caller, but its windows carry no reference, so only the list is freed
  // and the result is valid just as long as the window lives.
  g_list_free(windows);
  return found;
}

// GTK itself holds a toplevel until gtk_widget_destroy, so the caller gets a pointer without a
// reference to drop.
GtkWidget* ShowWindow(const char* title) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// Runs the pass from a GLib timer on the main loop's thread, again and again until the source is
// removed.
gboolean ProcessActions(gpointer) {
  PlatformDialogs::ProcessPendingBrowserActions();
  return G_SOURCE_CONTINUE;
}

class PlatformDialogsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }
  // The first pass closes a panel the test left open. A close queues its focus restore for the
  // pass after it, so the second pass uses that up once the windows are gone, and nothing is left
  // over for the next test.
  void TearDown() override {
    PlatformDialogs::CloseEmbeddedBrowser();
    PlatformDialogs::ProcessPendingBrowserActions();
    for (GtkWidget* window : windows) gtk_widget_destroy(window);
    PlatformDialogs::ProcessPendingBrowserActions();
    RunFor(50);
  }
  // Waits until the window is active, because a panel remembers the window that was in front when
  // it opened and the focus checks need a known start.
  GtkWidget* Window(const char* title) {
    windows.push_back(ShowWindow(title));
    EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(windows.back())); }, 30000));
    return windows.back();
  }
  // Destroyed by TearDown, so a test must not destroy one of them itself.
  std::vector<GtkWidget*> windows;
};

TEST_F(PlatformDialogsDisplay, SignInRunsInTheRealPanelAgainstTheFakesLoopbackPage) {
  testsupport::TempFolder home;
  // Redirected before the token store and the service are used, so whatever they keep under HOME
  // lands in the temporary folder.
  setenv("HOME", home.path().string().c_str(), 1);
  FakeTone3000 fake;
  NetworkSettings settings = fake.Settings();
  // The fake's plain port serves as the API base, which takes allowLoopbackHttp since the address
  // is not HTTPS.
  settings.apiBase = "http://127.0.0.1:" + std::to_string(fake.PlainPort());
  settings.allowLoopbackHttp = true;
  settings.callbackPort = 0;
  SetNetworkSettings(settings);
  Tone3000TokenStore::Clear();

  // The callback may run on a worker while the main loop polls the answer, so both sides take the
  // lock.
  std::mutex mutex;
  json answer;
  Tone3000Service service;
  // As the program's main sets it.
  SetProgramSignInPanel(EmbeddedBrowserPanel());
  // The worker's requests to open and close the panel need passes while RunUntil turns the loop;
  // this timer supplies them.
  const guint timer = g_timeout_add(20, ProcessActions, nullptr);
  service.Login([&](json result) {
    std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(result);
  });
  bool wasShown = false;
  // The size is sampled during the wait, because the panel may be gone once the answer is in. One
  // sighting at 920 by 720 is enough, and wasShown keeps it.
  EXPECT_TRUE(RunUntil([&] {
    GtkWindow* panel = WindowTitled("Tone3000 Login");
    if (panel && gtk_widget_get_visible(GTK_WIDGET(panel))) {
      int width = 0, height = 0;
      gtk_window_get_size(panel, &width, &height);
      wasShown = wasShown || (width == 920 && height == 720);
    }
    std::lock_guard<std::mutex> lock(mutex);
    return !answer.is_null();
  }));
  g_source_remove(timer);
  // Comes before the last pass: the timer is gone by now, so a close the worker has posted needs
  // that one more pass to be carried out.
  service.Shutdown();
  PlatformDialogs::ProcessPendingBrowserActions();  // the worker's close
  EXPECT_TRUE(wasShown);
  EXPECT_EQ(answer, json({{"tone3000Status", "Logged in"}, {"tone3000LoginLabel", "Re-login"}}));
  EXPECT_EQ(Tone3000TokenStore::Load().accessToken, "access-code-1");
  EXPECT_FALSE(PlatformDialogs::IsEmbeddedBrowserOpen(nullptr));
}

TEST_F(PlatformDialogsDisplay, AWorkerThatGivesUpBeforeThePassOpensNothing) {
  std::atomic<bool> cancel{false};
  std::atomic<int> result{-1};
  // On a worker, OpenEmbeddedUrl blocks until a pass opens the panel or cancel is set. No pass is
  // run before the cancel, so the call returns false, and the pass afterwards must find the
  // request withdrawn, or a panel would open that nobody waits for.
  std::thread worker([&] {
    result = PlatformDialogs::OpenEmbeddedUrl("about:blank", "Given up", &cancel) ? 1 : 0;
  });
  RunFor(50);
  cancel = true;
  worker.join();
  EXPECT_EQ(result.load(), 0);
  PlatformDialogs::ProcessPendingBrowserActions();
  EXPECT_EQ(WindowTitled("Given up"), nullptr);
  EXPECT_FALSE(PlatformDialogs::IsEmbeddedBrowserOpen(nullptr));
}

TEST_F(PlatformDialogsDisplay, ClosingFromAWorkerHidesThePanelThenRestoresTheWindowAPassLater) {
  GtkWidget* main = Window("Main");
  // Stays at -1 until the worker's call returns, then becomes 0 or 1. The wait below ends on
  // either, so a failed open is caught by the assertion and not by a timeout.
  std::atomic<int> opened{-1};
  std::thread worker(
      [&] { opened = PlatformDialogs::OpenEmbeddedUrl("about:blank", "Panel", nullptr) ? 1 : 0; });
  // The passes have to run here while the worker is blocked in its open call; joining it first
  // would deadlock.
  EXPECT_TRUE(RunUntil([&] {
    PlatformDialogs::ProcessPendingBrowserActions();
    return opened.load() >= 0;
  }));
  worker.join();
  ASSERT_EQ(opened.load(), 1);
  GtkWindow* panel = WindowTitled("Panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(panel); }, 30000));

  // The join comes back without a pass having run, so the close only queues and does not wait. The
  // next pass takes the panel away, and the one after it brings the earlier window to the front.
  std::thread closer([] { PlatformDialogs::CloseEmbeddedBrowser(); });
  closer.join();
  EXPECT_NE(WindowTitled("Panel"), nullptr);  // nothing before the pass
  PlatformDialogs::ProcessPendingBrowserActions();
  EXPECT_EQ(WindowTitled("Panel"), nullptr);
  EXPECT_FALSE(PlatformDialogs::IsEmbeddedBrowserOpen(nullptr));
  PlatformDialogs::ProcessPendingBrowserActions();
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(main)); }, 30000));
}

// When the second panel opens, the window in front is the first panel, which is about to go. The
// window to return to must therefore be carried over from the first opening and not be looked up
// again.
TEST_F(PlatformDialogsDisplay, ASecondPanelReplacesTheFirstAndKeepsTheWindowFromBefore) {
  GtkWidget* main = Window("Main");
  // On the GTK thread the call opens the panel itself, so no pass is needed before the title can
  // be found.
  EXPECT_TRUE(PlatformDialogs::OpenEmbeddedUrl("about:blank", "First", nullptr));
  EXPECT_TRUE(RunUntil(
      [] { return WindowTitled("First") && gtk_window_is_active(WindowTitled("First")); }, 30000));
  EXPECT_TRUE(PlatformDialogs::OpenEmbeddedUrl("about:blank", "Second", nullptr));
  EXPECT_EQ(WindowTitled("First"), nullptr);
  GtkWindow* second = WindowTitled("Second");
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(second); }, 30000));
  // No focus restore is queued by the replacement: the new panel stays in front.
  PlatformDialogs::ProcessPendingBrowserActions();
  // Gives a wrongly queued restore time to take effect; without the wait the checks below could
  // pass too early.
  RunFor(300);
  EXPECT_TRUE(gtk_window_is_active(second));
  EXPECT_FALSE(gtk_window_is_active(GTK_WINDOW(main)));

  // Its close brings back the window from before the first panel.
  PlatformDialogs::CloseEmbeddedBrowser();
  PlatformDialogs::ProcessPendingBrowserActions();
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(main)); }, 30000));
}

TEST_F(PlatformDialogsDisplay, ThePanelsCloseButtonOnlyHidesIt) {
  EXPECT_TRUE(PlatformDialogs::OpenEmbeddedUrl("about:blank", "Closable", nullptr));
  GtkWindow* panel = WindowTitled("Closable");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(PlatformDialogs::IsEmbeddedBrowserOpen(nullptr));
  // A delete event takes the same route as a click on the title bar's close button. The event owns
  // a reference to its window, which gdk_event_free drops, hence the g_object_ref.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(panel))));
  gtk_main_do_event(event);
  gdk_event_free(event);
  // The same window is still there under its title but no longer counts as open.
  EXPECT_EQ(WindowTitled("Closable"), panel);
  EXPECT_FALSE(PlatformDialogs::IsEmbeddedBrowserOpen(nullptr));
  // A local file, a script and text that is no URL must each be turned down.
  EXPECT_FALSE(PlatformDialogs::OpenExternalUrl("file:///etc/passwd"));
  EXPECT_FALSE(PlatformDialogs::OpenExternalUrl("javascript:alert(1)"));
  EXPECT_FALSE(PlatformDialogs::OpenExternalUrl("not a url"));
}

// --- keyboard fix

int gQuitCount = 0;

// TRUE tells GTK that the accelerator was handled, so the key goes no further.
gboolean OnQuit(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer) {
  ++gQuitCount;
  return TRUE;
}

// Makes the asynchronous evaluation synchronous by turning the main loop until the callback sets
// isDone; the callback writes to locals of this frame, so the wait is needed for more than the
// result. Whatever the script yields is converted to text, and a script that fails gives an empty
// string.
std::string ScriptResult(WebKitWebView* view, const char* script) {
  std::string text;
  bool isDone = false;
  struct Call {
    std::string* text;
    bool* isDone;
  } call{&text, &isDone};
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value) {
          char* string = jsc_value_to_string(value);
          *call->text = string ? string : "";
          g_free(string);
          g_object_unref(value);
        }
        *call->isDone = true;
      },
      &call);
  RunUntil([&] { return isDone; });
  return text;
}

// Hands a key press straight to GTK's dispatch without going through the display server, so it
// reaches the given window whatever the real keyboard does. Only the press is sent, with no
// release.
void PressKey(GtkWidget* window, guint keyval, guint state) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.state = state;
  event->key.keyval = keyval;
  // The hardware code is looked up in the current keymap, and the first key that produces keyval
  // is taken. If there is none, code and group stay at the zero gdk_event_new gave them.
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  // GTK expects input events to name their device, so the default seat's keyboard is filled in.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

TEST_F(PlatformDialogsDisplay, APageThatCannotBeReachedSaysSoInTheProgramsWordsWithAWayToTryAgain) {
  // A port bound but not listening: every connection to it is refused at once.
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/login";

  ASSERT_TRUE(PlatformDialogs::OpenEmbeddedUrl(url, "Unreachable", nullptr));
  GtkWindow* panel = WindowTitled("Unreachable");
  ASSERT_NE(panel, nullptr);
  // The web view is the direct child of the panel window, which is how the test gets at it.
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(panel)));
  // The title alone is not enough: the scripts below need a page that has finished loading. The
  // same test serves again after the retry.
  const auto shown = [&] {
    const char* title = webkit_web_view_get_title(view);
    return title && std::string(title) == "Cannot connect" && !webkit_web_view_is_loading(view);
  };
  ASSERT_TRUE(RunUntil(shown, 30000));
  const std::string text = ScriptResult(view, "document.body.innerText");
  EXPECT_NE(text.find("The service cannot be reached"), std::string::npos) << text;
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
  // The link holds the address that failed, so trying again is an ordinary navigation to it.
  EXPECT_EQ(ScriptResult(view, "document.getElementById('try-again').href"), url);
  EXPECT_EQ(ScriptResult(view, "getComputedStyle(document.body).backgroundColor"),
            "rgb(27, 30, 35)");

  // Tab and Shift+Tab stay on its one control, which the main page's ring shows: Tab past it
  // once handed the keyboard to the window, where it showed nowhere.
  gtk_widget_grab_focus(GTK_WIDGET(view));
  // Three Tabs forward and two back. After each, the link must be the page's active element and
  // the view must still hold GTK's focus. The page is polled because it handles keys in a process
  // of its own.
  for (const guint state : {0u, 0u, 0u, static_cast<guint>(GDK_SHIFT_MASK), static_cast<guint>(GDK_SHIFT_MASK)}) {
    PressKey(GTK_WIDGET(panel), GDK_KEY_Tab, state);
    EXPECT_TRUE(RunUntil([&] { return ScriptResult(view, "document.activeElement.id") == "try-again"; }, 5000))
        << "after Tab " << state << ": " << ScriptResult(view, "document.activeElement.tagName");
    EXPECT_EQ(gtk_window_get_focus(panel), GTK_WIDGET(view));
  }
  // The small function joins four computed outline values into one string, so a single comparison
  // covers the whole ring.
  EXPECT_EQ(ScriptResult(view, "(s => [s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset].join())("
                               "getComputedStyle(document.activeElement))"),
            "solid,3px,rgb(238, 240, 243),2px");

  // Trying again goes to the page itself, and a second failure says the same.
  ScriptResult(view, "document.title = 'tried'; document.getElementById('try-again').click()");
  // The script has just set the title to 'tried', so shown is false until the failure page is
  // loaded anew; with the old title left in place this wait would succeed at once.
  EXPECT_TRUE(RunUntil(shown, 30000));
  // Closed only now, so the port stays taken through the retry and no other program can start
  // answering on it.
  close(socket);
}

TEST_F(PlatformDialogsDisplay, KeyboardFixGivesMenuShortcutsToAcceleratorsAndTheRestToThePage) {
  PlatformDialogs::InstallWebViewKeyboardFix();
  GtkWidget* window = Window("Keys");
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  // Ctrl+Q is the only accelerator registered, so the other combinations below have to miss it.
  gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(OnQuit), nullptr, nullptr));
  gtk_window_add_accel_group(GTK_WINDOW(window), accelerators);
  // The window holds its own reference to the group, so this one can go.
  g_object_unref(accelerators);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  plugin::gtk::WatchKeys(view);
  bool isLoaded = false;
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
                     if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
                   }),
                   &isLoaded);
  // The page notes each key as its modifier letters and the lower-case character: Ctrl+Shift+Q
  // becomes "CSq". The length test leaves out keys with longer names, such as "Control".
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<html><body><script>window.keys=[];document.addEventListener("
                            "'keydown',function(e){if(e.key.length==1)window.keys.push("
                            "(e.ctrlKey?'C':'')+(e.shiftKey?'S':'')+(e.altKey?'A':'')+"
                            "(e.metaKey?'M':'')+e.key.toLowerCase());});</script></body></html>",
                            nullptr);
  gtk_widget_show_all(window);
  ASSERT_TRUE(RunUntil([&] { return isLoaded; }));
  // A key that no accelerator takes goes to the window's focus widget, so the view needs the focus
  // before the first press.
  gtk_widget_grab_focus(view);
  RunFor(100);

  gQuitCount = 0;
  // Taken by the accelerator: the count goes to 1 and the key must not appear in the page's list.
  PressKey(window, GDK_KEY_q, GDK_CONTROL_MASK);
  EXPECT_EQ(gQuitCount, 1);
  // Differs from the shortcut only by Shift, and that must be enough to send it to the page.
  PressKey(window, GDK_KEY_Q, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  PressKey(window, GDK_KEY_c, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  PressKey(window, GDK_KEY_c, GDK_SUPER_MASK);
  PressKey(window, GDK_KEY_a, GDK_CONTROL_MASK);
  PressKey(window, GDK_KEY_c, GDK_CONTROL_MASK);  // no accelerator takes it
  EXPECT_EQ(gQuitCount, 1);
  std::string keys;
  // Keys reach the page asynchronously. Five keys joined by blanks contain four of them, so four
  // mean that all have arrived; the exact comparison follows outside the wait.
  RunUntil(
      [&] {
        keys = ScriptResult(WEBKIT_WEB_VIEW(view), "window.keys.join(' ')");
        return std::count(keys.begin(), keys.end(), ' ') >= 4;
      },
      30000);
  // WebKit shows Super without a modifier flag; what counts is that the page got it.
  EXPECT_EQ(keys, "CSq CAc c Ca Cc");
  // Ends the watch while the view still exists; TearDown destroys the window and the view with it.
  plugin::gtk::StopWatchingKeys(view);
}

// --- choosers

struct ChooserScript {
  std::string pick;               // the file the hook picks; empty: it cancels
  bool isFilterBypassed = false;  // as typing a name into the location field does
  int ticksBeforeAnswer = 0;      // of the 20 ms timer under the mark (bounded by 30 s)
  std::string nested;             // filled with a second chooser's answer, "-" when none ran
  // Makes the hook open a second chooser before it answers the first.
  bool isNestedTried = false;
};
// Written by the test before it opens a chooser and read by AnswerChooser while that chooser
// blocks. Both run on the GTK thread, so no lock is needed.
ChooserScript gScript;
// Counts timer ticks that found a chooser marked as open; AnswerChooser holds its answer back
// until there are enough.
int gMarkedTicks = 0;
// Monotonic time in microseconds, the start of the 30 s limit on waiting for ticks.
gint64 gChooserShownAt = 0;

// Starts from a default script, so flags and results of an earlier case do not carry over.
ChooserScript Pick(const std::string& path, bool isFilterBypassed = false) {
  ChooserScript script;
  script.pick = path;
  script.isFilterBypassed = isFilterBypassed;
  return script;
}

// Plays the person at the chooser, from a timer that fires while the chooser blocks its caller.
// Until enough ticks are counted it returns G_SOURCE_CONTINUE and is called again 50 ms later;
// five ticks of the 20 ms timer take about 100 ms. Past that point it answers once and removes
// itself.
gboolean AnswerChooser(gpointer data) {
  auto* dialog = static_cast<GtkDialog*>(data);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (gMarkedTicks < gScript.ticksBeforeAnswer &&
      g_get_monotonic_time() - gChooserShownAt < 30 * G_USEC_PER_SEC)
    return G_SOURCE_CONTINUE;
  // The first chooser is still open here, so this call has to come straight back with an empty
  // path, which replaces the "-" the test put there.
  if (gScript.isNestedTried) gScript.nested = PlatformDialogs::ChooseDirectory("/").string();
  if (gScript.pick.empty()) {
    gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
  }
  if (gScript.isFilterBypassed) {
    // The list is a copy that the caller frees, without its filters, so walking it stays valid
    // while the chooser's own list shrinks.
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item; item = item->next)
      gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(item->data));
    g_slist_free(filters);
  }
  // Selection may wait for the folder to load, and GTK now and then drops a selection asked
  // for while the folder is still loading (about one run in ten): asked again each second.
  gint64 selectedAt = 0;
  // Turns the loop until the chooser reports exactly the wanted path. selectedAt starts at 0, so
  // the first round asks straight away. Accepting comes only afterwards, as an earlier response
  // could carry no file or another one.
  RunUntil(
      [&] {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        const bool isPicked = name && gScript.pick == name;
        g_free(name);
        if (!isPicked && g_get_monotonic_time() - selectedAt > G_USEC_PER_SEC) {
          gtk_file_chooser_select_filename(chooser, gScript.pick.c_str());
          selectedAt = g_get_monotonic_time();
        }
        return isPicked;
      },
      30000);
  gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
  return G_SOURCE_REMOVE;
}

// The answer comes from a timer and not from the hook itself, because the hook has to return
// before the chooser can run. The dialog must live until that timer has responded.
void ScheduleAnswer(GtkDialog* dialog) {
  gChooserShownAt = g_get_monotonic_time();
  g_timeout_add(50, AnswerChooser, dialog);
}

TEST_F(PlatformDialogsDisplay, ChoosersAnswerTheCheckedPathAndHoldBackWorkWhileOpen) {
  testsupport::TempFolder folder;
  for (const char* name : {"a.PNG", "b.jpeg", "c.txt"})
    std::ofstream(folder.path().string() + "/" + name) << "x";
  Window("Owner");
  PlatformDialogs::SetChooserHookForTests(ScheduleAnswer);

  // The upper-case extension must pass as an image. The c.txt case removes the filter first and
  // still gets an empty path, so the choice is checked after the dialog too and not by its filter
  // alone.
  gScript = Pick(folder.path().string() + "/a.PNG");
  EXPECT_EQ(PlatformDialogs::ChooseImageFile(folder.path().string()).string(),
            folder.path().string() + "/a.PNG");
  gScript = Pick(folder.path().string() + "/c.txt", true);
  EXPECT_EQ(PlatformDialogs::ChooseImageFile(folder.path().string()).string(), "");
  gScript = ChooserScript{};
  EXPECT_EQ(PlatformDialogs::ChooseImageFile(folder.path().string()).string(), "");
  gScript = Pick(folder.path().string());
  EXPECT_EQ(PlatformDialogs::ChooseDirectory("/").string(), folder.path().string());

  // While open: a 20 ms timer keeps ticking under the mark, work is held back, and a second
  // chooser answers at once.
  gMarkedTicks = 0;
  const guint timer = g_timeout_add(
      20,
      [](gpointer) -> gboolean {
        if (plugin::IsModalChooserOpen()) ++gMarkedTicks;
        return G_SOURCE_CONTINUE;
      },
      nullptr);
  std::vector<int> order;
  // Fires once while the chooser below is open, well before its first possible answer at 50 ms.
  // Both jobs are held back and must later run in the order they were given.
  g_timeout_add(
      10,
      [](gpointer data) -> gboolean {
        auto* order = static_cast<std::vector<int>*>(data);
        plugin::RunUnlessModalChooserOpen([order] { order->push_back(1); });
        plugin::RunUnlessModalChooserOpen([order] { order->push_back(2); });
        return G_SOURCE_REMOVE;
      },
      &order);
  gScript = ChooserScript{};
  gScript.ticksBeforeAnswer = 5;
  gScript.nested = "-";
  gScript.isNestedTried = true;
  EXPECT_EQ(PlatformDialogs::ChooseDirectory("/").string(), "");
  EXPECT_GE(gMarkedTicks, 5);
  EXPECT_EQ(gScript.nested, "");
  // Still empty although the chooser has returned: held-back work runs in a later turn of the main
  // loop, which the RunUntil below provides.
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(plugin::IsModalChooserOpen());
  EXPECT_TRUE(RunUntil([&] { return order.size() == 2; }, 30000));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  g_source_remove(timer);
  // The hook is global, so it is taken out again, or a later chooser would be answered from this
  // script.
  PlatformDialogs::SetChooserHookForTests(nullptr);
}

}  // namespace
