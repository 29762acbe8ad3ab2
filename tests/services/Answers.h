#pragma once
// Collects the answers that a service hands to its callback, on whatever thread, and waits for
// them with a bound so that a missing answer fails the test instead of hanging it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class Answers {
 public:
  std::function<void(nlohmann::json)> Callback() {
    return [this](nlohmann::json answer) {
      std::lock_guard<std::mutex> lock(mutex_);
      answers_.push_back(std::move(answer));
      changed_.notify_all();
    };
  }
  // The next answer not taken yet; null when none came in time.
  nlohmann::json Next(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return answers_.size() > taken_; })) return nullptr;
    return answers_[taken_++];
  }
  // True once count answers have come, false when they did not in time.
  bool WaitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return answers_.size() >= count; });
  }
  std::vector<nlohmann::json> All() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> answers_;
  std::size_t taken_ = 0;
};
