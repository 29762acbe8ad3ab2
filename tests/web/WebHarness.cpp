/*
 * Drives a Stompforge engine through its web view and turns the scripts it evaluates into
 * PageScript values that tests can compare. The constructor sets the home, so fixture files can be
 * written before Start makes the engine and opens its window. Send wraps a request as a page
 * message; its scripts collect on the page until TakeRaw or Take empties the list. Call and Answer
 * build on these for requests that yield exactly one script, waiting for a pedal write if nothing
 * came at once. Failures are recorded without stopping the test.
 */
#include "tests/web/WebHarness.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <span>

#include "pedal/PedalRepository.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/support/WaitFor.h"

namespace webtest {

namespace {

constexpr std::string_view kResolve = "window.__StompforgeResolve(";
constexpr std::string_view kStateChanged = "window.__StompforgeStateChanged(";
constexpr std::string_view kOpenAudioSettings = "window.__StompforgeOpenAudioSettings?.();";
constexpr std::string_view kCpu = "window.__StompforgeCpu?.(";
constexpr std::string_view kLevels = "window.__StompforgeLevels?.(";
constexpr std::string_view kEnd = ");";

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

// Strict JSON: the whole text, nothing after it.
bool ParseJson(std::string_view text, nlohmann::json& value) {
  // The last two arguments turn off exceptions and comments, so bad input gives a discarded value
  // instead of throwing.
  value = nlohmann::json::parse(text, nullptr, false, false);
  return !value.is_discarded();
}

// `count` decimal integers separated by single commas, the whole text.
bool ParseReadings(std::string_view text, size_t count, std::vector<long>& readings) {
  for (size_t i = 0; i < count; i++) {
    if (i > 0) {
      if (text.empty() || text.front() != ',') return false;
      text.remove_prefix(1);
    }
    long value = 0;
    // from_chars skips no blanks, so "1, 2" fails at the second number.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || text.front() == '+') return false;
    readings.push_back(value);
    text.remove_prefix(static_cast<size_t>(end - text.data()));
  }
  // Leftover text is an error: "12.5" reads 12 and leaves ".5", and "1,2" read for one value
  // leaves ",2".
  return text.empty();
}

}  // namespace

PageScript ParseScript(const std::string& script) {
  PageScript parsed;
  std::string_view text = script;
  if (text == kOpenAudioSettings) {
    parsed.kind = PageScript::kOpenAudioSettings;
    return parsed;
  }
  // The prefixes below end in "(", so they cannot overlap the closing ");" and the length
  // subtractions cannot wrap.
  const bool ends = text.size() >= kEnd.size() && text.substr(text.size() - kEnd.size()) == kEnd;
  if (ends && StartsWith(text, kResolve)) {
    text = text.substr(kResolve.size(), text.size() - kResolve.size() - kEnd.size());
    // The first comma ends the id; later ones belong to the JSON value.
    const size_t comma = text.find(',');
    const std::string id(text.substr(0, comma));
    const bool idIsNumber = !id.empty() && id.find_first_not_of("-0123456789") == std::string::npos;
    if (comma != std::string_view::npos && idIsNumber &&
        ParseJson(text.substr(comma + 1), parsed.value)) {
      parsed.kind = PageScript::kResolve;
      parsed.resultId = std::stoi(id);
      return parsed;
    }
  } else if (ends && (StartsWith(text, kCpu) || StartsWith(text, kLevels))) {
    const bool isCpu = StartsWith(text, kCpu);
    const size_t prefix = isCpu ? kCpu.size() : kLevels.size();
    if (ParseReadings(text.substr(prefix, text.size() - prefix - kEnd.size()), isCpu ? 1 : 2,
                      parsed.readings)) {
      parsed.kind = isCpu ? PageScript::kCpu : PageScript::kLevels;
      return parsed;
    }
  } else if (ends && StartsWith(text, kStateChanged)) {
    text = text.substr(kStateChanged.size(), text.size() - kStateChanged.size() - kEnd.size());
    if (ParseJson(text, parsed.value)) {
      parsed.kind = PageScript::kState;
      return parsed;
    }
  }
  // Also reached when a known prefix holds bad content. The result then keeps the default kind,
  // kState, so callers cannot tell the failure from the kind alone.
  ADD_FAILURE() << "a script the page does not know: " << script.substr(0, 300);
  return parsed;
}

std::filesystem::path ScriptedServices::ChooseDirectory(const std::filesystem::path& start) {
  // Recorded before the queue is looked at, so a cancelled chooser leaves its start folder too.
  chooserStarts.push_back(start);
  if (choices.empty()) return {};
  std::filesystem::path choice = choices.front();
  choices.pop_front();
  return choice;
}

std::filesystem::path ScriptedServices::ChooseImageFile(const std::filesystem::path& start) {
  // Both choosers share one queue and one record, so a test queues its paths in the order the
  // choosers will open.
  return ChooseDirectory(start);
}

bool ScriptedServices::OpenExternalUrl(const std::string& url) {
  openedUrls.push_back(url);
  return true;
}

WebHarness::WebHarness() {
  testsupport::UseHome(home_.path());
  std::filesystem::create_directories(PedalsFolder());
}

WebHarness::~WebHarness() {
  // There is no engine if Start was never called. Closing here happens while the fake views and
  // the scripted services still exist.
  if (engine_) engine_->CloseWindow();
}

std::filesystem::path WebHarness::PedalsFolder() const {
  return home_.path() / ".local/share/Stompforge/Pedals";
}

std::filesystem::path WebHarness::SettingsFile() const {
  return home_.path() / ".local/share/Stompforge/settings.json";
}

Stompforge& WebHarness::Start(EngineClock* clock) {
  engine_ = clock ? std::make_unique<Stompforge>(plugin::InstanceInfo{}, *clock)
                  : std::make_unique<Stompforge>(plugin::InstanceInfo{});
  // Set before the window opens, so the scripted services are in place from the first page
  // message.
  engine_->webServices = &services;
  engine_->OpenWindow(nullptr);
  page_ = fakes_.last();
  page_->FinishLoading();
  // Drops what the page load evaluated; the first Take then holds only answers to the test's own
  // requests.
  page_->scripts.clear();
  return *engine_;
}

void WebHarness::Send(std::string_view text, int msgTag) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const nlohmann::json message = {
      {"msg", "SAMFUI"},
      {"msgTag", msgTag},
      {"ctrlTag", -1},
      {"data", StompforgeFileUtils::Base64Encode(std::span<const uint8_t>(bytes, text.size()))}};
  page_->InjectMessage(message.dump().c_str());
}

