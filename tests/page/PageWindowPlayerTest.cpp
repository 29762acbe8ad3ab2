// The player in a real WebKitGTK view of the engine (run under xvfb-run): a knob is drawn at
// the value the engine plays, also on a pedal switched to after the knob turned on another.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/Stompforge.h"
#include "tests/page/PageWindow.h"
#include "tests/support/TestFolder.h"

namespace {

using pagewindow::PageWindow;

// A home of its own: two pedals whose Drive knobs share the first parameter slot.
class PlayerKnobsWindow : public PageWindow {};

TEST_F(PlayerKnobsWindow, EveryPedalsKnobIsDrawnAtTheValueTheEnginePlays) {
  for (const char* name : {"Amber Drive", "Blue Drive"})
    testsupport::WriteFile(sHome->path() / ".local/share/Stompforge/Pedals" / name / "config.json",
                           std::string(R"({"name": ")") + name + R"(",
                             "knobs": [{"label": "Drive", "x": 300, "y": 400, "sz": 150,
                                        "daw_parameter": 1, "max": 2}]})");
  auto engine = std::make_unique<Stompforge>(plugin::InstanceInfo{});
  GtkWidget* window = OpenPageWindow(*engine);
  ASSERT_TRUE(WaitFor(*engine, "document.documentElement.dataset.firstState === 'drawn'"));
  const char* const drawn =
      "document.querySelector('#stage-holder .knob[data-knob=\"0\"]').getAttribute('aria-valuenow')";
  const auto played = [&engine] {
    return std::to_string(std::lround(engine->knobValues[0].load() * 100.0f));
  };

  // Drive to its top position on the first pedal, by keyboard.
  Evaluate(*engine,
           "(() => { const k = document.querySelector('#stage-holder .knob[data-knob=\"0\"]');"
           " k.focus(); k.dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));"
           " return 'turned'; })()");
  ASSERT_TRUE(testsupport::RunUntil([&] { return engine->knobValues[0].load() == 1.0f; }));
  EXPECT_EQ(Evaluate(*engine, drawn), "100");

  // Each pedal switched to, either way, shows the value it plays.
  for (const char* button : {"#pedal-next", "#pedal-prev", "#pedal-next"}) {
    SCOPED_TRACE(button);
    const std::string expectedName =
        std::string(button) == "#pedal-prev" ? "Amber Drive" : "Blue Drive";
    Evaluate(*engine, std::string("document.querySelector('") + button + "').click(); 'clicked'");
    ASSERT_TRUE(WaitFor(*engine, "document.querySelector('#pedal-select').selectedOptions[0].text === '" +
                                     expectedName + "' && !!document.querySelector('#stage-holder .knob')"));
    EXPECT_EQ(Evaluate(*engine, drawn), played());
  }
  // A whole state from the engine agrees.
  Evaluate(*engine, "import('./js/bridge.js').then((b) => b.request('getState')); 'asked'");
  testsupport::RunFor(300);
  EXPECT_EQ(Evaluate(*engine, drawn), played());

  engine->CloseWindow();
  gtk_widget_destroy(window);
  engine.reset();
}

}  // namespace
