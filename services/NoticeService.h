#pragma once
// Asks the maker's notices feed whether a newer version exists and which news to show, and
// turns the feed's document into the small object the page receives. At most one fetch
// runs at a time, on a thread of its own, which answers through the callback.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class NoticeService {
 public:
  using Callback = std::function<void(nlohmann::json)>;
  // Starts a thread running the given function; tests replace it to see a failed start.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  explicit NoticeService(ThreadStarter starter = {});
  // Joins the last fetch thread (a running fetch is given up first). No callback is called
  // once destruction has begun.
  ~NoticeService();
  NoticeService(const NoticeService&) = delete;
  NoticeService& operator=(const NoticeService&) = delete;

  // Returns at once. Ignored (never answered) with an empty callback or while a check
  // runs; otherwise the callback gets one answer, a payload or {"error": ...}, on the
  // fetch thread. Main thread. Throws std::system_error when the thread cannot start.
  void Check(std::string currentVersion, Callback callback);

  // The page's payload for a feed document, or {"error": ...}. Pure.
  static nlohmann::json BuildPayload(const nlohmann::json& manifest,
                                     const std::string& currentVersion);
  static bool IsNewerVersion(const std::string& a, const std::string& b);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Helpers of BuildPayload, exposed for tests.
// The trimmed string member, cut to at most maxBytes without leaving a partial character.
std::string CappedString(const nlohmann::json& object, const char* key, unsigned long maxBytes);
// The member when it is an https URL of at most 512 bytes without control bytes, else "".
std::string SecureUrl(const nlohmann::json& object, const char* key);
// "1.0.6" gives 1, 0, 6; the scan stops at the first byte that is neither digit nor ".".
std::vector<int> VersionParts(const std::string& text);