std::vector<std::string> WebHarness::TakeRaw() {
  std::vector<std::string> scripts = std::move(page_->scripts);
  // A moved-from vector has no promised content, so it is cleared explicitly.
  page_->scripts.clear();
  return scripts;
}

std::vector<PageScript> WebHarness::Take() {
  std::vector<PageScript> parsed;
  for (const std::string& script : page_->scripts) parsed.push_back(ParseScript(script));
  page_->scripts.clear();
  return parsed;
}

void WebHarness::AwaitPedalWrite() {
  // The worker's end comes through the result queue, which the idle poll drains.
  const bool isEnded = testsupport::WaitFor(
      [this] {
        // Draining comes before the check in each round, because the end of the write is learned
        // from the queue.
        engine_->DrainWebResults();
        return !engine_->IsPedalWriteRunning();
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(isEnded) << "a pedal write did not end";
}

PageScript WebHarness::Call(std::string_view text) {
  Send(text);
  // Scripts evaluated during Send mean the request is already answered; waiting is only for an
  // empty list.
  if (page_->scripts.empty()) AwaitPedalWrite();
  std::vector<PageScript> scripts = Take();
  EXPECT_EQ(scripts.size(), 1u) << text;
  return scripts.empty() ? PageScript{} : scripts.front();
}

nlohmann::json WebHarness::Answer(std::string_view text) {
  const PageScript answer = Call(text);
  // An empty result from Call has kind kState, so a missing answer fails here as well.
  EXPECT_EQ(answer.kind, PageScript::kResolve) << text;
  return answer.value;
}

}  // namespace webtest
