#pragma once
// A transport that answers from a script and records what was sent, and a clock whose
// sleeps only move its own time forward: the request layer's logic without a network or
// real waiting.

#include "services/HttpTransport.h"
#include "services/RequestClock.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class ScriptedTransport final : public HttpTransport {
 public:
  struct Sent {
    HttpExchange exchange;
    std::chrono::steady_clock::time_point at;
  };
  explicit ScriptedTransport(RequestClock& clock) : clock_(clock) {}

  void Add(HttpAnswer answer) { answers_.push_back(std::move(answer)); }
  HttpAnswer Perform(const HttpExchange& exchange) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({exchange, clock_.Now()});
    if (answers_.empty()) return HttpAnswer{200, false, "", "", "ok", false};
    HttpAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
  }
  const std::vector<Sent>& SentList() const { return sent_; }

 private:
  RequestClock& clock_;
  std::mutex mutex_;
  std::deque<HttpAnswer> answers_;
  std::vector<Sent> sent_;
};

class FakeClock final : public RequestClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now_; }
  std::chrono::system_clock::time_point WallNow() override { return wall_ + (now_ - start_); }
  void Sleep(std::chrono::steady_clock::duration duration) override {
    now_ += duration;
    longestSlice_ = std::max(longestSlice_, duration);
    if (onSleep) onSleep();
  }
  void Advance(std::chrono::steady_clock::duration duration) { now_ += duration; }
  void SetWall(std::chrono::system_clock::time_point wall) {
    wall_ = wall;
    start_ = now_;
  }
  std::chrono::steady_clock::duration LongestSlice() const { return longestSlice_; }

  std::function<void()> onSleep;

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
  std::chrono::steady_clock::time_point start_{now_};
  std::chrono::system_clock::time_point wall_{std::chrono::seconds(1'800'000'000)};
  std::chrono::steady_clock::duration longestSlice_{};
};
