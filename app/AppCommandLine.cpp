#include <cstring>

#include "app/AppMain.h"

namespace plugin {

AppOptions ParseCommandLine(int argc, char** argv) {
  AppOptions options;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (!std::strcmp(argv[i], "--screenshot")) {
      if (i + 1 < argc && argv[i + 1]) options.screenshotPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--no-io")) {
      options.noIO = true;
    }
  }
  return options;
}

bool IsKeyForFocusedView(bool focusIsTextView, UINT message, int virtualKey, int flags) {
  if (focusIsTextView || message != WM_KEYDOWN) return false;
  // Only FVIRTKEY may be set: Shift, Control, Alt and the Super key leave the key alone.
  if (flags >= 2) return false;
  constexpr int kEscape = 27;
  constexpr int kReturn = 13;
  return virtualKey == kEscape || virtualKey == kReturn;
}

}  // namespace plugin
