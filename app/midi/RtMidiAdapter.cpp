/*
 * Puts the RtMidi library behind the host's MIDI port interface, on the ALSA sequencer only. The
 * factories at the end build a library object and hand it to an adapter that owns it from then on.
 * Port operations run through one wrapper, which turns a thrown or reported error into false and a
 * stored text. Incoming messages take the other way, from the library through a static function
 * and atomics to the host's callback.
 */
#include <rtmidi/RtMidi.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "app/midi/MidiAdapter.h"

namespace plugin {
namespace {

constexpr const char* kSequencerPath = "/dev/snd/seq";

// Builds the library object on the ALSA sequencer; null with a reason when there is none. The
// library throws for a missing sequencer: that stops here. On JACK, MIDI takes ports on the
// audio stream's client instead (JackMidiPorts.h): the library's JACK clients would be two more
// in the server's graph, each with a deadline of its own.
template <typename Library, typename... Args>
std::unique_ptr<Library> OpenLibrary(std::string& reason, Args&&... args) {
  reason.clear();
  // Both read and write access are tested before the constructor runs, so without them the library
  // object is never built.
  if (::access(kSequencerPath, R_OK | W_OK) != 0) {
    reason = std::string("The ALSA sequencer is missing (") + kSequencerPath + ").";
    return nullptr;
  }
  try {
    // The arguments follow the API in the constructor's own order: client name and queue limit for
    // input, the client name alone for output.
    return std::make_unique<Library>(RtMidi::LINUX_ALSA, args...);
  } catch (const RtMidiError& e) {
    reason = "The ALSA sequencer could not be opened: " + e.getMessage();
  } catch (const std::exception& e) {
    reason = std::string("The ALSA sequencer could not be opened: ") + e.what();
  }
  return nullptr;
}

// Shared by input and output: every library call is caught; errors the library reports
// through its callback land in the same text.
template <typename Interface, typename Library>
class RtMidiPort : public Interface {
 public:
  // The library keeps this pointer, so the adapter must stay at its address. With a callback set,
  // the library reports errors through it instead of throwing.
  explicit RtMidiPort(std::unique_ptr<Library> library) : library_(std::move(library)) {
    library_->setErrorCallback(&RtMidiPort::OnLibraryError, this);
  }

  // Does not go through Call, so asking for the name leaves the last error text and failed_ as
  // they were.
  std::string getApiDisplayName() override {
    try {
      return RtMidi::getApiDisplayName(library_->getCurrentApi());
    } catch (...) {
      return {};
    }
  }

  unsigned getPortCount() override {
    // A failed call leaves the 0, so the caller sees no ports.
    unsigned count = 0;
    Call([&] { count = library_->getPortCount(); });
    return count;
  }

  std::string getPortName(unsigned portNumber) override {
    std::string name;
    Call([&] { name = library_->getPortName(portNumber); });
    return name;
  }

  bool openPort(unsigned portNumber, const std::string& portName) override {
    closePort();
    // Call's result is taken before isPortOpen runs a Call of its own and resets failed_. The
    // second test catches an open that brought only a warning and left the port closed.
    return Call([&] { library_->openPort(portNumber, portName); }) && library_->isPortOpen();
  }

  bool openVirtualPort(const std::string& portName) override {
    closePort();
    // The library does not mark a virtual port open, so success is the absence of an error.
    return Call([&] { library_->openVirtualPort(portName); });
  }

  void closePort() override {
    Call([&] { library_->closePort(); });
  }

  bool isPortOpen() override {
    bool open = false;
    Call([&] { open = library_->isPortOpen(); });
    return open;
  }

  std::string getErrorText() override {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
  }

 protected:
  // Runs f and tells whether it passed without an error. A failure arrives as an exception or
  // through OnLibraryError while f runs; both end in SetError, so the flag answers for both. The
  // text is not cleared on success and stays the last one reported.
  template <typename F>
  bool Call(F&& f) {
    failed_ = false;
    try {
      f();
    } catch (const RtMidiError& e) {
      SetError(e.getMessage());
    } catch (const std::exception& e) {
      SetError(e.what());
    }
    return !failed_;
  }

  std::unique_ptr<Library> library_;

