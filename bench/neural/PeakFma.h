#pragma once
// This core's peak multiply-add rate, measured with a tight loop of independent fused
// multiply-adds, as the yardstick for the efficiency figures of the model benchmarks.

namespace neural::bench {

// Multiply-adds per second (one FMA lane = one multiply-add) of `lanes`-wide FMAs: 8 (AVX2)
// or 16 (AVX-512). 0 when the CPU lacks the instruction set. Measured once per width on
// first call (best of several thread-CPU-time runs) and cached.
double PeakMultiplyAddsPerSecond(int lanes);

// Runs the measuring loop once: `rounds` rounds of FMAs on independent accumulators;
// returns the multiply-adds done. For a benchmark of the peak itself.
double RunFmaLoop(int lanes, long rounds);

}  // namespace neural::bench
