// The program as a process, each figure against the least that does the same job, timed
// alternately in one loop. The "ratio" counter is the program's time over the baseline's.
// Needs a display (run under xvfb-run without one).
//
//   StartToFirstPaint: a "--no-io --screenshot" run's time to its file less its 500 ms wait,
//     against a bare GTK window showing the framework's web view on the same page, saved the
//     same way at the page's first load.
//   StartToFirstPaintWithAudio: the same with the program's audio on a dummy JACK server
//     (48000 Hz, 256 frames): a normal run that pictures itself as a screenshot run does.
//   StartToFirstStateDrawn: the program itself with its real page on 30 pedals, from its start
//     to the page's mark of its first drawn state (polled in the program through the web
//     view), against the bare window's web view on a page that sets the same mark after its
//     first frame. Each run ends once it sees the mark.
//   SigtermToExit: SIGTERM to the end of a run whose stream plays on the dummy server, against
//     HostAudioStream::CloseWait of that stream, the longest its fade-out may take.

#include <benchmark/benchmark.h>
#include <jack/jack.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/audio/HostAudioStream.h"
#include "app/audio/JackAudioAdapter.h"
#include "bench/app/SystemStream.h"
#include "tests/app/JackServer.h"
#include "tests/app/ProgramProcess.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using plugin::test::ProgramProcess;

constexpr double kScreenshotWait = 0.5;

// Two coloured halves; a message once loaded.
const std::string kPage = plugin::test::TwoHalvesPage(R"JS(
window.addEventListener('load', function () {
  window.webkit.messageHandlers.callback.postMessage({loaded: true});
});
)JS");

// Marks its first frame as the real page marks its first drawn state.
constexpr const char* kMarkPage = R"HTML(<!doctype html>
<html><head><title>Stompforge</title></head><body><p>Stompforge</p><script>
requestAnimationFrame(() => { document.documentElement.dataset.firstState = 'drawn'; });
</script></body></html>
)HTML";

constexpr int kPedals = 30;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool ShowsThePage(const fs::path& png) {
  const std::optional<plugin::test::PngFacts> facts = plugin::test::ReadPng(png);
  return facts && facts->width == 933 && facts->height == 672 &&
         plugin::test::ShowsTwoHalves(*facts);
}

