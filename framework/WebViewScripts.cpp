/*
 * Supplies the JavaScript that gives a page its message sender, its viewport and its key
 * forwarding. The forwarding text calls PluginSendMsg when a key event fires, so the sender script
 * has to run in the same page before that. Two texts are fixed literals; the key text is built
 * anew for each call.
 */
#include "framework/WebViewScripts.h"

namespace plugin {

// The function is declared at the script's top level, not inside a wrapper, because the key
// listeners call it by its global name.
const char* SendMessageScript() {
  return "function PluginSendMsg(m) { webkit.messageHandlers.callback.postMessage(m); }";
}

const char* ViewportScript() {
  // At document start there is no head element yet.
  return R"JS((function() {
  var meta = document.createElement('meta');
  meta.name = 'viewport';
  meta.content = 'width=device-width, initial-scale=1.0, maximum-scale=1.0, user-scalable=no, shrink-to-fit=YES';
  function add() { (document.head || document.documentElement).appendChild(meta); }
  if (document.head) add(); else document.addEventListener('DOMContentLoaded', add);
})();)JS";
}

// The early returns leave a key to the page: Ctrl+Z stops there, and so does Enter on a link.
// Ctrl+S on the plain body is sent but keeps its default, while a plain letter there is sent and
// suppressed.
std::string KeyForwardingScript(bool isUp) {
  std::string script = R"JS(document.addEventListener('@EVENT@', function(e) {
  var el = document.activeElement;
  if (!el || el.isContentEditable || el.tagName === 'TEXTAREA') return;
  var nonText = ['button', 'checkbox', 'color', 'file', 'hidden', 'image', 'radio', 'range', 'reset', 'submit'];
  var isInput = el.tagName === 'INPUT';
  if (isInput && nonText.indexOf(String(el.type).toLowerCase()) < 0) return;
  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified": the Tab key by its code too.
  if (e.keyCode === 32 || e.keyCode === 9 || e.key === 'Tab') return;
  var key = String(e.key);
  if (e.ctrlKey && !e.altKey && key.length === 1 && 'acvxyz'.indexOf(key.toLowerCase()) >= 0) return;
  var controlKeys = ['Enter', 'Escape', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Home', 'End', 'PageUp', 'PageDown'];
  var isControl = isInput || el.tagName === 'BUTTON' || el.tagName === 'SELECT' ||
      (el.tagName === 'A' && el.hasAttribute('href')) || el.hasAttribute('tabindex');
  if (isControl && controlKeys.indexOf(key) >= 0) return;
  // A list picks the option whose name starts with the letters typed.
  if (el.tagName === 'SELECT' && key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey) return;
  PluginSendMsg({'msg': 'SKPFUI', 'keyCode': e.keyCode, 'utf8': e.key, 'S': e.shiftKey, 'C': e.ctrlKey, 'A': e.altKey, 'isUp': @ISUP@});
  // A chord stays unused, so the view hands it back to the window's menu key equivalents.
  if (!e.ctrlKey && !e.altKey && !e.metaKey) e.preventDefault();
});)JS";
  // Replaces the first match only, so each mark must occur exactly once in the text; a missing
  // mark makes std::string::replace throw out_of_range.
  auto replace = [&script](const std::string& from, const std::string& to) {
    script.replace(script.find(from), from.size(), to);
  };
  replace("@EVENT@", isUp ? "keyup" : "keydown");
  replace("@ISUP@", isUp ? "true" : "false");
  return script;
}

}  // namespace plugin
