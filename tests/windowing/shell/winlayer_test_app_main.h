#pragma once
// The layer calls one application procedure per program, and the display tests of every file
// share one program: a test installs the procedure it needs; without one every message gets 0.

#include "windowing/shell/winlayer_app.h"

using TestAppMain = INT_PTR (*)(int msg, INT_PTR parm1, INT_PTR parm2);

void SetTestAppMain(TestAppMain proc);
