#pragma once
// The shared test folder under the name the windowing tests still include.

#include "tests/support/TestFolder.h"

namespace pedaltest = testsupport;
