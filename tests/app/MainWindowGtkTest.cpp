// The application procedure and the main window in this process, each case a whole run of the
// layer's loop: the menu bar, commands, sizes, the menu's screenshot with "Open it?", and
// quitting while a box is open. The plug-in records what the host asks of it.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/AppMain.h"
#include "app/window/MainMenu.h"
#include "app/MakePlug.h"
#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "services/PlatformDialogs.h"
#include "tests/support/TestFolder.h"
#include "windowing/menus/winlayer_menu.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_wnd.h"

namespace plugin {
namespace {

namespace fs = std::filesystem;

struct Record {
  int made = 0, destroyed = 0, opened = 0, closed = 0;
  int about = 0, preferences = 0, help = 0;
  std::vector<std::pair<int, int>> parentResizes;
  bool answerRequests = true;  // false: the host shows its own boxes
  bool hostResize = true;
};
Record gRecord;

Config RecordingConfig() {
  Config config;
  config.channelIOStr = "1-2";
  config.pluginName = "Stompforge";
  config.hasUI = true;
  config.editorWidth = 933;
  config.editorHeight = 672;
  config.hostCanResize = gRecord.hostResize;
  return config;
}

class RecordingPlugin final : public PluginAPP {
 public:
  explicit RecordingPlugin(const InstanceInfo& info) : PluginAPP(info, RecordingConfig()) {
    ++gRecord.made;
    SetSizeConstraints(400, 1200, 300, 900);
  }
  ~RecordingPlugin() override { ++gRecord.destroyed; }
  void* OpenWindow(void* parent) override {
    ++gRecord.opened;
    return PluginAPP::OpenWindow(parent);
  }
  void CloseWindow() override {
    ++gRecord.closed;
    PluginAPP::CloseWindow();
  }
  bool OnHostRequestingAboutBox() override {
    ++gRecord.about;
    return gRecord.answerRequests;
  }
  bool OnHostRequestingPreferences() override {
    ++gRecord.preferences;
    return true;
  }
  bool OnHostRequestingProductHelp() override {
    ++gRecord.help;
    return gRecord.answerRequests;
  }
  void OnParentWindowResize(int width, int height) override {
    gRecord.parentResizes.emplace_back(width, height);
  }
};

// Runs the program's loop with no audio; `during` runs once the main window is up and may end
// the run itself. Otherwise the window is closed afterwards.
void RunApp(const std::function<void()>& during) {
  g_winlayer_terminating = 0;
  gScreenshotPath.Set("");
  gNoIO = 1;
  static std::function<void()> sDuring;
  sDuring = during;
  g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        if (!gHWND) return G_SOURCE_CONTINUE;
        sDuring();
        // A quit under way ends the run by itself.
        if (gHWND && !g_winlayer_terminating) SendMessage(gHWND, WM_CLOSE, 0, 0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  char name[] = "stompforge";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(FinishStandaloneRun(WINLAYER_AppRun(1, argv)), 0);
}

// Answers the first shown dialog with this title, from a timer of the box's nested loop.
void AnswerBox(const std::string& title, int response, bool* seen = nullptr) {
  struct Answer {
    std::string title;
    int response;
    bool* seen;
  };
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        GList* windows = gtk_window_list_toplevels();
        bool done = false;
        for (GList* w = windows; w && !done; w = w->next) {
          const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
          if (GTK_IS_DIALOG(w->data) && title && a->title == title &&
              gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            if (a->seen) *a->seen = true;
            if (a->response) gtk_dialog_response(GTK_DIALOG(w->data), a->response);
            done = true;
          }
        }
        g_list_free(windows);
        if (!done) return G_SOURCE_CONTINUE;
        delete a;
        return G_SOURCE_REMOVE;
      },
      new Answer{title, response, seen});
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { gRecord = Record{}; }
  void TearDown() override {
    EXPECT_EQ(gHWND, nullptr);
    EXPECT_EQ(PluginAPPHost::sInstance, nullptr);
    EXPECT_EQ(gRecord.made, 1);
    EXPECT_EQ(gRecord.opened, 1);
    EXPECT_EQ(gRecord.closed, 1);
    EXPECT_EQ(gRecord.destroyed, 1);
  }
};

std::string ItemText(HMENU menu, int pos) {
  char text[256] = {};
  MENUITEMINFO mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_TYPE;
  mi.dwTypeData = text;
  mi.cch = sizeof text;
  GetMenuItemInfo(menu, pos, true, &mi);
  return text;
}

TEST_F(MainWindowTest, BarHoldsTheApplicationMenuAndDebugAndTheClientAreaIsTheEditor) {
  RunApp([] {
    HMENU bar = GetMenu(gHWND);
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    HMENU app = GetSubMenu(bar, 0);
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(GetMenuItemCount(app), 3);
    EXPECT_EQ(GetMenuItemID(app, 0), ID_ABOUT);
    EXPECT_EQ(GetMenuItemID(app, 1), ID_AUDIO_SETTINGS);
    EXPECT_EQ(GetMenuItemID(app, 2), ID_QUIT);
    EXPECT_EQ(ItemText(bar, 0), "Stompforge");
    EXPECT_EQ(ItemText(bar, 1), "Debug");
    HMENU debug = GetSubMenu(bar, 1);
    ASSERT_NE(debug, nullptr);
    ASSERT_EQ(GetMenuItemCount(debug), 2);
    EXPECT_EQ(ItemText(debug, 0), "");  // the separator
    EXPECT_EQ(GetMenuItemID(debug, 1), ID_SAVE_SCREENSHOT);
    EXPECT_NE(ItemText(debug, 1).find("Save Screenshot"), std::string::npos);
    EXPECT_EQ(WINLAYER_GetDefaultModalWindowMenu(), bar);
    RECT c{};
    GetClientRect(gHWND, &c);
    EXPECT_EQ(c.right, 933);
    EXPECT_EQ(c.bottom, 672);
    EXPECT_TRUE(IsWindowVisible(gHWND));
  });
}

// A drop-down list of the page opens as the toolkit's menu: light on the dark page unless the
// program asks the toolkit for its dark look.
TEST_F(MainWindowTest, TheToolkitsMenusAreDrawnDarkAsThePageIs) {
  RunApp([] {
    GtkWidget* menu = gtk_menu_new();
    g_object_ref_sink(menu);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
    cairo_t* cr = cairo_create(surface);
    gtk_render_background(gtk_widget_get_style_context(menu), cr, 0, 0, 8, 8);
    cairo_surface_flush(surface);
    const uint32_t pixel = *reinterpret_cast<uint32_t*>(
        cairo_image_surface_get_data(surface) + 4 * cairo_image_surface_get_stride(surface) + 16);
    const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
    EXPECT_LT(red + green + blue, 3 * 100) << std::hex << pixel;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(menu);
  });
}

TEST_F(MainWindowTest, ApplicationCommandsReachTheWindowByTheLowSixteenBits) {
  RunApp([] {
    struct Case {
      INT_PTR tag;
      int preferences;
    };
    for (const Case c : {Case{ID_AUDIO_SETTINGS, 1}, Case{0x10000 | ID_AUDIO_SETTINGS, 1},
                         Case{0x10000, 0}, Case{0, 0}, Case{ID_AUDIO_SETTINGS + 0x30000, 1}}) {
      gRecord.preferences = 0;
      EXPECT_EQ(WINLAYERAppMain(APPMSG_COMMAND, c.tag, 0), 0);
      EXPECT_EQ(gRecord.preferences, c.preferences) << std::hex << c.tag;
    }
    // Messages the procedure leaves to the shell.
    const int others[] = {APPMSG_QUERY_QUIT,          APPMSG_OPEN_FILE, APPMSG_OPEN_UNTITLED,
                          APPMSG_QUERY_OPEN_UNTITLED, APPMSG_ACTIVATE,  12345};
    for (int msg : others)
      EXPECT_EQ(WINLAYERAppMain(msg, 0, 0), 0) << msg;
    EXPECT_NE(gHWND, nullptr);
  });
}

TEST_F(MainWindowTest, CommandIdsRunTheirActionsAndOthersNothing) {
  RunApp([] {
    for (int id = 40004; id <= 40030; ++id) {
      if (id == ID_QUIT || id == ID_SAVE_SCREENSHOT) continue;  // cases of their own
      gRecord.about = gRecord.preferences = gRecord.help = 0;
      EXPECT_EQ(SendMessage(gHWND, WM_COMMAND, static_cast<WPARAM>(id), 0), 0);
      EXPECT_EQ(gRecord.about, id == ID_ABOUT ? 1 : 0) << id;
      EXPECT_EQ(gRecord.preferences, id == ID_AUDIO_SETTINGS ? 1 : 0) << id;
      EXPECT_EQ(gRecord.help, id == ID_READ_MANUAL ? 1 : 0) << id;
      EXPECT_NE(gHWND, nullptr) << id;
    }
  });
}

TEST_F(MainWindowTest, QuitCommandEndsTheRun) {
  RunApp([] { SendMessage(gHWND, WM_COMMAND, ID_QUIT, 0); });
}

TEST_F(MainWindowTest, ApplicationQuitDestroysTheWindowOnce) {
  RunApp([] {
    WINLAYER_PostQuitMessage(nullptr);
  });
  // After the window went by itself, a further destroy finds nothing to do.
  EXPECT_EQ(WINLAYERAppMain(APPMSG_DESTROY, 0, 0), 0);
}

TEST_F(MainWindowTest, SizesGoToTheEditorOnlyWhenRestoredOrMaximized) {
  RunApp([] {
    struct Case {
      WPARAM kind;
      LRESULT result;
      size_t resizes;
    };
    for (const Case c : {Case{1, 0, 0}, Case{0, 1, 1}, Case{2, 1, 1}, Case{3, 0, 0}}) {
      gRecord.parentResizes.clear();
      EXPECT_EQ(SendMessage(gHWND, WM_SIZE, c.kind, 0), c.result) << c.kind;
      ASSERT_EQ(gRecord.parentResizes.size(), c.resizes) << c.kind;
      if (c.resizes) {
        EXPECT_EQ(gRecord.parentResizes[0], std::make_pair(933, 672));
      }
    }
    MINMAXINFO info{};
    EXPECT_EQ(SendMessage(gHWND, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMinTrackSize.x, 400);
    EXPECT_EQ(info.ptMaxTrackSize.x, 1200);
    EXPECT_EQ(info.ptMinTrackSize.y, 300);
    EXPECT_EQ(info.ptMaxTrackSize.y, 900);
    // The editor asks for a new size: the client area follows.
    EXPECT_TRUE(PluginAPPHost::sInstance->GetPlug().EditorResize(700, 500));
    RECT c{};
    GetClientRect(gHWND, &c);
    EXPECT_EQ(c.right, 700);
    EXPECT_EQ(c.bottom, 500);
  });
}

TEST_F(MainWindowTest, SigtermWithTheAboutBoxOpenClosesItThenEnds) {
  gRecord.answerRequests = false;
  bool seen = false;
  RunApp([&seen] {
    AnswerBox("Stompforge", 0, &seen);
    g_timeout_add(
        300, [](gpointer) -> gboolean {
          std::raise(SIGTERM);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    SendMessage(gHWND, WM_COMMAND, ID_ABOUT, 0);
    // The box came back, closed by the quit, and the window went after it.
    EXPECT_EQ(gHWND, nullptr);
  });
  EXPECT_TRUE(seen);
}

TEST_F(MainWindowTest, SigtermWithAChooserOpenCancelsItThenEnds) {
  bool seen = false;
  RunApp([&seen] {
    AnswerBox("Choose an Image", 0, &seen);
    g_timeout_add(
        500, [](gpointer) -> gboolean {
          std::raise(SIGTERM);
          return G_SOURCE_REMOVE;
        },
        nullptr);
    // The chooser gives no choice; the host is still there for its caller.
    // An empty folder: the chooser has nothing to list when it goes.
    testsupport::TempFolder empty;
    EXPECT_EQ(PlatformDialogs::ChooseImageFile(empty.path()), fs::path());
    EXPECT_NE(PluginAPPHost::sInstance, nullptr);
  });
  EXPECT_TRUE(seen);
}

// "Open it?": Yes opens the file with the desktop's image/png handler, given as one argument;
// No opens nothing. The handler, set up in the process's temporary XDG folders (GLib reads
// them once), records its arguments; the screenshot folder holds a quote and "$(...)".
class ScreenshotOpenTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const fs::path data = g_get_user_data_dir();
    const fs::path config = g_get_user_config_dir();
    // Never the user's own desktop settings: the test's XDG folders lie outside the real home.
    const passwd* user = getpwuid(getuid());
    const std::string realHome = user && user->pw_dir ? std::string(user->pw_dir) + "/" : "";
    if (realHome.empty() || data.string().starts_with(realHome) ||
        config.string().starts_with(realHome))
      GTEST_SKIP() << "the XDG folders are the user's own";
    const fs::path tmp = folder_ / "tmp $(touch pwned) 'quoted'";
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    const fs::path recorder = folder_ / "recorder.sh";
    testsupport::WriteFile(recorder, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" +
                                         (folder_ / "opened.txt").string() + "\"\n");
    fs::permissions(recorder, fs::perms::owner_all);
    desktop_ = data / "applications" / "stompforge-test-recorder.desktop";
    testsupport::WriteFile(desktop_, "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                         recorder.string() + " %f\nMimeType=image/png;\n");
    mimeapps_ = config / "mimeapps.list";
    testsupport::WriteFile(mimeapps_,
                           "[Default Applications]\nimage/png=stompforge-test-recorder.desktop\n");
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    std::error_code ec;
    if (!desktop_.empty()) fs::remove(desktop_, ec);
    if (!mimeapps_.empty()) fs::remove(mimeapps_, ec);
    if (!IsSkipped()) MainWindowTest::TearDown();
  }
  std::vector<fs::path> Shots() const {
    std::vector<fs::path> shots;
    for (const auto& e : fs::directory_iterator(folder_ / "tmp $(touch pwned) 'quoted'"))
      shots.push_back(e.path());
    return shots;
  }
  testsupport::TempFolder folder_;
  fs::path desktop_;
  fs::path mimeapps_;
};

TEST_F(ScreenshotOpenTest, YesOpensTheFileAsOneArgument) {
  RunApp([] {
    AnswerBox("Screenshot Saved", IDYES);
    SendMessage(gHWND, WM_COMMAND, ID_SAVE_SCREENSHOT, 0);
  });
  const std::vector<fs::path> shots = Shots();
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_TRUE(shots[0].filename().string().starts_with("Stompforge_screenshot_"));
  const fs::path opened = folder_ / "opened.txt";
  for (int i = 0; i < 100 && !fs::exists(opened); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(testsupport::ReadFile(opened), "1\n" + shots[0].string() + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(folder_ / "pwned"));
}

TEST_F(ScreenshotOpenTest, NoOpensNothingAndKeepsTheFile) {
  RunApp([] {
    AnswerBox("Screenshot Saved", IDNO);
    SendMessage(gHWND, WM_COMMAND, ID_SAVE_SCREENSHOT, 0);
  });
  EXPECT_EQ(Shots().size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(folder_ / "opened.txt"));
}

}  // namespace

PluginAPP* MakePlug(const InstanceInfo& info) {
  return new RecordingPlugin(info);
}

}  // namespace plugin
