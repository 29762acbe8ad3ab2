// The standalone program with a plug-in of the benchmark's own: its editor loads "index.html"
// from the "resources" folder beside the binary and its block copies the input to both
// outputs. It writes "loaded" to the file STOMPFORGE_TEST_LOG names once the page has loaded.
// With STOMPFORGE_BENCH_SHOT set, a normal run (audio on) pictures its window there as a
// screenshot run would, 500 ms after the page's first load, and ends.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppMain.h"
#include "app/MakePlug.h"
#include "app/PluginAPP.h"
#include "app/window/Screenshots.h"
#include "framework/WebContentLoaded.h"
#include "tests/app/PageProgramPlugin.h"
#include "windowing/windows/winlayer_wnd.h"

namespace plugin {
namespace {

gboolean TakeShot(gpointer) {
  const char* path = std::getenv("STOMPFORGE_BENCH_SHOT");
  SaveWindowScreenshot(gHWND, path, [](bool) {
    if (gHWND) DestroyWindow(gHWND);
  });
  return G_SOURCE_REMOVE;
}

class BenchPlugin final : public test::PageProgramPlugin {
 public:
  explicit BenchPlugin(const InstanceInfo& info) : PageProgramPlugin(info, false) {}
  ~BenchPlugin() override { SetWebContentLoadedListener(nullptr); }

  void OnMessageFromWebView(const char*) override {
    if (loaded_) return;
    loaded_ = true;
    test::LogEvent("loaded");
  }

 private:
  bool loaded_ = false;
};

}  // namespace

PluginAPP* MakePlug(const InstanceInfo& info) {
  const char* shot = std::getenv("STOMPFORGE_BENCH_SHOT");
  if (shot && *shot) {
    SetWebContentLoadedListener([](IWebView&) {
      SetWebContentLoadedListener(nullptr);
      g_timeout_add(500, TakeShot, nullptr);
    });
  }
  return new BenchPlugin(info);
}

}  // namespace plugin

int main(int argc, char** argv) {
  return plugin::RunStandaloneApp(argc, argv);
}
