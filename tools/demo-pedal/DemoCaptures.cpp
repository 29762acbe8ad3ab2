#include "tools/demo-pedal/DemoCaptures.h"

#include <cmath>
#include <initializer_list>
#include <utility>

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
  std::vector<float> weights;
  const auto add = [&weights](std::initializer_list<float> values) {
    weights.insert(weights.end(), values);
  };
  add({0.0f, 0.0f});   // input gate, opened by its bias
  add({0.0f, 0.0f});   // forget gate, shut by its bias: nothing carries from sample to sample
  add({drive, 0.0f});  // candidate: tanh(drive * in)
  add({0.0f, 0.0f});   // output gate, opened by its bias
  add({kOpen, kShut, 0.0f, kOpen});  // the four biases
  add({0.0f, 0.0f});                 // first output and cell state
  add({static_cast<float>(capture.level), 0.0f});
  return {{"version", "0.5.4"},
          {"architecture", "LSTM"},
          {"config", {{"num_layers", 1}, {"input_size", 1}, {"hidden_size", 1}}},
          {"weights", weights},
          {"sample_rate", 48000}};
}

}  // namespace demo
