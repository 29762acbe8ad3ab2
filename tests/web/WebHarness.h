#pragma once
// The engine object on the framework's fake web view, as the page sees it: requests travel
// the real SAMFUI path (base64 inside the page's message) and the scripts the bridge
// evaluates are read back strictly. The outside services are scripted.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Stompforge.h"
#include "tests/framework/FakeWebViewImpl.h"
#include "tests/support/PngHeader.h"
#include "tests/support/TestFolder.h"
#include "web/WebBridgeServices.h"

namespace webtest {

// One script the bridge evaluated.
struct PageScript {
  enum Kind { kResolve, kState, kOpenAudioSettings, kCpu, kLevels };
  Kind kind = kState;
  int resultId = 0;  // kResolve
  nlohmann::json value;
  std::vector<long> readings;  // kCpu: tenths of a percent; kLevels: input, output peak
};

// Reads one script; any text outside the known forms fails the calling test.
PageScript ParseScript(const std::string& script);

// Choosers answer the queued paths in order, then cancel; links are recorded.
class ScriptedServices : public WebBridgeServices {
 public:
  std::filesystem::path ChooseDirectory(const std::filesystem::path& start) override;
  std::filesystem::path ChooseImageFile(const std::filesystem::path& start) override;
  bool OpenExternalUrl(const std::string& url) override;

  std::deque<std::filesystem::path> choices;
  std::vector<std::filesystem::path> chooserStarts;
  std::vector<std::string> openedUrls;
};

using testsupport::PngHeader;

class WebHarness {
 public:
  // Fixture pedals may be written below PedalsFolder() before the engine is made.
  WebHarness();
  ~WebHarness();

  std::filesystem::path PedalsFolder() const;
  std::filesystem::path SettingsFile() const;
  const testsupport::TempFolder& home() const { return home_; }

  // Makes the engine, opens the editor and finishes the page load. The engine's background
  // work runs on `clock` when given (it must outlive the harness).
  Stompforge& Start(EngineClock* clock = nullptr);
  Stompforge& engine() { return *engine_; }
  const stompforge_test::FakeWebViewImpl& page() const { return *page_; }

  // A page message carrying `text` under the message tag.
  void Send(std::string_view text, int msgTag = 1000);
  // The scripts evaluated since the last call, as text.
  std::vector<std::string> TakeRaw();
  // The scripts evaluated since the last call, parsed.
  std::vector<PageScript> Take();
  // Sends a request and expects exactly one script back; a request that started a pedal write
  // is answered when the write ends (AwaitPedalWrite).
  PageScript Call(std::string_view text);
  // Runs the idle poll's drain of the result queue until the pedal write running has ended.
  void AwaitPedalWrite();
  // Sends a request whose one script must resolve its promise; returns the value.
  nlohmann::json Answer(std::string_view text);

  ScriptedServices services;

 private:
  testsupport::TempFolder home_;
  stompforge_test::ScopedFakeWebViews fakes_;
  std::unique_ptr<Stompforge> engine_;
  stompforge_test::FakeWebViewImpl* page_ = nullptr;
};

}  // namespace webtest
