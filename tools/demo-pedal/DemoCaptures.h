#pragma once
// The demo pedal's captures: a soft drive at three settings, computed here rather than
// trained, so that a fresh checkout has something to play. Each is a one-unit LSTM whose
// gates are pinned open or shut, which leaves a memoryless curve
//   out = level * tanh(tanh(drive * in)),
// gain `level * drive` for quiet input and never louder than `level * tanh(1)`.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace demo {

struct DemoCapture {
  std::string fileName;  // carries the Drive knob's value, as captures name their settings
  double drive = 1.0;
  double level = 1.0;
};

const std::vector<DemoCapture>& DemoCaptures();

// The ".nam" document of one of them.
nlohmann::json CaptureFile(const DemoCapture& capture);

}  // namespace demo
