#include "tools/demo-pedal/DemoCaptures.h"

#include <cmath>

namespace demo {
namespace {

// sigmoid(30) is 1 and sigmoid(-30) 0 to within 1e-13: the gates stay put for any input.
constexpr float kOpen = 30.0f;
constexpr float kShut = -30.0f;
// Every setting peaks at 0.7, well below full scale, so turning the knob changes the
// grit more than the loudness.
constexpr double kPeak = 0.7;

}  // namespace

const std::vector<DemoCapture>& DemoCaptures() {
  static const std::vector<DemoCapture> captures = [] {
    std::vector<DemoCapture> list;
    for (const auto& [name, drive] : {std::pair{"Drive_2.nam", 1.5}, std::pair{"Drive_5.nam", 3.0},
                                      std::pair{"Drive_8.nam", 6.0}})
      list.push_back({name, drive, kPeak / std::tanh(1.0)});
    return list;
  }();
  return captures;
}

nlohmann::json CaptureFile(const DemoCapture& capture) {
  // The file's order for one unit of input size 1: the gate rows input, forget, candidate,
  // output, each [weight of the input, weight of the previous output]; the four biases; the
  // first output and cell state; the head's weight and bias.
  const auto drive = static_cast<float>(capture.drive);
  const std::vector<float> weights = {
      0.0f,  0.0f,   // input gate: open
      0.0f,  0.0f,   // forget gate: shut, so no state carries from one sample to the next
      drive, 0.0f,   // candidate: tanh(drive * in)
      0.0f,  0.0f,   // output gate: open
      kOpen, kShut, 0.0f, kOpen,  // biases
      0.0f,  0.0f,                // first output and cell state
      static_cast<float>(capture.level), 0.0f};
  return {{"version", "0.5.4"},
          {"architecture", "LSTM"},
          {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}}},
          {"weights", weights},
          {"sample_rate", 48000}};
}

}  // namespace demo
