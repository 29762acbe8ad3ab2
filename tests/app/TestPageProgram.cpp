// The standalone program with a plug-in of the tests' own instead of the pedal engine: its
// editor loads "index.html" from the "resources" folder beside the binary, installs the
// keyboard fix as the engine does, and writes what happens to it, one line each, to the file
// named by STOMPFORGE_TEST_LOG: "made", "editor opened", "editor closed", "preferences",
// "page <message>" for each message of the page, "destroyed".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/AppMain.h"
#include "app/MakePlug.h"
#include "app/PluginAPP.h"
#include "services/PlatformDialogs.h"

namespace plugin {
namespace {

void Log(const std::string& line) {
  const char* path = std::getenv("STOMPFORGE_TEST_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

Config PageConfig() {
  Config config;
  config.channelIOStr = "1-2";
  config.pluginName = "Stompforge";
  config.bundleID = "Stompforge";
  config.vendorVersion = 0x00010006;
  config.doesMidiIn = true;
  config.hasUI = true;
  config.editorWidth = 933;
  config.editorHeight = 672;
  return config;
}

class PagePlugin final : public PluginAPP {
 public:
  explicit PagePlugin(const InstanceInfo& info) : PluginAPP(info, PageConfig()) {
    SetEditorInitFunc([this] { LoadFile("index.html", GetBundleID()); });
    Log("made");
  }
  ~PagePlugin() override { Log("destroyed"); }

  void* OpenWindow(void* parent) override {
    Log("editor opened");
    return PluginAPP::OpenWindow(parent);
  }
  void CloseWindow() override {
    Log("editor closed");
    PluginAPP::CloseWindow();
  }
  bool OnHostRequestingPreferences() override {
    Log("preferences");
    return true;
  }
  // One line per message, however the body was laid out.
  void OnMessageFromWebView(const char* json) override {
    std::string compact;
    for (const char* c = json ? json : ""; *c; ++c)
      if (*c != '\n' && *c != ' ') compact += *c;
    Log("page " + compact);
  }
  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[0][i];
  }
};

}  // namespace

PluginAPP* MakePlug(const InstanceInfo& info) {
  PlatformDialogs::InstallWebViewKeyboardFix();
  return new PagePlugin(info);
}

}  // namespace plugin

int main(int argc, char** argv) {
  return plugin::RunStandaloneApp(argc, argv);
}
