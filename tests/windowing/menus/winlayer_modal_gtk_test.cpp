// Message boxes, modal dialogs, modal sessions and file choosers on GTK (under Xvfb): timers act
// on them while the main window's timers and posted messages still arrive.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/windowing/menus/winlayer_dialog_test_util.h"
#include "tests/windowing/windows/winlayer_gtk_test_util.h"
#include "windowing/controls/winlayer_dlg.h"
#include "windowing/menus/winlayer_filechooser.h"
#include "windowing/menus/winlayer_modal.h"
#include "windowing/menus/winlayer_msgbox.h"
#include "windowing/shell/winlayer_app.h"
#include "windowing/shell/winlayer_runloop.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace {
// Names of its own: the display tests of several files are compiled together.
namespace modal_gtk {

// What the modal dialog's procedure does, by message.
std::function<LRESULT(HWND, UINT, WPARAM)> g_dialogAction;
// Messages are recorded before the action runs, so one that the action itself causes, such as
// WM_DESTROY, is listed after the message that led to it.
std::vector<UINT> g_dialogSeen;
// Shared by the dialogs under test. Without an action it answers 1 to WM_INITDIALOG and 0 to the
// rest; an action that is set decides the answer alone.
LRESULT DialogProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  g_dialogSeen.push_back(msg);
  if (g_dialogAction) return g_dialogAction(h, msg, wp);
  return msg == WM_INITDIALOG ? 1 : 0;
}

// The three records form one list, main to dialog to child, so passing &g_main reaches ids 700,
// 701 and 702. They are declared last to first because each one points to the record before it.
WINLAYER_DialogResourceIndex g_child{702, nullptr, WINLAYER_DLG_CHILD, nullptr, 100, 50, nullptr};
WINLAYER_DialogResourceIndex g_dialog{701, "Modal", WINLAYER_DLG_FLIPPED, nullptr, 200,
                                      120, &g_child};
WINLAYER_DialogResourceIndex g_main{700, "Main",   WINLAYER_DLG_FLIPPED, nullptr, 300,
                                    200, &g_dialog};

// Gives each test a shown main window with a 20 ms timer. A test posts WM_USER + 1, runs a nested
// loop and then asks ExpectMainWindowServed whether both got through. The counters are zeroed per
// test, and loops over several cases zero them again for each case.
class GtkModal : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_AppInit(nullptr, nullptr);
    main_ = WINLAYER_CreateDialog(&g_main, 700, nullptr, MainProc, 0);
    ShowWindow(main_, SW_SHOW);
    SetTimer(main_, 1, 20, nullptr);
    g_mainTimers = 0;
    g_mainPosts = 0;
    g_dialogAction = nullptr;
    g_dialogSeen.clear();
  }
  void TearDown() override {
    DestroyWindow(main_);
    // Lets events still queued after the destruction run before the next test creates its window.
    PumpFor(20);
  }
  // The main window kept hearing its timer and a post while the modal loop ran.
  void ExpectMainWindowServed() {
    EXPECT_GT(g_mainTimers, 0);
    // Exactly one: the post must be neither lost nor delivered twice.
    EXPECT_EQ(g_mainPosts, 1);
  }
  HWND main_ = nullptr;
};

TEST_F(GtkModal, MessageBoxesAnswerTheButtonOrTheirCloseAnswer) {
  struct Case {
    UINT type;
    int respond;    // 0: close the box
    bool closable;  // false: still up after closing, then answered IDRETRY
    int answer;
  };
  // Closing answers Cancel where there is such a button, OK for a plain box and No for a yes/no
  // box. Abort, retry and ignore have no answer for closing, so that box must stay up until a
  // button is chosen.
  const Case cases[] = {{MB_YESNOCANCEL | MB_DEFBUTTON3, IDNO, true, IDNO},
                        {MB_YESNOCANCEL, 0, true, IDCANCEL},
                        {MB_DEFBUTTON2, 0, true, IDOK},
                        {MB_YESNO, 0, true, IDNO},
                        {MB_ABORTRETRYIGNORE, 0, false, IDRETRY}};
  for (const Case& c : cases) {
    g_mainTimers = g_mainPosts = 0;
    PostMessage(main_, WM_USER + 1, 0, 0);
    std::string shown;
    bool closed = false;
    // The locals are captured by reference. That holds because WhileUp stops calling the action
    // once the box is gone, and MessageBox returns only after the box is answered.
    WhileUp(GTK_TYPE_MESSAGE_DIALOG, [&, c](GtkWidget* box) {
      gchar* text = nullptr;
      g_object_get(box, "text", &text, nullptr);
      shown = text ? text : "";
      g_free(text);
      if (c.respond) {
        gtk_dialog_response(GTK_DIALOG(box), c.respond);
      } else if (!closed) {
        // The first tick closes the box. If a later tick still finds it, closing was refused, and
        // the other branch answers it so that the test can go on.
        closed = true;
        gtk_window_close(GTK_WINDOW(box));
      } else {
        EXPECT_FALSE(c.closable);  // still up after closing: answer it
        gtk_dialog_response(GTK_DIALOG(box), IDRETRY);
      }
    });
    PumpFor(30);
    // The text contains %s to show that it is displayed as it stands and not used as a format
    // string.
    EXPECT_EQ(MessageBox(main_, "100%s sure?", "Question", c.type), c.answer) << c.type;
    EXPECT_EQ(shown, "100%s sure?");
    ExpectMainWindowServed();
  }
}

