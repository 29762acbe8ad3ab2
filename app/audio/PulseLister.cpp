#include "app/audio/PulseLister.h"

#include <cstdlib>
#include <utility>

namespace plugin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kListerName = "Stompforge devices";
constexpr auto kLookConnectWait = 2s;
constexpr auto kLookListWait = 3s;
// The first look at a server waits for its connection and its listing.
constexpr auto kFirstLookWait = kLookConnectWait + kLookListWait;

}  // namespace

PulseLister& PulseLister::Shared() {
  static PulseLister lister;
  return lister;
}

PulseLister::PulseLister() : thread_([this] { Run(); }) {}

PulseLister::~PulseLister() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
  }
  changed_.notify_all();
  thread_.join();
}

std::optional<PulseLook> PulseLister::Ask(std::chrono::milliseconds patience) {
  const char* named = std::getenv("PULSE_SERVER");
  const std::string target = PulseServerShownName();
  std::unique_lock<std::mutex> lock(mutex_);
  if (target != target_) {
    target_ = target;
    server_ = named ? named : "";
    look_.reset();
  }
  // A look that ran past the caller's patience is a server that hangs (or answers very late): the
  // window does not wait on it again, and takes the last look that ended meanwhile.
  const bool late = busy_ && std::chrono::steady_clock::now() - started_ > patience;
  const unsigned long mine = ++asked_;
  changed_.notify_all();
  const std::chrono::milliseconds wait = !look_ ? kFirstLookWait : late ? 0ms : patience;
  changed_.wait_for(lock, wait, [&] { return served_ >= mine && look_; });
  if (!look_) return std::nullopt;
  PulseLook look = *look_;
  look.fresh = served_ >= mine;
  const bool hangs =
      busy_ && connecting_ && std::chrono::steady_clock::now() - started_ > kHangWait;
  look.answering = look.answered && (look.fresh || !hangs);
  return look;
}

void PulseLister::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_.load() || asked_ > served_; });
    if (stop_.load()) break;
    const unsigned long serving = asked_;
    const std::string target = target_;
    const std::string server = server_;
    busy_ = true;
    started_ = std::chrono::steady_clock::now();
    lock.unlock();

    PulseLook look;
    bool standing = false;
    if (connection_ && connectedTo_ == target) {
      PulseLoopLock loopLock(connection_->Loop());
      standing = connection_->IsReady();
    }
    if (!standing) {
      connection_.reset();
      {
        std::lock_guard<std::mutex> connectingLock(mutex_);
        connecting_ = true;
      }
      connection_ = PulseConnection::Open(kListerName, kLookConnectWait,
                                          server.empty() ? nullptr : server.c_str(), &stop_);
      connectedTo_ = target;
      std::lock_guard<std::mutex> connectingLock(mutex_);
      connecting_ = false;
    }
    if (connection_) {
      if (auto devices = connection_->ReadDevices(kLookListWait, &stop_)) {
        look.answered = true;
        look.devices = std::move(*devices);
      } else {
        // A server that did not list in time is connected to afresh at the next look.
        connection_.reset();
      }
    }
    look.ended = std::chrono::steady_clock::now();

    lock.lock();
    busy_ = false;
    served_ = serving;
    // A look at a server the environment no longer names is no answer for the one it names now.
    if (target == target_) look_ = std::move(look);
    changed_.notify_all();
  }
  lock.unlock();
  connection_.reset();
}

}  // namespace plugin
