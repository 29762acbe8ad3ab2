// stompforge-render MODEL.nam IN OUT [--block N] [--sample-rate R] [--size S] [--no-prewarm]
//                   [--fast-tanh]
// Runs a capture over raw little-endian float64 mono samples, the way the engine does:
// load, optional slimmable size, ResetAndPrewarm(R, N), then blocks of N frames.
// Exit status: 0 done, 1 the model did not load (message on stderr, no output file),
// 2 bad arguments or unreadable input, 3 the output could not be written.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "neural/activations.h"
#include "neural/get_dsp.h"
#include "tools/common/RawSamples.h"
#include "tools/common/ToolArguments.h"

namespace {

struct Options {
  std::string model, input, output;
  int block = 64;
  double sampleRate = 48000.0;
  bool hasSize = false;
  double size = 1.0;
  bool prewarm = true;
  bool fastTanh = false;
};

constexpr const char* kTool = "stompforge-render";
constexpr const char* kUsage =
    "stompforge-render MODEL.nam IN OUT [--block N] [--sample-rate R] [--size S] [--no-prewarm] "
    "[--fast-tanh]";

bool ParseArguments(int argc, char** argv, Options& options, std::string& problem) {
  tools::ArgumentReader args(argc, argv);
  const auto take = [&](const std::string& arg) {
    if (arg == "--block") return args.Block(options.block);
    if (arg == "--sample-rate") return args.SampleRate(options.sampleRate);
    if (arg == "--size") {
      options.hasSize = true;
      return args.Number(options.size);
    }
    if (arg == "--no-prewarm") {
      options.prewarm = false;
      return true;
    }
    if (arg == "--fast-tanh") {
      options.fastTanh = true;
      return true;
    }
    return args.Other(arg);
  };
  const bool ok = args.Read(take, "MODEL.nam IN OUT", options.model, options.input, options.output);
  problem = args.Problem();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseArguments(argc, argv, options, problem)) return tools::Usage(kTool, kUsage, problem);

  if (options.fastTanh) neural::activations::Activation::enable_fast_tanh();
  std::unique_ptr<neural::DSP> model;
  try {
    model = neural::get_dsp(std::filesystem::path(options.model));
    if (!model) throw std::runtime_error("No model was built.");
    if (options.hasSize)
      if (auto* slimmable = dynamic_cast<neural::SlimmableModel*>(model.get()))
        slimmable->SetSlimmableSize(options.size);
    if (options.prewarm) {
      model->ResetAndPrewarm(options.sampleRate, options.block);
    } else {
      model->SetPrewarmOnReset(false);  // a plain Reset would prewarm by default
      model->Reset(options.sampleRate, options.block);
    }
  } catch (const std::exception& error) {
    std::cerr << error.what();
    const std::string text = error.what();
    if (text.empty() || text.back() != '\n') std::cerr << "\n";
    return 1;
  }

  std::vector<double> input;
  if (!tools::ReadSamples(options.input, input)) {
    std::cerr << "stompforge-render: cannot read " << options.input << " as float64 samples\n";
    return 2;
  }
  std::vector<double> output(input.size(), 0.0);
  const int inChannels = model->NumInputChannels();
  const int outChannels = model->NumOutputChannels();
  // Extra model channels get silence in and are discarded out: the files are mono.
  std::vector<std::vector<double>> extraIn(static_cast<size_t>(inChannels),
                                           std::vector<double>(options.block, 0.0));
  std::vector<std::vector<double>> extraOut(static_cast<size_t>(outChannels),
                                            std::vector<double>(options.block, 0.0));
  std::vector<double*> in(static_cast<size_t>(inChannels)), out(static_cast<size_t>(outChannels));
  for (size_t done = 0; done < input.size(); done += static_cast<size_t>(options.block)) {
    const int n =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(options.block), input.size() - done));
    for (int c = 0; c < inChannels; c++) in[c] = c == 0 ? input.data() + done : extraIn[c].data();
    for (int c = 0; c < outChannels; c++)
      out[c] = c == 0 ? output.data() + done : extraOut[c].data();
    model->process(in.data(), out.data(), n);
  }
  if (!tools::WriteSamples(options.output, output)) {
    std::cerr << "stompforge-render: cannot write " << options.output << "\n";
    return 3;
  }
  return 0;
}
