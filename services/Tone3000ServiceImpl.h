#pragma once
// The request frame behind Tone3000Service: one thread per request, the flags that stop
// or cancel work in flight, and the rule that an operation answers at most once.

#include "services/Tone3000Service.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Hands an operation's answer to its callback: only the first call goes through, and an
// exception from the callback is logged, never passed on. Copies share that state.
class Tone3000Answer {
 public:
  explicit Tone3000Answer(Tone3000Callback callback);
  void operator()(nlohmann::json answer) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// An operation's whole request, run on its worker thread; answers through its argument.
using Tone3000Work = std::function<void(const Tone3000Answer&)>;

struct Tone3000Service::Impl {
  struct Worker {
    std::thread thread;
    // Shared with the running thread, which may outlive the record's place in the list.
    std::shared_ptr<std::atomic<bool>> finished;
    std::shared_ptr<std::atomic<bool>> canceled;
    std::string downloadId;  // empty except for downloads
  };

  // Starts a worker thread for the work, after joining and removing finished ones. On the
  // worker, gRequestStopping points at shutdown and gOperationCanceled at the worker's
  // own cancel flag. An exception escaping the work is logged and, unless the service is
  // stopping, answered once. Main thread; throws std::system_error when no thread starts.
  void Run(Tone3000Work work, Tone3000Callback callback, std::string downloadId);
  void Shutdown();

  std::atomic<bool> shutdown{false};    // only rises
  std::atomic<bool> cancelAuth{false};  // the sign-in's cancel flag
  std::atomic<int> listenSocket{-1};    // closed only by whoever exchanges it for -1
  std::mutex mutex;                     // guards workers; never taken by a worker
  std::vector<Worker> workers;          // in start order
};
