// stompforge-request [--choose PATH]...
// Plays the page against the engine without a window: reads one page request (a JSON object)
// per line from standard input, hands each to the engine as the page's message would arrive,
// and writes every answer and push as one JSON line: {"resolve": ID, "result": ...},
// {"state": ...} (a whole state) or {"patch": ...} (anything else pushed). Links are printed
// as {"open": URL}, never opened, and so is the TONE3000 sign-in page; choosers answer the
// --choose paths in order, then cancel.
// The engine works in the program folder of the user given by HOME and the XDG variables.
// Exit status: 0 at the end of input, 2 bad arguments.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/MakePlug.h"
#include "authoring/SetupSaveRequest.h"
#include "base/Base64.h"
#include "base/JsonText.h"
#include "engine/Stompforge.h"
#include "framework/IWebView.h"
#include "services/SignInPanel.h"
#include "web/WebBridgeServices.h"
#include "web/WebCalls.h"
#include "web/WebJson.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kResolve = "window.__StompforgeResolve(";
constexpr std::string_view kStateChanged = "window.__StompforgeStateChanged(";
constexpr std::string_view kEnd = ");";
constexpr auto kAnswerTimeout = std::chrono::seconds(30);
// The program's idle timer period.
constexpr auto kIdleInterval = std::chrono::milliseconds(20);

void WriteLine(const json& line) {
  const std::string text = webbridge::CompactJson(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Result ids answered so far; the loop waits on it.
struct Answers {
  std::deque<int32_t> resolved;
  bool Take(int32_t id) {
    for (auto it = resolved.begin(); it != resolved.end(); ++it)
      if (*it == id) {
        resolved.erase(it);
        return true;
      }
    return false;
  }
};

// Prints the page functions that carry answers and pushes; other scripts (readings, the
// audio-settings call) are left out.
void Print(std::string_view script, Answers& answers) {
  if (script.size() < kEnd.size() || script.substr(script.size() - kEnd.size()) != kEnd) return;
  if (script.starts_with(kResolve)) {
    const std::string_view body =
        script.substr(kResolve.size(), script.size() - kResolve.size() - kEnd.size());
    const size_t comma = body.find(',');
    if (comma == std::string_view::npos) return;
    int32_t id = 0;
    const std::string_view idText = body.substr(0, comma);
    if (std::from_chars(idText.data(), idText.data() + idText.size(), id).ec != std::errc()) return;
    json result = json::parse(body.substr(comma + 1), nullptr, false);
    if (result.is_discarded()) return;
    WriteLine({{"resolve", id}, {"result", std::move(result)}});
    answers.resolved.push_back(id);
  } else if (script.starts_with(kStateChanged)) {
    json value = json::parse(
        script.substr(kStateChanged.size(), script.size() - kStateChanged.size() - kEnd.size()),
        nullptr, false);
    if (value.is_discarded()) return;
    // Whatever is not a whole state went through the patch push: patches, and errors of
    // requests without a result id (which carry no "__patch").
    const bool isState = value.is_object() && !value.contains("__patch") &&
                         value.contains("pedals") && value["pedals"].is_array();
    WriteLine({{isState ? "state" : "patch", std::move(value)}});
  }
}

// The page's side of a web view without a display: it is always open and loaded, and hands
// every script the engine evaluates to Print.
class HeadlessPage : public plugin::IWebViewImpl {
 public:
  HeadlessPage(plugin::IWebView& owner, Answers& answers) : owner_(owner), answers_(answers) {}

  void Post(const std::string& message) { owner_.OnMessageFromWebView(message.c_str()); }

  void* OpenWebView(void*, float, float, float, float, float) override { return this; }
  void CloseWebView() override {}
  void HideWebView(bool) override {}
  void LoadHTML(const char*) override {}
  void LoadURL(const char*) override {}
  void LoadFile(const char*, const char*) override {}
  void ReloadPageContent() override {}
  void EvaluateJavaScript(const char* script, plugin::CompletionHandlerFunc completion) override {
    Print(script, answers_);
    if (completion) completion(nullptr);
  }
  void EnableScroll(bool) override {}
  void EnableInteraction(bool) override {}
  void SetWebViewBounds(float, float, float, float, float) override {}
  void GetWebRoot(UtilString& path) const override { path.Set(""); }
  void GetLocalDownloadPathForFile(const char* fileName, UtilString& localPath) override {
    localPath.Set((fs::temp_directory_path() / fileName).c_str());
  }

 private:
  plugin::IWebView& owner_;
  Answers& answers_;
};

class ToolServices : public WebBridgeServices {
 public:
  std::deque<fs::path> choices;

  fs::path ChooseDirectory(const fs::path&) override { return Next(); }
  fs::path ChooseImageFile(const fs::path&) override { return Next(); }
  bool OpenExternalUrl(const std::string& url) override {
    WriteLine({{"open", url}});
    return true;
  }
  // The sign-in page is printed instead of shown; the sign-in then waits for its callback
  // as it would behind an open panel, until it is answered, canceled or times out.
  void Tone3000Login(Stompforge& engine, Tone3000Callback callback) override {
    engine.tone3000Service.Authorize(false, std::move(callback), PrintingPanel());
  }
  void Tone3000Select(Stompforge& engine, Tone3000Callback callback) override {
    engine.tone3000Service.Authorize(true, std::move(callback), PrintingPanel());
  }

 private:
  static SignInPanel PrintingPanel() {
    SignInPanel panel;
    panel.open = [](const std::string& url, const std::string&, const std::atomic<bool>*) {
      WriteLine({{"open", url}});
      return true;
    };
    panel.isOpen = [](const std::atomic<bool>* cancel) { return !(cancel && cancel->load()); };
    panel.close = [] {};
    return panel;
  }

  fs::path Next() {
    if (choices.empty()) return {};
    fs::path choice = choices.front();
    choices.pop_front();
    return choice;
  }
};

// The result id the engine will answer: a positive int32 "resultId" of a request object
// whose "name" (when given) is a string; 0 when no answer is due (also for a line the engine
// ignores, read as the engine reads it).
int32_t AwaitedResultId(const std::string& line) {
  // One the engine refuses unread is answered when its start gives the id.
  if (line.size() > authoring::kMaxSetupRequestBytes)
    return std::max(webbridge::ResultIdOfRequestStart(line), 0);
  const json call = basetext::ReadJsonText(line).value;
  if (call.is_discarded() || !call.is_object()) return 0;
  if (const auto name = call.find("name"); name != call.end() && !name->is_string()) return 0;
  const auto id = call.find("resultId");
  if (id == call.end() || !id->is_number()) return 0;
  const double value = id->get<double>();
  if (!(value >= 1.0 && value < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0))
    return 0;
  return static_cast<int32_t>(value);
}

// The page's message, written out directly: a long line is not copied more than once.
std::string PageMessage(const std::string& line) {
  constexpr std::string_view kHead = R"({"msg":"SAMFUI","msgTag":1000,"ctrlTag":-1,"data":")";
  constexpr std::string_view kTail = R"("})";
  std::string message(kHead.size() + (line.size() + 2) / 3 * 4 + kTail.size(), '\0');
  std::copy(kHead.begin(), kHead.end(), message.begin());
  basetext::Base64EncodeInto(reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                             message.data() + kHead.size());
  std::copy(kTail.begin(), kTail.end(), message.end() - static_cast<std::ptrdiff_t>(kTail.size()));
  return message;
}

