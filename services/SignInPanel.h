#pragma once
// The browser panel as the sign-in worker uses it. The program's panel is the embedded
// browser of PlatformDialogs; tests put a stand-in in its place.

#include <atomic>
#include <functional>
#include <string>

struct SignInPanel {
  // Shows url under title; false when it could not, or when *cancel rose while waiting.
  std::function<bool(const std::string& url, const std::string& title,
                     const std::atomic<bool>* cancel)>
      open;
  // Whether the panel is showing; false when *cancel rose while waiting.
  std::function<bool(const std::atomic<bool>* cancel)> isOpen;
  // Closes the panel without waiting.
  std::function<void()> close;
};

// The embedded browser panel of PlatformDialogs.
SignInPanel EmbeddedBrowserPanel();

// The panel Tone3000Service::Login and Select open. The program sets the embedded browser
// before it starts; until then a sign-in cannot open ("Could not open Tone3000 login."). Only
// the program's main names the browser, so an engine without a window (the command-line tools,
// most tests) never loads the web engine. A panel without an open function takes the
// program's panel away again.
void SetProgramSignInPanel(SignInPanel panel);
SignInPanel ProgramSignInPanel();