TEST_F(GtkModal, DialogBoxRunsUntilEndDialog) {
  // The timer is started during initialisation and fires inside the nested loop, so the 42 handed
  // to EndDialog has to travel out through WINLAYER_DialogBox.
  g_dialogAction = [](HWND h, UINT msg, WPARAM wp) -> LRESULT {
    if (msg == WM_INITDIALOG) SetTimer(h, 5, 300, nullptr);
    if (msg == WM_TIMER && wp == 5) EndDialog(h, 42);
    return msg == WM_INITDIALOG ? 1 : 0;
  };
  PostMessage(main_, WM_USER + 1, 0, 0);
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 701, main_, DialogProc, 0), 42);
  ExpectMainWindowServed();
  EXPECT_EQ(std::count(g_dialogSeen.begin(), g_dialogSeen.end(), WM_DESTROY), 1);
  // No dialog can be run in these three calls, and each answers -1: 702 is a child template, 799
  // is not in the list, and the last call has no list.
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 702, main_, DialogProc, 0), -1);
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 799, main_, DialogProc, 0), -1);
  EXPECT_EQ(WINLAYER_DialogBox(nullptr, 701, main_, DialogProc, 0), -1);
  // EndDialog on a modeless window does nothing.
  EndDialog(main_, 3);
  EXPECT_TRUE(IsWindow(main_));
}

TEST_F(GtkModal, EndDialogDuringInitialisationReturnsWithoutALoop) {
  g_dialogAction = [](HWND h, UINT msg, WPARAM) -> LRESULT {
    // No timer is set here, so a loop entered after this EndDialog would have nothing to end it
    // and the test would hang.
    if (msg == WM_INITDIALOG) EndDialog(h, 9);
    return 0;
  };
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 701, main_, DialogProc, 0), 9);
  EXPECT_EQ(std::count(g_dialogSeen.begin(), g_dialogSeen.end(), WM_DESTROY), 1);
}

TEST_F(GtkModal, ADestroyedDialogOrSessionWindowEndsItsLoopOnce) {
  g_dialogAction = [](HWND h, UINT msg, WPARAM wp) -> LRESULT {
    if (msg == WM_INITDIALOG) SetTimer(h, 5, 200, nullptr);
    if (msg == WM_TIMER && wp == 5) DestroyWindow(h);
    return msg == WM_INITDIALOG ? 1 : 0;
  };
  // The window was destroyed without EndDialog, so no result was given and the answer is 0.
  EXPECT_EQ(WINLAYER_DialogBox(&g_main, 701, main_, DialogProc, 0), 0);

  // Sessions: ended by EndDialog from a timer, then by the window's destruction.
  for (bool destroy : {false, true}) {
    // The action of the part above must go before the new window is created: on WM_INITDIALOG it
    // would start a timer that destroys the window after 200 ms.
    g_dialogAction = nullptr;
    HWND h = WINLAYER_CreateDialog(&g_main, 701, main_, DialogProc, 0);
    void* session = WINLAYER_ModalWindowStart(h);
    ASSERT_NE(session, nullptr);
    g_dialogAction = [destroy](HWND w, UINT msg, WPARAM wp) -> LRESULT {
      if (msg == WM_TIMER && wp == 6) {
        // The timer repeats, so it is stopped first to let the session be ended just once.
        KillTimer(w, 6);
        if (destroy) {
          DestroyWindow(w);
        } else {
          EndDialog(w, 7);
        }
      }
      return 0;
    };
    SetTimer(h, 6, 200, nullptr);
    g_mainTimers = 0;
    // Neither 0 nor 7, so the check below shows that the run wrote a result: 7 from EndDialog, 0
    // for a destroyed window.
    int result = -5;
    int runs = 0;
    while (WINLAYER_ModalWindowRun(session, &result)) ++runs;
    EXPECT_GT(runs, 0);
    EXPECT_EQ(result, destroy ? 0 : 7);
    // A finished session keeps answering false, and the result pointer may be null.
    EXPECT_FALSE(WINLAYER_ModalWindowRun(session, nullptr));
    EXPECT_GT(g_mainTimers, 0);
    WINLAYER_ModalWindowEnd(session);
    // In a session EndDialog ends only the run. The window lives on, even after
    // WINLAYER_ModalWindowEnd, and the caller has to destroy it.
    EXPECT_EQ(IsWindow(h), !destroy);
    if (!destroy) DestroyWindow(h);
  }
  EXPECT_EQ(WINLAYER_ModalWindowStart(nullptr), nullptr);
}

