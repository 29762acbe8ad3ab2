#pragma once
// The main window's timers and the outcome of a screenshot run. Main thread only.

#include "windowing/system/winlayer_types.h"

namespace plugin {

// A screenshot run saves its picture 500 ms after this timer...
inline constexpr UINT_PTR kScreenshotTimerId = 1001;
// ...which starts at the page's first finished load, or when this one ends the wait for it.
inline constexpr UINT_PTR kFirstLoadTimerId = 1002;

// True once a screenshot run could not write its file.
bool ScreenshotRunFailed();

// After the loop has ended, a window that goes asks for no further quit; a new run asks again.
void SetLoopEnded(bool ended);

}  // namespace plugin
