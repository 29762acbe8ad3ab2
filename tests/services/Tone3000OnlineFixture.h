#pragma once
// A service talking to the fake TONE3000 with a saved token (no sign-in), a home and a
// temporary folder of its own, its requests' window and retry delays on a fake clock, and
// helpers to await answers and read what was sent.

#include "services/HttpTransport.h"
#include "services/NetworkSettings.h"
#include "services/Tone3000Request.h"
#include "services/Tone3000Service.h"
#include "services/Tone3000TokenStore.h"

#include "tests/services/FakeClock.h"
#include "tests/services/FakeTone3000.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The models of a tone, read by the details and by the download.
inline constexpr const char* kModelsPath = "/api/v1/models";

// A route's answer: status 200 with body as its JSON.
inline nlohmann::json OkAnswer(const nlohmann::json& body) {
  return {{"status", 200}, {"json", body}};
}

class Tone3000Online : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    }
    testsupport::UseHome(home.path());
    setenv("TMPDIR", temp.path().string().c_str(), 1);
    settings = fake.Settings();
    SetNetworkSettings(settings);
    Tone3000TokenStore::Save({"token", "", 0});
  }
  void TearDown() override {
    service.Shutdown();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  // Starts an operation with a callback and waits, bounded, for its one answer.
  nlohmann::json Await(const std::function<void(Tone3000Callback)>& start) {
    auto promise = std::make_shared<std::promise<nlohmann::json>>();
    std::future<nlohmann::json> answer = promise->get_future();
    start([promise](nlohmann::json result) { promise->set_value(std::move(result)); });
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return nullptr;
    }
    return answer.get();
  }

  // The paths (with their queries) of the requests sent so far, in order.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const nlohmann::json& entry : fake.Log())
      paths.push_back(entry["path"].get<std::string>());
    return paths;
  }

  // Everything below root, relative, sorted; folders end in "/", links in "@".
  static std::vector<std::string> Tree(const std::filesystem::path& root) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::string entry = it->path().lexically_relative(root).string();
      if (it->is_symlink())
        entry += "@";
      else if (it->is_directory())
        entry += "/";
      entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  testsupport::TempFolder home;
  testsupport::TempFolder temp;
  FakeTone3000 fake;
  NetworkSettings settings;
  // Before the service, so that its workers have ended before these go.
  FakeClock requestClock;
  RequestRateLimiter requestWindow;
  ScopedRequestEnvironment requestEnvironment{{SystemHttpTransport(), requestClock, requestWindow}};
  Tone3000Service service;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
