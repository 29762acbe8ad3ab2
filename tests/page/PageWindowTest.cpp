// The page in a real WebKitGTK view of the engine, on a fixture program folder (run under
// xvfb-run): it draws the engine's first state, its requests travel the real bridge, and a
// canvas of the pedal's stompforge: images stays readable for the thumbnail.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/Base64.h"
#include "engine/Stompforge.h"
#include "framework/WebKitWebViews_gtk.h"
#include "framework/WebViewContext_gtk.h"
#include "framework/WebViewHelper.h"
#include "tests/support/MainLoop.h"
#include "tests/support/TestFolder.h"

namespace {

using testsupport::RunUntil;
using testsupport::TempFolder;

constexpr int kWidth = 933;
constexpr int kHeight = 672;

void WriteSolidPng(const std::filesystem::path& path, int width, int height, double r, double g,
                   double b) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

// One advanced pedal: a 300 x 255 green picture with one knob in its middle.
void WriteFixturePedal(const std::filesystem::path& pedals) {
  const std::filesystem::path folder = pedals / "Test Pedal";
  std::filesystem::create_directories(folder / "NAM");
  testsupport::WriteFile(folder / "config.json",
                         R"({"id": "test-pedal", "name": "Test Pedal", "manufacturer": "Fixture",
                             "knobs": [{"label": "Gain", "x": 150, "y": 120, "sz": 40,
                                        "daw_parameter": 1, "knob_img": "knob.png"}]})");
  WriteSolidPng(folder / "background.png", 300, 255, 0.0, 0.6, 0.2);
  WriteSolidPng(folder / "knob.png", 40, 40, 0.9, 0.9, 0.9);
}

class PageWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
      g_object_unref(bus);
    sHome = new TempFolder;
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
      RunUntil([&] { return cleared; });
    }
    delete sHome;
    sHome = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(sHasDisplay) << "no X display: run under xvfb-run"; }

  // The text result, or "" when the view dropped the script (it does while a page loads).
  static std::string Evaluate(Stompforge& engine, const std::string& script) {
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<std::string>();
    engine.EvaluateJavaScript(script.c_str(), [done, result](const char* text) {
      if (text) *result = text;
      *done = true;
    });
    RunUntil([&] { return *done; }, 5000);
    return *result;
  }

  static bool WaitFor(Stompforge& engine, const std::string& condition) {
    return RunUntil([&] { return Evaluate(engine, "String(!!(" + condition + "))") == "true"; });
  }

  static inline TempFolder* sHome = nullptr;
  static inline bool sHasDisplay = false;
};

TEST_F(PageWindow, DrawsTheEnginesFirstStateAnswersRequestsAndMakesAReadableThumbnail) {
  WriteFixturePedal(sHome->path() / ".local/share/Stompforge/Pedals");
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  // The engine's own set-up registers the scheme and loads the page when the window opens.

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GtkWidget* content = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), content);
  engine->OpenWindow(content);
  gtk_widget_show_all(window);

  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"))
      << "the page drew no state";
  EXPECT_EQ(Evaluate(*engine, "document.querySelector('#pedal-select').selectedOptions[0].text"),
            "Test Pedal");
  EXPECT_EQ(Evaluate(*engine, "String(document.querySelectorAll('#stage-holder .knob').length)"), "1");
  // The picture came through the scheme and drew.
  EXPECT_TRUE(WaitFor(*engine, "document.querySelector('#stage-holder img.layer').naturalWidth === 300"));
  EXPECT_EQ(Evaluate(*engine, "document.querySelector('#mute').getAttribute('aria-pressed')"), "true");

  // A request through the real bridge: unmute, and the answer's patch shows.
  Evaluate(*engine, "document.querySelector('#mute').click(); 'clicked'");
  EXPECT_TRUE(WaitFor(*engine, "document.querySelector('#mute').getAttribute('aria-pressed') === 'false'"));

  Evaluate(*engine,
           "Promise.all([import('./js/bridge.js'), import('./js/images.js')])"
           ".then(([b, i]) => i.pedalThumbnail(b.getState().pedals[0]))"
           ".then(u => { window.__thumb = u; }, e => { window.__thumb = 'failed: ' + e; }); 'started'");
  ASSERT_TRUE(WaitFor(*engine, "window.__thumb"));
  const std::string thumb = Evaluate(*engine, "window.__thumb");
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(thumb.substr(0, prefix.size()), prefix) << thumb.substr(0, 200);
  const auto bytes = basetext::Base64DecodeStrict(thumb.substr(prefix.size()));
  ASSERT_TRUE(bytes.has_value());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(picture), 300);
  // A corner shows the green background, the middle the light knob.
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  EXPECT_EQ(pixels[1], 153);
  const guchar* middle = pixels + 120 * stride + 150 * channels;
  EXPECT_GT(middle[0], 200);

  const std::filesystem::path shots = STOMPFORGE_PAGE_SHOTS;
  std::filesystem::create_directories(shots);
  gdk_pixbuf_save(picture, (shots / "webkit-thumbnail.png").c_str(), "png", nullptr, nullptr);
  g_object_unref(loader);
  testsupport::RunFor(300);
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, kWidth, kHeight)) {
    gdk_pixbuf_save(shot, (shots / "webkit-player.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }

  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

}  // namespace