TEST_F(GtkModal, OwnedWindowsStayAboveTheirOwnerAndGoWithIt) {
  HWND owner = WINLAYER_CreateDialog(&g_main, 700, nullptr, MainProc, 0);
  HWND owned = WINLAYER_CreateDialog(&g_main, 701, owner, DialogProc, 0);
  auto top = [](HWND h) {
    return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(WINLAYER_GetNativeView(h))));
  };
  EXPECT_EQ(gtk_window_get_transient_for(top(owned)), top(owner));
  EXPECT_EQ(gtk_window_get_transient_for(top(owner)), nullptr);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
  // Only the owned window uses DialogProc, so the single WM_DESTROY is its own.
  EXPECT_EQ(std::count(g_dialogSeen.begin(), g_dialogSeen.end(), WM_DESTROY), 1);
}

TEST_F(GtkModal, RunLoopHelpersDeliverEveryWindowsTimersOrOneWindows) {
  HWND other = WINLAYER_CreateDialog(&g_main, 700, nullptr, DialogProc, 0);
  SetTimer(other, 2, 20, nullptr);
  g_mainTimers = 0;
  g_dialogSeen.clear();
  PostMessage(main_, WM_USER + 1, 0, 0);
  // For these 200 ms only the timers of the other window are delivered. The main window's 20 ms
  // timer is due many times over but must not be counted.
  WINLAYER_RunRunLoopEx(200, other);
  EXPECT_EQ(g_mainTimers, 0);
  EXPECT_GT(std::count(g_dialogSeen.begin(), g_dialogSeen.end(), WM_TIMER), 0);
  EXPECT_EQ(g_mainPosts, 1);  // posted messages are no timers of a window
  // The limit to one window has to be lifted on return, or the main window's timers would stay
  // silent in the loop that follows.
  EXPECT_EQ(g_winlayer_only_timerhwnd, nullptr);
  WINLAYER_RunRunLoop(200);
  EXPECT_GT(g_mainTimers, 0);
  bool ran = false;
  g_idle_add(
      [](gpointer done) -> gboolean {
        *static_cast<bool*>(done) = true;
        return G_SOURCE_REMOVE;
      },
      &ran);
  // One call must dispatch the idle source that is already waiting. The source writes to a local
  // variable and removes itself after its first run.
  WINLAYER_RunEvents();
  EXPECT_TRUE(ran);
  DestroyWindow(other);
}

constexpr char kAudio[] = "Audio\0*.wav;*.aif\0Captures\0*.nam\0All files\0*.*\0";

TEST_F(GtkModal, SaveChoosersAnswerWholePathsOrNothing) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array.
  char folder[] = "/tmp/winlayer-chooser-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  struct Case {
    int action;  // 0 choose "take", 1 cancel, 2 close the window
    int bufSize;
    BOOL answer;
    std::string path;
  };
  // "/take.wav" adds 9 characters to the folder and the NUL one more. The folder name has 28, so
  // 38 bytes are just enough and 37 are refused; a shortened path is never returned.
  const Case cases[] = {{0, 512, TRUE, dir + "/take.wav"},
                        {1, 512, FALSE, ""},
                        {2, 512, FALSE, ""},
                        {0, static_cast<int>(dir.size() + 9), FALSE, ""},  // no room for ".wav"
                        {0, static_cast<int>(dir.size() + 10), TRUE, dir + "/take.wav"}};
  for (const Case& c : cases) {
    g_mainTimers = g_mainPosts = 0;
    PostMessage(main_, WM_USER + 1, 0, 0);
    WhileUp(GTK_TYPE_FILE_CHOOSER_DIALOG, [c](GtkWidget* chooser) {
      if (c.action == 0) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "take");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      } else if (c.action == 1) {
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      } else {
        gtk_window_close(GTK_WINDOW(chooser));
      }
    });
    char buf[512];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(BrowseForSaveFile("Save", dir.c_str(), ".wav", kAudio, buf, c.bufSize), c.answer);
    if (c.answer) {
      EXPECT_EQ(std::string(buf), c.path);
    } else {
      // After a cancel, a close or a path that does not fit, the caller's buffer is left as it
      // was.
      EXPECT_EQ(buf[0], 'x');
    }
    ExpectMainWindowServed();
  }
  // Nothing is waiting to answer a chooser here, so the null buffer must be refused before one
  // opens.
  EXPECT_FALSE(BrowseForSaveFile("Save", dir.c_str(), nullptr, kAudio, nullptr, 10));
  rmdir(folder);
}

