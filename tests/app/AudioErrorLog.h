#pragma once
// What an audio adapter reported through its error callback, from any thread.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/AudioAdapter.h"

namespace plugin::test {

struct ErrorLog {
  std::mutex mutex;
  std::vector<std::pair<AudioErrorCode, std::string>> entries;
  AudioErrorCallback Callback() {
    return [this](AudioErrorCode code, const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      entries.emplace_back(code, text);
    };
  }
  bool Has(AudioErrorCode code) { return Count(code) > 0; }
  int Count(AudioErrorCode code) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (auto& e : entries) n += e.first == code;
    return n;
  }
  // The text of the last report of that code; empty when there is none.
  std::string Last(AudioErrorCode code) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
      if (it->first == code) return it->second;
    return {};
  }
};

}  // namespace plugin::test
