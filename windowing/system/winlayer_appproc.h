#pragma once
// The application procedure the program provides, and the messages the layer sends it: not part
// of the layer, so any folder may call it. The shell (winlayer_app.h) runs the loop around it.
// Main thread only.

#include "windowing/system/winlayer_types.h"

enum WINLAYERAppMessage : int {
  APPMSG_LOAD = 1,
  APPMSG_LOADED = 2,
  APPMSG_DESTROY = 3,
  APPMSG_QUERY_QUIT = 4,  // answer above 0 refuses the quit
  APPMSG_OPEN_FILE = 80,
  APPMSG_OPEN_UNTITLED = 81,
  APPMSG_QUERY_OPEN_UNTITLED = 82,
  APPMSG_COMMAND = 153,
  APPMSG_KEY_EVENT = 256,  // parm1: MSG*, parm2: the key event; above 0 consumes the key
  APPMSG_ACTIVATE = 4096,  // parm1: 1 or 0; an answer of 0 broadcasts WM_ACTIVATEAPP
};

// Provided by the program.
INT_PTR WINLAYERAppMain(int msg, INT_PTR parm1, INT_PTR parm2);
