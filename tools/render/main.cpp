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

int Usage(const std::string& problem) {
  std::cerr << "stompforge-render: " << problem << "\n"
            << "usage: stompforge-render MODEL.nam IN OUT [--block N] [--sample-rate R] [--size S] "
               "[--no-prewarm] "
               "[--fast-tanh]\n";
  return 2;
}

bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

bool ParseArguments(int argc, char** argv, Options& options, std::string& problem) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const auto next = [&](double& value) {
      if (i + 1 >= argc || !ParseNumber(argv[i + 1], value)) {
        problem = arg + " needs a number";
        return false;
      }
      i++;
      return true;
    };
    double value = 0.0;
    if (arg == "--block") {
      if (!next(value)) return false;
      if (value < 1 || value > (1 << 20) || value != static_cast<int>(value)) {
        problem = "--block must be a whole number from 1 to 1048576";
        return false;
      }
      options.block = static_cast<int>(value);
    } else if (arg == "--sample-rate") {
      if (!next(value)) return false;
      if (!(value > 0)) {
        problem = "--sample-rate must be positive";
        return false;
      }
      options.sampleRate = value;
    } else if (arg == "--size") {
      if (!next(value)) return false;
      options.hasSize = true;
      options.size = value;
    } else if (arg == "--no-prewarm") {
      options.prewarm = false;
    } else if (arg == "--fast-tanh") {
      options.fastTanh = true;
    } else if (arg.rfind("--", 0) == 0) {
      problem = "unknown option " + arg;
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) {
    problem = "expected MODEL.nam IN OUT";
    return false;
  }
  options.model = positional[0];
  options.input = positional[1];
  options.output = positional[2];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  if (!ParseArguments(argc, argv, options, problem)) return Usage(problem);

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
