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
#include "app/Screenshots.h"
#include "framework/WebContentLoaded.h"
#include "windowing/winlayer_wnd.h"

namespace plugin {
namespace {

void Log(const char* line) {
  const char* path = std::getenv("STOMPFORGE_TEST_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
  }
}

Config PageConfig() {
  Config config;
  config.channelIOStr = "1-2";
  config.pluginName = "Stompforge";
  config.bundleID = "Stompforge";
  config.vendorVersion = 0x00010006;
  config.hasUI = true;
  config.editorWidth = 933;
  config.editorHeight = 672;
  return config;
}

gboolean TakeShot(gpointer) {
  const char* path = std::getenv("STOMPFORGE_BENCH_SHOT");
  SaveWindowScreenshot(gHWND, path, [](bool) {
    if (gHWND) DestroyWindow(gHWND);
  });
  return G_SOURCE_REMOVE;
}

class BenchPlugin final : public PluginAPP {
 public:
  explicit BenchPlugin(const InstanceInfo& info) : PluginAPP(info, PageConfig()) {
    SetEditorInitFunc([this] { LoadFile("index.html", GetBundleID()); });
  }
  ~BenchPlugin() override { SetWebContentLoadedListener(nullptr); }

  void OnMessageFromWebView(const char*) override {
    if (loaded_) return;
    loaded_ = true;
    Log("loaded");
  }
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[0][i];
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