// Starts the binary's copy and waits for the file: the seconds from the start to its
// appearance, or nullopt when it did not come or (when it is a picture) show the page. The
// run is then waited for.
std::optional<double> TimeToFile(ProgramProcess& program, const std::vector<std::string>& args,
                                 const fs::path& file, bool picture = true) {
  const auto start = Clock::now();
  if (!program.Start(args)) return std::nullopt;
  const auto deadline = start + 30s;
  std::optional<double> seconds;
  while (Clock::now() < deadline) {
    if (fs::exists(file)) {
      seconds = Seconds(Clock::now() - start);
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  const std::optional<int> status = program.Wait(30s);
  if (!seconds || status != 0 || (picture && !ShowsThePage(file))) return std::nullopt;
  return seconds;
}

std::optional<double> BareTime() {
  ProgramProcess bare(STOMPFORGE_BENCH_BARE_PAGE, kPage);
  const fs::path out = bare.Dir() / "bare.png";
  return TimeToFile(bare, {out.string()}, out);
}

#ifdef STOMPFORGE_BENCH_REAL_PAGE
std::optional<double> BareMarkTime() {
  ProgramProcess bare(STOMPFORGE_BENCH_BARE_PAGE, kMarkPage);
  const fs::path out = bare.Dir() / "drawn";
  return TimeToFile(bare, {"--first-state", out.string()}, out, false);
}

// The program with the page it ships and a pedals folder of kPedals pedals.
std::optional<double> RealPageTime() {
  ProgramProcess program(STOMPFORGE_BENCH_REAL_PAGE, "");
  fs::copy(STOMPFORGE_BENCH_WEB_DIR, program.Dir() / "resources" / "web",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (int i = 1; i <= kPedals; ++i) {
    const std::string name = "Pedal " + std::to_string(i);
    testsupport::WriteFile(program.DataHome() / "Stompforge/Pedals" / name / "config.json",
                           R"({"name": ")" + name + R"("})");
  }
  const fs::path out = program.Dir() / "drawn";
  program.SetEnv("STOMPFORGE_BENCH_MARK", out.string());
  return TimeToFile(program, {"--no-io"}, out, false);
}
#endif

int ProgramPorts() {
  return plugin::test::JackPortsOf("Stompforge");
}

bool HasDisplay(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return true;
  state.SkipWithError("no display: run under xvfb-run");
  return false;
}

void Report(benchmark::State& state, double programSeconds, double baseSeconds) {
  state.counters["ratio"] = programSeconds / baseSeconds;
  state.counters["baselineMs"] = 1000.0 * baseSeconds / double(state.iterations());
}

void StartToFirstPaint(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  double programSeconds = 0, baseSeconds = 0;
  for (auto _ : state) {
    const std::optional<double> base = BareTime();
    ProgramProcess program(STOMPFORGE_BENCH_PROGRAM, kPage);
    const fs::path out = program.Dir() / "shot.png";
    const std::optional<double> run =
        TimeToFile(program, {"--no-io", "--screenshot", out.string()}, out);
    if (!base || !run) {
      state.SkipWithError("a run failed or did not picture the page");
      return;
    }
    baseSeconds += *base;
    programSeconds += *run - kScreenshotWait;
    state.SetIterationTime(*run - kScreenshotWait);
  }
  Report(state, programSeconds, baseSeconds);
}

void StartToFirstPaintWithAudio(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  plugin::test::JackServer server(256);
  if (!server.IsUp()) {
    state.SkipWithError("no dummy JACK server");
    return;
  }
  double programSeconds = 0, baseSeconds = 0;
  for (auto _ : state) {
    const std::optional<double> base = BareTime();
    ProgramProcess program(STOMPFORGE_BENCH_PROGRAM, kPage);
    const fs::path out = program.Dir() / "shot.png";
    program.SetEnv("STOMPFORGE_BENCH_SHOT", out.string());
    // The stream's ports, seen while the run lasts: proof that the audio was on. One watching
    // client, opened before the run: probes opened during it would hold up the program's own
    // clients on the server.
    plugin::test::JackClientWatch watch;
    const std::optional<double> run = TimeToFile(program, {}, out);
    const int ports = watch.PortsSeen("Stompforge");
    if (!base || !run || ports < 3) {
      state.SkipWithError("a run failed, did not picture the page or played no audio");
      return;
    }
    baseSeconds += *base;
    programSeconds += *run - kScreenshotWait;
    state.SetIterationTime(*run - kScreenshotWait);
  }
  Report(state, programSeconds, baseSeconds);
}

#ifdef STOMPFORGE_BENCH_REAL_PAGE
void StartToFirstStateDrawn(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  double programSeconds = 0, baseSeconds = 0;
  for (auto _ : state) {
    const std::optional<double> base = BareMarkTime();
    const std::optional<double> run = RealPageTime();
    if (!base || !run) {
      state.SkipWithError("a run failed or its page drew no first state");
      return;
    }
    baseSeconds += *base;
    programSeconds += *run;
    state.SetIterationTime(*run);
  }
  Report(state, programSeconds, baseSeconds);
}
#endif

// CloseWait of a stream opened as the program opens its own on the server.
std::optional<double> CloseWaitOnServer() {
  auto adapter = plugin::MakeJackAudioAdapter({});
  const plugin::HostStreamRequest request = bench::SystemStreamRequest(*adapter, 256);
  bench::Silence processor;
  plugin::HostAudioStream stream(processor);
  if (!request.outputId || stream.Open(*adapter, request) != plugin::AudioErrorCode::NoError)
    return std::nullopt;
  const double seconds = std::chrono::duration<double>(stream.CloseWait()).count();
  stream.Close();
  return seconds;
}

void SigtermToExit(benchmark::State& state) {
  if (!HasDisplay(state)) return;
  plugin::test::JackServer server(256);
  const std::optional<double> closeWait = server.IsUp() ? CloseWaitOnServer() : std::nullopt;
  if (!closeWait) {
    state.SkipWithError("no dummy JACK server or no stream");
    return;
  }
  double programSeconds = 0;
  for (auto _ : state) {
    ProgramProcess program(STOMPFORGE_BENCH_PROGRAM, kPage);
    if (!program.Start({}) || !program.WaitForEvent("loaded", 1, 30000)) {
      state.SkipWithError("the run did not load its page");
      return;
    }
    const auto end = Clock::now() + 10s;
    while (ProgramPorts() < 3 && Clock::now() < end) std::this_thread::sleep_for(20ms);
    // The stream past its fade-in.
    std::this_thread::sleep_for(300ms);
    if (ProgramPorts() < 3) {
      state.SkipWithError("the run played no audio");
      return;
    }
    const auto start = Clock::now();
    program.Signal(SIGTERM);
    const std::optional<int> status = program.Wait(30s);
    const double seconds = Seconds(Clock::now() - start);
    if (status != 0) {
      state.SkipWithError("the run did not end with status 0");
      return;
    }
    programSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, programSeconds, *closeWait * double(state.iterations()));
}

// Each run starts WebKit's processes afresh: a few rounds suffice.
BENCHMARK(StartToFirstPaint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(StartToFirstPaintWithAudio)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
#ifdef STOMPFORGE_BENCH_REAL_PAGE
BENCHMARK(StartToFirstStateDrawn)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(SigtermToExit)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
