// The editor in a real WebKitGTK view of the engine (run under xvfb-run): a capture list that
// scrolls under the sticky tab bar passes under it, its scrollbar too.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/Stompforge.h"
#include "tests/page/PageWindow.h"
#include "tests/support/TestFolder.h"

namespace {

using pagewindow::PageWindow;

// A home of its own: one pedal with more captures than the editor's list shows at once.
class EditorListWindow : public PageWindow {};

TEST_F(EditorListWindow, TheCaptureListsScrollbarPassesUnderTheStickyBar) {
  const std::filesystem::path folder = sHome->path() / ".local/share/Stompforge/Pedals/Long Drive";
  testsupport::WriteFile(folder / "config.json",
                         R"({"name": "Long Drive", "knobs": [{"label": "Drive", "x": 300, "y": 400,
                             "sz": 150, "daw_parameter": 1, "key": "Drive_", "type": "int"}]})");
  for (int i = 1; i <= 40; ++i)
    testsupport::WriteFile(folder / "NAM" / ("Drive_" + std::to_string(i) + ".nam"), "{}");
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  GtkWidget* window = OpenPageWindow(*engine);
  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"));
  Evaluate(*engine, "document.querySelector('#tab-library').click(); 'shown'");
  ASSERT_TRUE(WaitFor(*engine, "!!document.querySelector('button[aria-label=\"Edit Long Drive\"]')"));
  Evaluate(*engine,
           "document.querySelector('button[aria-label=\"Edit Long Drive\"]').click(); 'clicked'");
  ASSERT_TRUE(WaitFor(
      *engine, "(() => { const l = document.querySelector('.file-list');"
               " return !!l && l.scrollHeight > l.clientHeight + 50; })()"));

  // The page scrolled until the list's top lies 40 px under the bar's lower edge; where the
  // list's scrollbar would be, 10 px above that edge, the bar shows.
  const std::string where = Evaluate(*engine, R"((() => {
    const bar = document.querySelector('.top').getBoundingClientRect().bottom;
    const list = document.querySelector('.file-list');
    window.scrollBy(0, list.getBoundingClientRect().top - bar + 40);
    const r = list.getBoundingClientRect();
    return Math.round(r.right - 6) + ' ' + Math.round(bar - 10) + ' ' + Math.round(r.top) + ' ' + Math.round(bar);
  })())");
  ASSERT_FALSE(where.empty());
  int x = 0;
  int y = 0;
  int listTop = 0;
  int barBottom = 0;
  ASSERT_EQ(std::sscanf(where.c_str(), "%d %d %d %d", &x, &y, &listTop, &barBottom), 4) << where;
  ASSERT_LT(listTop, barBottom) << "the list does not reach under the bar";
  testsupport::RunFor(500);
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  int viewX = 0;
  int viewY = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(view, window, 0, 0, &viewX, &viewY));
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, kWidth, kHeight);
  ASSERT_NE(shot, nullptr);
  const std::filesystem::path shots = STOMPFORGE_PAGE_WINDOW_SHOTS;
  std::filesystem::create_directories(shots);
  gdk_pixbuf_save(shot, (shots / "editor-list-under-the-bar.png").c_str(), "png", nullptr, nullptr);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const int channels = gdk_pixbuf_get_n_channels(shot);
  // The bar's colour, and the same a little left of the scrollbar's place for comparison.
  const auto at = [&](int px, int py) {
    const guchar* p = pixels + (py + viewY) * stride + (px + viewX) * channels;
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
  };
  EXPECT_EQ(at(x, y), at(x - 40, y));
  g_object_unref(shot);

  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

}  // namespace
