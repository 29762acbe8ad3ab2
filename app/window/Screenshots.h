#pragma once
// Screenshots of the main window: where the menu command saves them, and saving a window's
// picture with the page drawn in. Main thread only.

#include <ctime>
#include <functional>
#include <string>

#include "windowing/system/winlayer_types.h"

namespace plugin {

// "<temporary folder>Stompforge_screenshot_<%Y%m%d_%H%M%S>.png": the folder as the windowing
// layer's GetTempPath gives it (with one trailing "/"); nothing is cut.
std::string MakeScreenshotPath(const std::tm& localTime);

// Called once with whether the file was written; may be called before SaveWindowScreenshot
// returns.
using ScreenshotDone = std::function<void(bool saved)>;

// Writes the window's client area as a PNG at path. The page's part is taken from the web
// view itself, which draws it in both of its drawing modes, so the call may finish later,
// from the main loop.
void SaveWindowScreenshot(HWND view, const char* path, ScreenshotDone done);

}  // namespace plugin
