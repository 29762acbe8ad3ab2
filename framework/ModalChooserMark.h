#pragma once
// The process-wide mark of an open modal chooser. GTK runs a chooser in a nested main loop
// where timers and page messages keep flowing, but the program's idle work and page
// handlers expect not to run while a chooser is open: they look at the mark, and page
// messages are held back and delivered in order once it is gone. Main thread only.

#include <functional>

namespace plugin {

bool IsModalChooserOpen();

// Sets the mark for its lifetime; only one can hold it (IsHeld tells whether this one does).
class ModalChooserMark {
 public:
  ModalChooserMark();
  ~ModalChooserMark();
  ModalChooserMark(const ModalChooserMark&) = delete;
  ModalChooserMark& operator=(const ModalChooserMark&) = delete;
  bool IsHeld() const { return isHeld_; }

 private:
  bool isHeld_ = false;
};

// Runs work now, or keeps it until RunHeldWork when a chooser is open.
void RunUnlessModalChooserOpen(std::function<void()> work);
// Runs the kept work in the order it came, unless a chooser is open again.
void RunHeldWork();

}  // namespace plugin
