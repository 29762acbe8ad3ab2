/*
 * Keeps one replaceable procedure pointer, null at the start, and forwards application messages
 * through it.
 */
#include "tests/windowing/shell/winlayer_test_app_main.h"

namespace {

TestAppMain g_testAppMain = nullptr;

}  // namespace

void SetTestAppMain(TestAppMain proc) {
  g_testAppMain = proc;
}

INT_PTR WINLAYERAppMain(int msg, INT_PTR parm1, INT_PTR parm2) {
  return g_testAppMain ? g_testAppMain(msg, parm1, parm2) : 0;
}
