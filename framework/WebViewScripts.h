#pragma once
// The user scripts the web view injects at document start into the main frame, in the order
// the host adds them: message sender, viewport, key-down and key-up forwarding.

#include <string>

namespace plugin {

// Defines PluginSendMsg(m), which posts m to the "callback" message handler.
const char* SendMessageScript();

// Adds the viewport meta element; waits for the head when run before it exists.
const char* ViewportScript();

// Forwards key presses to the program as "SKPFUI" messages and suppresses their default,
// except where the page itself needs the key: in editable elements (text inputs of every kind,
// textarea, contenteditable), with no active element, the space bar, Tab and Shift+Tab,
// the clipboard and undo shortcuts, and the keys a focused control uses (Enter, Escape,
// arrows, Home, End, Page Up, Page Down on buttons, links, selects, non-text inputs and
// elements with a tabindex), and the characters typed on a select, which pick its option.
std::string KeyForwardingScript(bool isUp);

}  // namespace plugin
