/*
 * Holds the program's one sign-in panel behind a mutex. The getter returns a copy, so the lock is
 * not held while a panel function runs.
 */
#include "services/SignInPanel.h"

#include <mutex>
#include <utility>

namespace {

std::mutex gPanelMutex;

SignInPanel NoPanel() {
  return {[](const std::string&, const std::string&, const std::atomic<bool>*) { return false; },
          [](const std::atomic<bool>*) { return false; }, [] {}};
}

// Callers must hold gPanelMutex while they use the reference.
SignInPanel& Current() {
  static SignInPanel panel = NoPanel();
  return panel;
}

}  // namespace

void SetProgramSignInPanel(SignInPanel panel) {
  std::lock_guard<std::mutex> lock(gPanelMutex);
  Current() = panel.open ? std::move(panel) : NoPanel();
}

SignInPanel ProgramSignInPanel() {
  std::lock_guard<std::mutex> lock(gPanelMutex);
  return Current();
}
