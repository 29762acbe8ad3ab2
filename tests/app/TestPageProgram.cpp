// The standalone program with a plug-in of the tests' own instead of the pedal engine: its
// editor loads "index.html" from the "resources" folder beside the binary, installs the
// keyboard fix as the engine does, and writes what happens to it, one line each, to the file
// named by STOMPFORGE_TEST_LOG: "made", "editor opened", "editor closed", "preferences" (the
// page is asked to open its audio dialog, as the engine asks it),
// "page <message>" for each message of the page, "destroyed".
#include <string>

#include "app/AppMain.h"
#include "app/MakePlug.h"
#include "app/PluginAPP.h"
#include "services/PlatformDialogs.h"
#include "tests/app/PageProgramPlugin.h"

namespace plugin {
namespace {

using test::LogEvent;

class PagePlugin final : public test::PageProgramPlugin {
 public:
  explicit PagePlugin(const InstanceInfo& info) : PageProgramPlugin(info, true) {
    LogEvent("made");
  }
  ~PagePlugin() override { LogEvent("destroyed"); }

  void* OpenWindow(void* parent) override {
    LogEvent("editor opened");
    return PluginAPP::OpenWindow(parent);
  }
  void CloseWindow() override {
    LogEvent("editor closed");
    PluginAPP::CloseWindow();
  }
  // As the engine does: the page's own audio dialog.
  bool OnHostRequestingPreferences() override {
    LogEvent("preferences");
    EvaluateJavaScript("window.__StompforgeOpenAudioSettings?.();");
    return true;
  }
  // One line per message, however the body was laid out.
  void OnMessageFromWebView(const char* json) override {
    std::string compact;
    for (const char* c = json ? json : ""; *c; ++c)
      if (*c != '\n' && *c != ' ') compact += *c;
    LogEvent("page " + compact);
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
