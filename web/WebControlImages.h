#pragma once
// Handlers of the control-image library: adding a chosen image and removing one.

#include "web/WebCalls.h"

namespace webbridge {

void ChooseControlImage(Stompforge& engine, WebRequest& request);
void RemoveControlAsset(Stompforge& engine, WebRequest& request);

}  // namespace webbridge