int Usage(const std::string& problem) {
  std::cerr << "stompforge-request: " << problem << "\n"
            << "usage: stompforge-request [--choose PATH]... < requests\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A line may be hundreds of megabytes: read without the C streams' character-wise locking.
  std::ios::sync_with_stdio(false);
  ToolServices services;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg != "--choose") return Usage("unknown argument '" + arg + "'");
    if (++i >= argc) return Usage("--choose needs a path");
    services.choices.emplace_back(argv[i]);
  }

  Answers answers;
  HeadlessPage* page = nullptr;
  plugin::SetWebViewImplFactory([&](plugin::IWebView& owner) {
    auto impl = std::make_unique<HeadlessPage>(owner, answers);
    page = impl.get();
    return std::unique_ptr<plugin::IWebViewImpl>(std::move(impl));
  });
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  engine->webServices = &services;
  engine->OpenWindow(nullptr);
  if (!page) {
    std::cerr << "stompforge-request: the engine opened no web view\n";
    return 1;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    const int32_t awaited = AwaitedResultId(line);
    answers.resolved.clear();
    page->Post(PageMessage(line));
    if (awaited <= 0) {
      engine->OnTimer();
      continue;
    }
    // Answered at once, or by an idle pass draining a background result.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    bool answered = answers.Take(awaited);
    while (!answered) {
      if (std::chrono::steady_clock::now() >= deadline) {
        std::cerr << "stompforge-request: request " << awaited << " was not answered in 30 s\n";
        break;
      }
      engine->OnTimer();
      answered = answers.Take(awaited);
      if (!answered) std::this_thread::sleep_for(kIdleInterval);
    }
  }
  engine->OnTimer();
  engine->CloseWindow();
  engine.reset();
  plugin::SetWebViewImplFactory(nullptr);
  return 0;
}
