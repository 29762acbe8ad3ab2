#pragma once
// Numbers as text independent of the process locale: the page, state files and display texts
// always use "." as the decimal separator.

#include "framework/UtilString.h"

namespace plugin {

// Appends value with the given number of digits after the point (0 to 17). showPlus writes
// "+" before numbers above zero. A text that rounds to zero never carries a minus sign.
void AppendFixed(UtilString& out, double value, int decimals, bool showPlus = false);

// Reads a decimal number the way atof does in the "C" locale: leading white space, an optional
// sign, digits with an optional "." and exponent, trailing text ignored; 0 when unreadable.
double ParseNumber(const char* text);

}  // namespace plugin