 private:
  static void OnLibraryError(RtMidiError::Type type, const std::string& text, void* userData) {
    auto* self = static_cast<RtMidiPort*>(userData);
    // A warning leaves its text but not failed_, so the operation that caused it still counts as
    // done.
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
      std::lock_guard<std::mutex> lock(self->errorMutex_);
      self->errorText_ = text;
      return;
    }
    self->SetError(text);
  }

  void SetError(const std::string& text) {
    failed_ = true;
    std::lock_guard<std::mutex> lock(errorMutex_);
    errorText_ = text;
  }

  std::mutex errorMutex_;
  std::string errorText_;
  std::atomic<bool> failed_{false};
};

class RtMidiInputAdapter final : public RtMidiPort<MidiInputAdapter, RtMidiIn> {
 public:
  using RtMidiPort::RtMidiPort;

  // Both steps belong here and not in the base: callback_ and inCallback_ are destroyed before the
  // base's library_, whose thread could otherwise still reach them.
  ~RtMidiInputAdapter() override {
    cancelCallback();
    closePort();
  }

  void setCallback(MidiInputCallback callback, void* userData) override {
    // The library refuses a second callback while one is set, and no running callback should see
    // its function and data change.
    cancelCallback();
    callback_.store(callback);
    userData_.store(userData);
    Call([&] { library_->setCallback(&RtMidiInputAdapter::Trampoline, this); });
  }

  void cancelCallback() override {
    // The null goes in before the count is read, while Trampoline raises the count before it loads
    // the callback. So either Trampoline finds null and calls nothing, or the loop below sees its
    // count and waits.
    callback_.store(nullptr);
    Call([&] { library_->cancelCallback(); });
    // The library does not wait for a callback in flight.
    while (inCallback_.load() != 0) std::this_thread::yield();
  }

  void ignoreTypes(bool sysEx, bool timing, bool activeSensing) override {
    Call([&] { library_->ignoreTypes(sysEx, timing, activeSensing); });
  }

 private:
  // MIDI thread.
  static void Trampoline(double deltaSeconds, std::vector<unsigned char>* message,
                         void* userData) noexcept {
    // This is the adapter that setCallback registered; the host's own pointer is in userData_.
    auto* self = static_cast<RtMidiInputAdapter*>(userData);
    self->inCallback_.fetch_add(1);
    if (MidiInputCallback callback = self->callback_.load(); callback && message)
      callback(deltaSeconds, message->data(), message->size(), self->userData_.load());
    // Lowered only after the callback has returned, or cancelCallback could return while it still
    // runs.
    self->inCallback_.fetch_sub(1);
  }

  std::atomic<MidiInputCallback> callback_{nullptr};
  std::atomic<void*> userData_{nullptr};
  // Calling cancelCallback from inside the callback would wait forever, as that call's own count
  // never drops.
  std::atomic<int> inCallback_{0};
};

class RtMidiOutputAdapter final : public RtMidiPort<MidiOutputAdapter, RtMidiOut> {
 public:
  using RtMidiPort::RtMidiPort;

  ~RtMidiOutputAdapter() override { closePort(); }

  bool sendMessage(const unsigned char* bytes, std::size_t size) override {
    // Refused before the library is asked, so the error text does not change.
    if (!bytes || size == 0) return false;
    return Call([&] { library_->sendMessage(bytes, size); });
  }
};

}  // namespace

std::unique_ptr<MidiInputAdapter> MakeRtMidiInput(const std::string& clientName,
                                                  unsigned queueSizeLimit, std::string* error) {
  std::string reason;
  auto library = OpenLibrary<RtMidiIn>(reason, clientName, queueSizeLimit);
  // Written on success too, where it is empty.
  if (error) *error = reason;
  if (!library) return nullptr;
  return std::make_unique<RtMidiInputAdapter>(std::move(library));
}

std::unique_ptr<MidiOutputAdapter> MakeRtMidiOutput(const std::string& clientName,
                                                    std::string* error) {
  std::string reason;
  auto library = OpenLibrary<RtMidiOut>(reason, clientName);
  if (error) *error = reason;
  if (!library) return nullptr;
  return std::make_unique<RtMidiOutputAdapter>(std::move(library));
}

}  // namespace plugin
