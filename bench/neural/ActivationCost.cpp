#include "bench/neural/ActivationCost.h"

#include <algorithm>
#include <vector>

#include "bench/neural/BenchModels.h"
#include "bench/neural/PeakFma.h"
#include "neural/vector_math.h"

namespace neural::bench {

double TanhPacketInMultiplyAdds() {
  const int lanes = vector_math::kWideLanes;
  const double peak = PeakMultiplyAddsPerSecond(lanes);
  if (peak <= 0) return 0.0;
  // 4 KB: in cache, and long enough that the loop's own overhead does not count. Applied in
  // place over and over, the values shrink slowly towards zero but stay normal floats.
  std::vector<float> values(1024);
  for (size_t i = 0; i < values.size(); i++)
    values[i] = (static_cast<float>(i) - 512.0f) / 128.0f;
  constexpr int kPasses = 2000;
  double best = 0.0;
  for (int run = 0; run < 15; run++) {
    const double start = ThreadSeconds();
    for (int pass = 0; pass < kPasses; pass++) {
      vector_math::Tanh(values.data(), static_cast<long>(values.size()));
      benchmark::ClobberMemory();
    }
    const double seconds = ThreadSeconds() - start;
    const double packets = static_cast<double>(kPasses) * static_cast<double>(values.size()) / lanes;
    if (seconds > 0) best = std::max(best, packets / seconds);
  }
  benchmark::DoNotOptimize(values.data());
  // Packets per second against packet-wide multiply-adds per second.
  return best > 0 ? (peak / lanes) / best : 0.0;
}

}  // namespace neural::bench
