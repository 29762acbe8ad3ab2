// The program itself (the engine's plug-in and its page from the "resources" folder beside
// the binary), which also writes an empty file at STOMPFORGE_BENCH_MARK once the page's first
// state is drawn, and then ends.
#include <cstdlib>
#include <string>

#include "app/AppMain.h"
#include "bench/app/FirstStateMark.h"
#include "framework/WebContentLoaded.h"
#include "windowing/windows/winlayer_wnd.h"

int main(int argc, char** argv) {
  const char* mark = std::getenv("STOMPFORGE_BENCH_MARK");
  if (mark && *mark) {
    const std::string path = mark;
    plugin::SetWebContentLoadedListener([path](plugin::IWebView& view) {
      plugin::bench::PollFirstStateDrawn(view, path, [] {
        if (::gHWND) DestroyWindow(::gHWND);
      });
      plugin::SetWebContentLoadedListener(nullptr);
    });
  }
  return plugin::RunStandaloneApp(argc, argv);
}
