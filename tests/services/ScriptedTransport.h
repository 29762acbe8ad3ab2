#pragma once
// A transport that answers from a script and records what was sent; with the fake clock,
// the request layer's logic without a network or real waiting.

#include "services/HttpTransport.h"
#include "services/RequestClock.h"
#include "tests/services/FakeClock.h"

#include <chrono>
#include <deque>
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
