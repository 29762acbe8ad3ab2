// stompforge-play-pedal PEDAL_FOLDER IN OUT [--knob SLOT=VALUE]... [--size S]
//                       [--input-gain DB] [--output-gain DB] [--sample-rate R] [--block N]
// Plays raw little-endian float64 mono samples through the whole engine: the pedal linked
// into a temporary program folder (the user's settings stay untouched), a saved state naming
// pedal 0 with the knobs, size and gains, the loader's choice, a silent pre-roll of two
// fades, then the input in blocks of N frames.
// Exit status: 0 done, 1 no capture loaded (no output file), 2 bad arguments or unreadable
// input, 3 the output could not be written.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MakePlug.h"
#include "engine/Stompforge.h"
#include "framework/IByteChunk.h"
#include "tools/common/RawSamples.h"
#include "tools/common/ToolArguments.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string pedal, input, output;
  double knobs[8] = {50, 50, 50, 50, 50, 50, 50, 50};
  bool hasSize = false;
  double size = 1.0;
  double inputGain = 0.0;
  double outputGain = 0.0;
  double sampleRate = 48000.0;
  int block = 64;
};

constexpr const char* kTool = "stompforge-play-pedal";
constexpr const char* kUsage =
    "stompforge-play-pedal PEDAL_FOLDER IN OUT [--knob SLOT=VALUE]... [--size S] "
    "[--input-gain DB] [--output-gain DB] [--sample-rate R] [--block N]";

bool ParseKnob(tools::ArgumentReader& args, Options& options) {
  std::string spec;
  if (!args.Text(spec)) return args.Fail("--knob needs SLOT=VALUE");
  const size_t equals = spec.find('=');
  double slot = 0.0, value = 0.0;
  if (equals == std::string::npos || !tools::ParseNumber(spec.substr(0, equals).c_str(), slot) ||
      !tools::ParseNumber(spec.substr(equals + 1).c_str(), value) || slot < 1 || slot > 8 ||
      slot != static_cast<int>(slot))
    return args.Fail("--knob needs SLOT=VALUE with a slot from 1 to 8");
  options.knobs[static_cast<int>(slot) - 1] = value;
  return true;
}

bool ParseArguments(int argc, char** argv, Options& options, std::string& problem) {
  tools::ArgumentReader args(argc, argv);
  const auto take = [&](const std::string& arg) {
    if (arg == "--knob") return ParseKnob(args, options);
    if (arg == "--size") {
      options.hasSize = true;
      return args.Number(options.size);
    }
    if (arg == "--input-gain") return args.Number(options.inputGain);
    if (arg == "--output-gain") return args.Number(options.outputGain);
    if (arg == "--sample-rate") return args.SampleRate(options.sampleRate);
    if (arg == "--block") return args.Block(options.block);
    return args.Other(arg);
  };
  const bool ok =
      args.Read(take, "PEDAL_FOLDER IN OUT", options.pedal, options.input, options.output);
  problem = args.Problem();
  return ok;
}

// A program folder of its own for this run, removed at the end (the link, not the pedal).
class TemporaryProgramFolder {
 public:
  bool Make(const fs::path& pedal, fs::path& linked) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/stompforge-play.XXXXXX";
    if (!::mkdtemp(pattern.data())) return false;
    root_ = pattern;
    const fs::path data = root_ / "data";
    std::error_code ec;
    fs::create_directories(data / "Stompforge" / "Pedals", ec);
    if (ec) return false;
    linked = data / "Stompforge" / "Pedals" / "pedal";
    fs::create_directory_symlink(fs::absolute(pedal, ec), linked, ec);
    if (ec) return false;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
    return true;
  }
  ~TemporaryProgramFolder() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

 private:
  fs::path root_;
};

int Play(const Options& options) {
  std::vector<double> input;
  if (!tools::ReadSamples(options.input, input)) {
    std::cerr << "stompforge-play-pedal: cannot read " << options.input << " as float64 samples\n";
    return 2;
  }
  TemporaryProgramFolder folder;
  fs::path linked;
  if (!folder.Make(options.pedal, linked)) {
    std::cerr << "stompforge-play-pedal: cannot make a temporary program folder\n";
    return 2;
  }
  std::unique_ptr<Stompforge> engine(dynamic_cast<Stompforge*>(plugin::MakePlug({})));
  if (!engine) return 1;

  // The saved state: pedal 0, no id, the size, the gains, unmuted, the eight knobs.
  plugin::IByteChunk state;
  state.Put(uint32_t{0x54563038});
  state.Put(uint32_t{3});
  state.Put(int32_t{0});
  state.Put(options.hasSize ? static_cast<float>(options.size) : engine->modelSize.load());
  state.Put(uint32_t{0});
  state.Put(static_cast<float>(options.inputGain));
  state.Put(static_cast<float>(options.outputGain));
  state.Put(uint32_t{0});
  for (double knob : options.knobs) state.Put(knob);
  engine->modelStatusChanged.store(false);
  if (engine->UnserializeState(state, 0) != state.Size()) {
    std::cerr << "stompforge-play-pedal: the state was not taken\n";
    return 1;
  }
  const auto requested = std::chrono::steady_clock::now();

  engine->SetSampleRate(options.sampleRate);
  engine->SetBlockSize(64);
  engine->OnReset();

  // The loader answers the state's request no sooner than 70 ms after it; an earlier
  // answer belongs to the constructor's first request.
  const auto limit = requested + std::chrono::seconds(20);
  bool answered = false;
  while (!answered && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (engine->modelStatusChanged.exchange(false))
      answered = std::chrono::steady_clock::now() - requested >= std::chrono::milliseconds(70);
  }
  std::string loaded;
  {
    std::lock_guard<std::mutex> lock(engine->namEngine.statusMutex);
    loaded = engine->namEngine.loadedPath;
  }
  if (!answered || loaded.empty()) {
    std::cerr << "stompforge-play-pedal: no capture loaded\n";
    return 1;
  }
  std::cerr << fs::path(loaded).lexically_relative(linked).string() << "\n";

  std::vector<double> output(input.size(), 0.0);
  std::vector<double> in(static_cast<size_t>(options.block)), spare(in.size());
  std::vector<double> out(in.size());
  const auto run = [&](const double* from, double* to, int n) {
    if (from)
      std::copy(from, from + n, in.begin());
    else
      std::fill(in.begin(), in.begin() + n, 0.0);
    double* inputs[1] = {in.data()};
    double* outputs[2] = {out.data(), spare.data()};
    engine->ProcessBlock(inputs, outputs, n);
    if (to) std::copy(out.begin(), out.begin() + n, to);
  };
  // Silence through the fade-out of nothing and the fade-in of the capture.
  const int fade = std::max(1, static_cast<int>(options.sampleRate * 0.005 + 0.5));
  for (int done = 0; done < 2 * fade; done += options.block)
    run(nullptr, nullptr, std::min(options.block, 2 * fade - done));
  for (size_t done = 0; done < input.size(); done += static_cast<size_t>(options.block)) {
    const int n =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(options.block), input.size() - done));
    run(input.data() + done, output.data() + done, n);
  }
  engine.reset();
  if (!tools::WriteSamples(options.output, output)) {
    std::cerr << "stompforge-play-pedal: cannot write " << options.output << "\n";
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseArguments(argc, argv, options, problem)) return tools::Usage(kTool, kUsage, problem);
  return Play(options);
}
