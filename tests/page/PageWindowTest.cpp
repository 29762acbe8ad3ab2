// The page in a real WebKitGTK view of the engine, on a fixture program folder (run under
// xvfb-run): it draws the engine's first state, its requests travel the real bridge, and a
// canvas of the pedal's stompforge: images stays readable for the thumbnail. A pedal without
// pictures is drawn plain (in the player, on its library card and in the editor), and a real
// wheel notch turns its knob. A control placed outside its pedal's picture is drawn inside it,
// and a drag in the editor's preview leaves the page where it was.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/Base64.h"
#include "engine/Stompforge.h"
#include "tests/page/PageWindow.h"
#include "tests/support/FixturePedal.h"

namespace {

using pagewindow::PageWindow;

TEST_F(PageWindow, DrawsTheEnginesFirstStateAnswersRequestsAndMakesAReadableThumbnail) {
  ASSERT_TRUE(testsupport::WriteFixturePedal(sHome->path() / ".local/share/Stompforge/Pedals"));
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  // The engine's own set-up registers the scheme and loads the page when the window opens.
  GtkWidget* window = OpenPageWindow(*engine);

  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"))
      << "the page drew no state";
  EXPECT_EQ(Evaluate(*engine, "document.querySelector('#pedal-select').selectedOptions[0].text"),
            "Test Pedal");
  EXPECT_EQ(Evaluate(*engine, "String(document.querySelectorAll('#stage-holder .knob').length)"),
            "1");
  // The picture came through the scheme and drew.
  EXPECT_TRUE(
      WaitFor(*engine, "document.querySelector('#stage-holder img.layer').naturalWidth === 300"));
  EXPECT_EQ(Evaluate(*engine, "document.querySelector('#mute').getAttribute('aria-pressed')"),
            "true");

  // A request through the real bridge: unmute, and the answer's patch shows.
  Evaluate(*engine, "document.querySelector('#mute').click(); 'clicked'");
  EXPECT_TRUE(
      WaitFor(*engine, "document.querySelector('#mute').getAttribute('aria-pressed') === 'false'"));

  Evaluate(
      *engine,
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
  if (GdkPixbuf* shot =
          gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, kWidth, kHeight)) {
    gdk_pixbuf_save(shot, (shots / "webkit-player.png").c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }

  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

// A home of its own: the first suite's pedal is not in this one's list.
class PlainPedalWindow : public PageWindow {};

TEST_F(PlainPedalWindow, DrawsAPedalWithoutPicturesPlainAndAWheelNotchTurnsItsKnobOneStep) {
  testsupport::WriteFile(sHome->path() / ".local/share/Stompforge/Pedals/Grey Box/config.json",
                         R"({"id": "grey", "name": "Grey Box",
                             "knobs": [{"label": "Drive", "x": 300, "y": 400, "sz": 150, "daw_parameter": 1},
                                       {"label": "Voice", "x": 700, "y": 400, "sz": 150, "daw_parameter": 2, "max": 4},
                                       {"label": "Bright", "x": 1000, "y": 400, "sz": 80, "daw_parameter": 3, "toggle": true}],
                             "texts": [{"text": "GREY BOX", "x": 500, "y": 900, "font_size": 60}]})");
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  GtkWidget* window = OpenPageWindow(*engine);
  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"));
  EXPECT_EQ(
      Evaluate(*engine,
               "String(document.querySelectorAll('#stage-holder .pedal-stage.plain').length)"),
      "1");
  // Every control inside the enclosure and the window, named below it.
  const char* const inside = R"((() => {
    const s = document.querySelector('#stage-holder .pedal-stage').getBoundingClientRect();
    return String([...document.querySelectorAll('#stage-holder .knob, #stage-holder .switch')]
      .map((e) => e.getBoundingClientRect())
      .every((r) => r.width > 20 && r.left >= s.left && r.right <= s.right && r.top >= s.top &&
        r.bottom <= s.bottom && r.right <= innerWidth && r.bottom <= innerHeight));
  })())";
  EXPECT_EQ(Evaluate(*engine, inside), "true");
  EXPECT_EQ(Evaluate(*engine,
                     "[...document.querySelectorAll('#stage-holder .plain-label')].map(l => "
                     "l.textContent).join()"),
            "Drive,Voice,Bright");

  // One notch of the wheel, as X sends it, over the stepped knob: one position up.
  const std::string middle = Evaluate(
      *engine,
      "(() => { const r = document.querySelector('.knob[data-knob=\"1\"]').getBoundingClientRect();"
      " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()");
  ASSERT_FALSE(middle.empty());
  const std::string before = Evaluate(
      *engine, "document.querySelector('.knob[data-knob=\"1\"]').getAttribute('aria-valuenow')");
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_bin_get_child(GTK_BIN(window))), &x, &y);
  const int mx = x + std::atoi(middle.c_str());
  const int my = y + std::atoi(middle.substr(middle.find(' ') + 1).c_str());
  const std::string move =
      "xdotool mousemove --sync " + std::to_string(mx) + " " + std::to_string(my);
  ASSERT_EQ(std::system(move.c_str()), 0);
  testsupport::RunFor(200);
  ASSERT_EQ(std::system("xdotool click 4"), 0);
  EXPECT_TRUE(WaitFor(*engine,
                      "document.querySelector('.knob[data-knob=\"1\"]')"
                      ".getAttribute('aria-valuenow') !== '" +
                          before + "'"));
  testsupport::RunFor(300);
  EXPECT_EQ(
      Evaluate(*engine,
               "document.querySelector('.knob[data-knob=\"1\"]').getAttribute('aria-valuenow')"),
      std::to_string(std::atoi(before.c_str()) + 25));

  const std::filesystem::path shots = STOMPFORGE_PAGE_WINDOW_SHOTS;
  std::filesystem::create_directories(shots);
  const auto save = [&](const char* name) {
    if (GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, kWidth, kHeight)) {
      gdk_pixbuf_save(shot, (shots / name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
  };
  save("player-pedal-without-pictures.png");

  // On its library card and in the editor's preview: the enclosure scaled into the picture's
  // box, all three controls inside it.
  const auto fitsIn = [](const std::string& root) {
    return "(() => { const s = document.querySelector('" + root + R"( .pedal-stage');
      if (!s) return false;
      const b = s.getBoundingClientRect(), box = s.parentElement.getBoundingClientRect();
      const within = (r, o) => r.left >= o.left - 0.5 && r.right <= o.right + 0.5 &&
        r.top >= o.top - 0.5 && r.bottom <= o.bottom + 0.5;
      const controls =
        [...s.querySelectorAll('.knob, .switch')].map((e) => e.getBoundingClientRect());
      return controls.length === 3 && controls.every((r) => r.width > 8 && within(r, b)) &&
        within(b, box) && Math.max(b.width / box.width, b.height / box.height) > 0.8; })())";
  };
  Evaluate(*engine, "document.querySelector('#tab-library').click()");
  EXPECT_TRUE(WaitFor(*engine, fitsIn(".pedal-card")));
  testsupport::RunFor(200);
  save("library-pedal-without-pictures.png");
  Evaluate(*engine,
           "document.querySelector('.pedal-card button[aria-label=\"Edit Grey Box\"]').click()");
  EXPECT_TRUE(WaitFor(*engine, fitsIn(".preview-box")));
  testsupport::RunFor(200);
  save("editor-pedal-without-pictures.png");
  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