TEST_F(GtkModal, OpenChoosersAnswerEveryWholePath) {
  char folder[] = "/tmp/winlayer-chooser-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string a = dir + "/a.wav", b = dir + "/b.wav";
  std::ofstream(a) << "a";
  std::ofstream(b) << "b";
  for (bool several : {false, true}) {
    // The chooser lists its folder in the background: the answer goes once the selection has
    // held for two looks, so that it is the listed files' and not one still pending.
    int held = 0;
    WhileUp(GTK_TYPE_FILE_CHOOSER_DIALOG, [&](GtkWidget* chooser) {
      auto* c = GTK_FILE_CHOOSER(chooser);
      if (several) {
        gtk_file_chooser_select_all(c);
      } else {
        gtk_file_chooser_select_filename(c, a.c_str());
      }
      GSList* chosen = gtk_file_chooser_get_filenames(c);
      const guint n = g_slist_length(chosen);
      g_slist_free_full(chosen, g_free);
      // Another number of files resets the count, so the two looks must follow each other, 200 ms
      // apart. Testing for exactly 2 below sends the answer once while the selection holds.
      held = n == (several ? 2u : 1u) ? held + 1 : 0;
      if (held == 2) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    });
    char* got = BrowseForFiles("Open", dir.c_str(), nullptr, several, kAudio);
    ASSERT_NE(got, nullptr);
    if (several) {
      // A multiple selection starts with an empty string, then come the paths, each with its NUL,
      // and another empty string ends the list. The loop therefore starts at got + 1.
      EXPECT_EQ(got[0], '\0');
      std::vector<std::string> paths;
      for (const char* p = got + 1; *p; p += std::strlen(p) + 1) paths.emplace_back(p);
      // The order of the chosen files is not part of the check, so they are sorted first.
      std::sort(paths.begin(), paths.end());
      EXPECT_EQ(paths, (std::vector<std::string>{a, b}));
    } else {
      EXPECT_EQ(std::string(got), a);
      // A single path also has a second NUL behind it, so it can be read as a list of one.
      EXPECT_EQ(got[a.size() + 1], '\0');
    }
    // The result belongs to the caller and is released with free.
    std::free(got);
  }
  std::remove(a.c_str());
  std::remove(b.c_str());
  rmdir(folder);
}

TEST_F(GtkModal, FolderChoosersAnswerAWholePathOrNothing) {
  char folder[] = "/tmp/winlayer-chooser-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string sub = std::string(folder) + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  struct Case {
    bool choose;
    int bufSize;
    BOOL answer;
  };
  const Case cases[] = {{true, 512, TRUE},
                        {true, static_cast<int>(sub.size()), FALSE},  // no room for the NUL
                        {false, 512, FALSE}};
  for (const Case& c : cases) {
    g_mainTimers = g_mainPosts = 0;
    PostMessage(main_, WM_USER + 1, 0, 0);
    WhileUp(GTK_TYPE_FILE_CHOOSER_DIALOG, [&sub, c](GtkWidget* dialog) {
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      if (!c.choose) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return;
      }
      gchar* current = gtk_file_chooser_get_current_folder(chooser);
      // The folder may be null while none is known yet. The answer goes only once a tick sees the
      // chooser in the subfolder; until then each tick asks for it again, because the change may
      // take effect later.
      const bool there = current && sub == current;
      g_free(current);
      if (there) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
      } else {
        gtk_file_chooser_set_current_folder(chooser, sub.c_str());
      }
    });
    char buf[512];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(BrowseForDirectory("Folder", folder, buf, c.bufSize), c.answer);
    if (c.answer) {
      EXPECT_EQ(std::string(buf), sub);
    } else {
      EXPECT_EQ(buf[0], 'x');
    }
    ExpectMainWindowServed();
  }
  // The subfolder goes first, since rmdir removes only empty folders.
  rmdir(sub.c_str());
  rmdir(folder);
}

}  // namespace modal_gtk
}  // namespace
