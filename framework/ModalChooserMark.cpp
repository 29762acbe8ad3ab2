#include "framework/ModalChooserMark.h"

#include <utility>
#include <vector>

namespace plugin {
namespace {

bool gIsOpen = false;
std::vector<std::function<void()>> gHeld;

}  // namespace

bool IsModalChooserOpen() {
  return gIsOpen;
}

ModalChooserMark::ModalChooserMark() : isHeld_(!gIsOpen) {
  gIsOpen = true;
}

ModalChooserMark::~ModalChooserMark() {
  if (isHeld_) gIsOpen = false;
}

void RunUnlessModalChooserOpen(std::function<void()> work) {
  if (gIsOpen)
    gHeld.push_back(std::move(work));
  else
    work();
}

void RunHeldWork() {
  // One at a time: held work may open a chooser, which holds back the rest again.
  while (!gIsOpen && !gHeld.empty()) {
    std::function<void()> work = std::move(gHeld.front());
    gHeld.erase(gHeld.begin());
    work();
  }
}

}  // namespace plugin
