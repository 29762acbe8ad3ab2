#pragma once
// The page in a real WebKitGTK view of the engine, for the display tests (run under
// xvfb-run): a home of the suite's own and scripts evaluated in the page.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/Stompforge.h"
#include "framework/WebKitWebViews_gtk.h"
#include "framework/WebViewContext_gtk.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TestFolder.h"

namespace pagewindow {

class PageWindow : public ::testing::Test {
 protected:
  static constexpr int kWidth = 933;
  static constexpr int kHeight = 672;

  static void SetUpTestSuite() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
      g_object_unref(bus);
    sHome = new testsupport::TempFolder;
    testsupport::UseHome(sHome->path());
    setenv("XDG_CACHE_HOME", sHome->MakeFolder(".cache").c_str(), 1);
    setenv("TMPDIR", sHome->MakeFolder("tmp").c_str(), 1);
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    gtk_disable_setlocale();
    sHasDisplay = gtk_init_check(nullptr, nullptr);
    if (sHasDisplay) plugin::gtk::InstallWebKitWebViews();
  }

  // WebKit's network process writes below the home after a view closes; clearing the website
  // data returns only after such writes.
  static void TearDownTestSuite() {
    if (sHasDisplay) {
      bool cleared = false;
      webkit_website_data_manager_clear(
          webkit_web_context_get_website_data_manager(plugin::gtk::FrameworkWebContext()),
          WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
          [](GObject*, GAsyncResult*, gpointer done) { *static_cast<bool*>(done) = true; },
          &cleared);
      testsupport::RunUntil([&] { return cleared; });
    }
    delete sHome;
    sHome = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(sHasDisplay) << "no X display: run under xvfb-run"; }

  // A top-level window of kWidth x kHeight with the engine's page in it, shown.
  static GtkWidget* OpenPageWindow(Stompforge& engine) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    GtkWidget* content = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), content);
    engine.OpenWindow(content);
    gtk_widget_show_all(window);
    return window;
  }

  // The text result, or "" when the view dropped the script (it does while a page loads, and
  // for a script that throws) or gave no answer within timeoutMs.
  static std::string Evaluate(Stompforge& engine, const std::string& script, int timeoutMs = 5000) {
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<std::string>();
    engine.EvaluateJavaScript(script.c_str(), [done, result](const char* text) {
      if (text) *result = text;
      *done = true;
    });
    testsupport::RunUntil([&] { return *done; }, timeoutMs);
    return *result;
  }

  // Polls the condition, which may throw while the page is not there yet.
  static bool WaitFor(Stompforge& engine, const std::string& condition) {
    const std::string script =
        "(() => { try { return String(!!(" + condition + ")); } catch (e) { return 'false'; } })()";
    return testsupport::RunUntil([&] { return Evaluate(engine, script, 2000) == "true"; });
  }

  static inline testsupport::TempFolder* sHome = nullptr;
  static inline bool sHasDisplay = false;
};

}  // namespace pagewindow
