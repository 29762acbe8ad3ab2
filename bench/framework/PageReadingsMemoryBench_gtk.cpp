// The web process's memory under an hour of the program's readings, compressed: 180,000 level
// readings (one per 20 ms) and 14,400 CPU readings (one per 250 ms), as fast as the web view
// takes them. Once as a new script text per reading (the way readings went before), once as
// calls of the page's function with the readings as arguments (IWebView::CallPageFunction),
// each in a fresh web view and web process on a small page with the program's two hooks.
// Every 500 readings a fixed script's answer paces the sender. Needs a display (run under
// xvfb-run without one).
//
//   texts_/calls_start_mb, _peak_mb, _end_mb: the web process's resident memory before, at its
//     highest during (sampled every 1,000 readings) and 3 s after the hour.
//   texts_/calls_peak_over_start: the peak over the start. Goal: the calls' stays near 1.
//   texts_peak_over_calls_peak: the two peaks against each other.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>

#include "framework/IWebView.h"
#include "framework/PageScripts.h"
#include "framework/WebKitWebViews_gtk.h"
#include "tests/support/MainLoop.h"

namespace {

using testsupport::RunFor;
using testsupport::RunUntil;

constexpr long kLevelReadings = 180'000;
constexpr long kCpuReadings = 14'400;
constexpr long kPaceEvery = 500;
constexpr long kSampleEvery = 1'000;

constexpr const char* kPage = R"HTML(<!doctype html>
<html><body><p id="levels"></p><p id="cpu"></p><script>
const levels = document.getElementById('levels');
const cpu = document.getElementById('cpu');
window.__StompforgeLevels = (a, b) => { levels.textContent = a + ' ' + b; };
window.__StompforgeCpu = (tenths) => { cpu.textContent = String(tenths); };
</script></body></html>
)HTML";

class LoadedView final : public plugin::IWebView {
 public:
  void OnWebContentLoaded() override { isLoaded = true; }
  bool isLoaded = false;
};

std::set<int> WebProcesses() {
  std::set<int> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "pid (comm) state ppid ...": the name may hold blanks, the last ')' ends it.
    const size_t close = line.rfind(')');
    const size_t open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    const std::string comm = line.substr(open + 1, close - open - 1);
    const std::string rest = line.substr(close + 2);
    const std::string parent = rest.substr(2, rest.find(' ', 2) - 2);
    if (comm.starts_with("WebKitWebProces") && parent == self) found.insert(std::stoi(name));
  }
  return found;
}

double ResidentMb(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0.0;
}

struct Memory {
  double startMb = 0.0;
  double peakMb = 0.0;
  double endMb = 0.0;
};

using SendReading =
    std::function<void(plugin::IWebView&, const char* hook, std::initializer_list<long> numbers)>;

// One hour of readings through a fresh view; empty, or why it could not be played.
std::string PlayAnHour(const SendReading& send, Memory& memory) {
  std::string failure = "the web view did not load";
  const std::set<int> before = WebProcesses();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  {
    LoadedView view;
    auto* widget = static_cast<GtkWidget*>(view.OpenWebView(nullptr, 0, 0, 400, 300));
    if (widget) {
      gtk_container_add(GTK_CONTAINER(window), widget);
      gtk_widget_show_all(window);
      view.LoadHTML(kPage);
    }
    int pid = 0;
    if (widget && RunUntil([&] { return view.isLoaded; })) {
      for (const int candidate : WebProcesses())
        if (!before.contains(candidate)) pid = candidate;
    }
    if (widget && view.isLoaded && pid == 0) failure = "no web process of its own was found";
    if (pid != 0) {
      RunFor(1000);
      memory.startMb = memory.peakMb = ResidentMb(pid);
      uint32_t seed = 12345;
      auto next = [&seed](long range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<long>((seed >> 8) % static_cast<uint32_t>(range));
      };
      failure.clear();
      long cpuSent = 0;
      for (long i = 0; i < kLevelReadings && failure.empty(); i++) {
        send(view, "__StompforgeLevels", {next(1'000'000), next(1'000'000)});
        if (cpuSent * kLevelReadings < i * kCpuReadings) {
          send(view, "__StompforgeCpu", {next(1000)});
          cpuSent++;
        }
        if ((i + 1) % kPaceEvery == 0) {
          bool answered = false;
          view.EvaluateJavaScript("0", [&answered](const char*) { answered = true; });
          if (!RunUntil([&] { return answered; }, 30000))
            failure = "no answer within 30 s after " + std::to_string(i + 1) + " readings";
        }
        if ((i + 1) % kSampleEvery == 0) memory.peakMb = std::max(memory.peakMb, ResidentMb(pid));
      }
      RunFor(3000);
      memory.endMb = ResidentMb(pid);
    }
    view.CloseWebView();
  }
  gtk_widget_destroy(window);
  RunFor(500);
  return failure;
}

void PageReadingsMemory(benchmark::State& state) {
  static const bool hasDisplay = [] {
    gtk_disable_setlocale();
    if (!gtk_init_check(nullptr, nullptr)) return false;
    plugin::gtk::InstallWebKitWebViews();
    return true;
  }();
  if (!hasDisplay) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  const SendReading asText = [](plugin::IWebView& view, const char* hook,
                                std::initializer_list<long> numbers) {
    view.EvaluateJavaScript(
        plugin::MakePageFunctionScript(hook, std::span(numbers.begin(), numbers.size())).c_str());
  };
  const SendReading asCall = [](plugin::IWebView& view, const char* hook,
                                std::initializer_list<long> numbers) {
    view.CallPageFunction(hook, numbers);
  };
  Memory texts;
  Memory calls;
  for (auto _ : state) {
    std::string failure = PlayAnHour(asText, texts);
    if (failure.empty()) failure = PlayAnHour(asCall, calls);
    if (!failure.empty()) {
      state.SkipWithError(failure.c_str());
      return;
    }
  }
  state.counters["texts_start_mb"] = texts.startMb;
  state.counters["texts_peak_mb"] = texts.peakMb;
  state.counters["texts_end_mb"] = texts.endMb;
  state.counters["calls_start_mb"] = calls.startMb;
  state.counters["calls_peak_mb"] = calls.peakMb;
  state.counters["calls_end_mb"] = calls.endMb;
  state.counters["texts_peak_over_start"] = texts.peakMb / texts.startMb;
  state.counters["calls_peak_over_start"] = calls.peakMb / calls.startMb;
  state.counters["texts_peak_over_calls_peak"] = texts.peakMb / calls.peakMb;
}

}  // namespace

BENCHMARK(PageReadingsMemory)->Iterations(1)->Unit(benchmark::kSecond);
