// What the page's audio settings cost over a dummy JACK server (48000 Hz, 256 frames), each
// against the least the JACK adapter needs for the same answer, timed alternately in one
// loop so both see the same server. The "ratio" counter is host time over baseline time.
//
//   SettingsSnapshot: GetAudioSettingsState with three extra clients on the server, against
//     one adapter listing (the ids, one getDeviceInfo each).
//   ApplyBufferSize: ApplyAudioSettingsState changing the buffer size, against a bare
//     HostAudioStream Close and Open of the same streams.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "app/audio/JackAudioAdapter.h"
#include "bench/app/SystemStream.h"
#include "tests/app/JackServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// One server, three extra clients and a running host for the whole run.
struct Rig {
  Rig() {
    char pattern[] = "/tmp/sf-host-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    server = std::make_unique<plugin::test::JackServer>(256);
    if (!server->IsUp()) return;
    for (const char* name : {"bench-a", "bench-b", "bench-c"})
      clients.push_back(std::make_unique<plugin::test::JackPortClient>(name));
    std::filesystem::create_directories(home + "/.config/Stompforge");
    std::FILE* ini = std::fopen((home + "/.config/Stompforge/settings.ini").c_str(), "w");
    if (ini) {
      std::fputs("[audio]\nindev=system\noutdev=system\nsr=48000\nbuffer=256\n", ini);
      std::fclose(ini);
    }
    plugin::HostAdapters adapters = plugin::SystemHostAdapters();
    adapters.makeMidiInput = nullptr;  // MIDI is not measured
    adapters.makeMidiOutput = nullptr;
    host = plugin::PluginAPPHost::Create(std::move(adapters));
    ready = host && host->Init() && host->TryToChangeAudio();
  }
  ~Rig() {
    plugin::PluginAPPHost::sInstance.reset();
    clients.clear();
    server.reset();
    std::error_code ignored;
    if (!home.empty()) std::filesystem::remove_all(home, ignored);
  }

  std::string home;
  std::unique_ptr<plugin::test::JackServer> server;
  std::vector<std::unique_ptr<plugin::test::JackPortClient>> clients;
  plugin::PluginAPPHost* host = nullptr;
  bool ready = false;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void SettingsSnapshot(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ready) {
    state.SkipWithError("no dummy JACK server or no stream");
    return;
  }
  auto adapter = plugin::MakeJackAudioAdapter({});
  double hostSeconds = 0, baseSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    unsigned listed = 0;
    for (unsigned id : adapter->getDeviceIds()) listed += adapter->getDeviceInfo(id).id != 0;
    auto t1 = Clock::now();
    const auto snapshot = rig.host->GetAudioSettingsState();
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(listed);
    benchmark::DoNotOptimize(snapshot.inputs.size());
    baseSeconds += Seconds(t1 - t0);
    hostSeconds += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["ratio"] = hostSeconds / baseSeconds;
  state.counters["baselineMs"] = 1000.0 * baseSeconds / double(state.iterations());
}

void ApplyBufferSize(benchmark::State& state) {
  Rig& rig = TheRig();
  if (!rig.ready) {
    state.SkipWithError("no dummy JACK server or no stream");
    return;
  }
  auto adapter = plugin::MakeJackAudioAdapter({});
  plugin::HostStreamRequest request = bench::SystemStreamRequest(*adapter, 512);
  bench::Silence processor;
  plugin::HostAudioStream bare(processor);
  if (bare.Open(*adapter, request) != plugin::AudioErrorCode::NoError) {
    state.SkipWithError("the bare stream did not open");
    return;
  }
  rig.host->GetAudioSettingsState();  // the page asks before it applies
  plugin::PluginAPPHost::AppState settings = rig.host->GetSettings();
  double hostSeconds = 0, baseSeconds = 0;
  std::string error;
  for (auto _ : state) {
    settings.bufferSize = settings.bufferSize == 256 ? 512 : 256;
    request.bufferFrames = settings.bufferSize;
    auto t0 = Clock::now();
    bare.Close();
    const bool reopened = bare.Open(*adapter, request) == plugin::AudioErrorCode::NoError;
    auto t1 = Clock::now();
    const bool applied = rig.host->ApplyAudioSettingsState(settings, error);
    auto t2 = Clock::now();
    if (!reopened || !applied) {
      state.SkipWithError(("a restart failed: " + error).c_str());
      break;
    }
    baseSeconds += Seconds(t1 - t0);
    hostSeconds += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["ratio"] = hostSeconds / baseSeconds;
  state.counters["baselineMs"] = 1000.0 * baseSeconds / double(state.iterations());
}

// Each of the server's client connections takes milliseconds or more: ten rounds suffice.
BENCHMARK(SettingsSnapshot)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(ApplyBufferSize)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