// A home of its own, with a pedal as another program may write it: a knob above the picture's
// top left corner, and no thumbnail.
class ImportedPedalWindow : public PageWindow {};

TEST_F(ImportedPedalWindow, AControlOutsideThePictureIsDrawnInsideItAndADragDoesNotScroll) {
  const std::filesystem::path folder = sHome->path() / ".local/share/Stompforge/Pedals/Far Knob";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(testsupport::WriteSolidPng(folder / "background.png", 400, 340, 0x7a2a8a));
  testsupport::WriteFile(folder / "config.json",
                         R"({"id": "far", "name": "Far Knob",
                             "knobs": [{"label": "Gain", "x": 0, "y": -100, "sz": 60, "daw_parameter": 1},
                                       {"label": "Level", "x": 200, "y": 170, "sz": 60, "daw_parameter": 2}]})");
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  GtkWidget* window = OpenPageWindow(*engine);
  ASSERT_TRUE(WaitFor(*engine, "document.querySelector('#stage-holder img.layer')?.naturalWidth === 400"));
  const auto inside = [](const std::string& control, const std::string& box) {
    return "(() => { const c = document.querySelector('" + control +
           "').getBoundingClientRect(), b = document.querySelector('" + box +
           R"(').getBoundingClientRect();
      return c.width > 8 && c.left >= b.left - 0.5 && c.right <= b.right + 0.5 &&
        c.top >= b.top - 0.5 && c.bottom <= b.bottom + 0.5; })())";
  };
  EXPECT_TRUE(WaitFor(*engine, inside("#stage-holder .knob[data-knob=\"0\"]", "#stage-holder .pedal-stage")));
  EXPECT_EQ(Evaluate(*engine, R"((() => { const r = document.querySelector('#pedal-prev').getBoundingClientRect();
      return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2).id; })())"),
            "pedal-prev");

  // Its library card draws it, the knob inside.
  Evaluate(*engine, "document.querySelector('#tab-library').click()");
  EXPECT_TRUE(WaitFor(*engine, inside(".thumb.drawn .knob[data-knob=\"0\"]", ".thumb.drawn")));

  // In the editor, the keyboard in a layout field below the window: a real drag of the preview's
  // knob moves it, and the page stays where it was.
  Evaluate(*engine, "document.querySelector('.pedal-card button[aria-label=\"Edit Far Knob\"]').click()");
  ASSERT_TRUE(WaitFor(*engine, "document.querySelector('#knob-1-xPercent')"));
  // A view that gets the window's focus later scrolls its focused field into view then, as any
  // browser does. With no window manager the focus follows the pointer, which an earlier test on
  // this display may have left outside the window: it is brought in, and the page gets the focus
  // before the field does.
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_bin_get_child(GTK_BIN(window))), &x, &y);
  const std::string enter =
      "xdotool mousemove --sync " + std::to_string(x + 4) + " " + std::to_string(y + 4);
  ASSERT_EQ(std::system(enter.c_str()), 0);
  ASSERT_TRUE(WaitFor(*engine, "document.hasFocus()"));
  Evaluate(*engine, "document.querySelector('#knob-1-xPercent').focus(); 'ok'");
  testsupport::RunFor(300);
  Evaluate(*engine, "window.scrollTo(0, 0); 'ok'");
  // What moves the page or the keyboard from here on, for a failure to tell.
  Evaluate(*engine, R"((() => {
    const log = window.__moves = [];
    const note = (what) => log.push(what + ' at ' + Math.round(performance.now()) + ' ms, scrollY ' +
      Math.round(window.scrollY) + ': ' + (new Error().stack || '').split('\n').slice(1, 4).join(' < '));
    for (const [proto, name] of [[Element.prototype, 'scrollIntoView'], [HTMLElement.prototype, 'focus'],
                                 [window, 'scrollTo'], [window, 'scrollBy']]) {
      const original = proto[name];
      proto[name] = function (...args) { note(name + ' ' + (this.id || this.className || '')); return original.apply(this, args); };
    }
    window.addEventListener('scroll', () => note('scroll'), true);
    document.addEventListener('focusout', (e) => note('focusout ' + (e.target.id || e.target.className)), true);
    return 'ok'; })())");
  ASSERT_TRUE(WaitFor(*engine, "window.scrollY === 0 && document.activeElement.id === 'knob-1-xPercent'"));
  // The preview is drawn again once its colour layer is made, and its stage takes its picture's
  // shape once the picture is decoded (slow on a loaded machine): the knob is measured once its
  // pictures are decoded and it stands still, with the page where it was put.
  const auto measure = [&] {
    return Evaluate(*engine,
                    "(() => { if (window.scrollY !== 0 || ![...document.querySelectorAll('.preview-box img.layer')].every("
                    "(i) => i.complete && i.naturalWidth > 0)) return '';"
                    " const r = document.querySelector('.preview-box .knob[data-knob=\"1\"]').getBoundingClientRect();"
                    " return Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()");
  };
  std::string middle;
  for (int look = 0; look < 50; ++look) {
    const std::string now = measure();
    if (!now.empty() && now == middle) break;
    middle = now;
    testsupport::RunFor(200);
  }
  ASSERT_FALSE(middle.empty()) << "the page moved: " << Evaluate(*engine, "(window.__moves || []).join('\\n')");
  const std::string hit = "(() => { const [x, y] = '" + middle +
                          "'.split(' ').map(Number); const e = document.elementFromPoint(x, y);"
                          " return e ? e.tagName + '.' + e.className : 'nothing'; })()";
  ASSERT_NE(Evaluate(*engine, hit).find("knob"), std::string::npos) << Evaluate(*engine, hit);
  const std::string across = Evaluate(*engine, "document.querySelector('#knob-1-xPercent').value");
  const int mx = x + std::atoi(middle.c_str());
  const int my = y + std::atoi(middle.substr(middle.find(' ') + 1).c_str());
  const std::string drag = "xdotool mousemove --sync " + std::to_string(mx) + " " +
                           std::to_string(my) + " mousedown 1 mousemove --sync " +
                           std::to_string(mx + 20) + " " + std::to_string(my) +
                           " mousemove --sync " + std::to_string(mx + 40) + " " +
                           std::to_string(my) + " mouseup 1";
  ASSERT_EQ(std::system(drag.c_str()), 0);
  EXPECT_TRUE(WaitFor(*engine, "document.querySelector('#knob-1-xPercent').value !== '" + across + "'"))
      << "under the pointer now: " << Evaluate(*engine, hit)
      << "\nwhat moved: " << Evaluate(*engine, "(window.__moves || []).join('\\n')");
  testsupport::RunFor(300);
  EXPECT_EQ(Evaluate(*engine, "String(window.scrollY)"), "0")
      << Evaluate(*engine, "(window.__moves || []).join('\\n')");
  EXPECT_EQ(Evaluate(*engine, "document.activeElement.id"), "knob-1-xPercent");

  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

}  // namespace
