#pragma once
// The one place where the toolkit's y-down floating-point geometry meets the layer's y-up
// integer rectangles. Platform-free; any thread.

#include <cstdint>

#include "windowing/system/winlayer_types.h"

// floor(v + 0.5), saturated to the int32 range.
int32_t WINLAYER_RoundCoord(double v);

// A box given y-down (top-left corner yDown) in a space spaceHeight high, as a y-up RECT:
// top is the lower edge, bottom the upper edge. Right and bottom are formed before rounding.
RECT WINLAYER_RectFromYDown(double x, double yDown, double width, double height,
                            double spaceHeight);

// The y-down top of a box whose lower edge lies at yUp.
double WINLAYER_YDownFromYUp(double yUp, double height, double spaceHeight);

// Of the screens (y-up rectangles), the index of the one that best fits near: the largest
// overlap, else the smallest squared gap; ties keep the earlier screen. -1 for no screens.
int WINLAYER_BestScreenFor(const RECT* screens, int count, const RECT& near);
