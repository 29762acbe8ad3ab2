/*
 * Measures how many single-precision multiply-adds per second the calling thread reaches at a
 * vector width of 8 or 16 lanes. A peak request runs a timed series of loops on its first call and
 * keeps the best rate for later calls. Each run goes through the same entry point that benchmarks
 * can call directly, which checks the CPU before it picks an assembly loop. Zero means that no
 * work was done or no rate is known, so callers test for it before dividing.
 */
#include "bench/neural/PeakFma.h"

#include <time.h>

#include <algorithm>

namespace neural::bench {
namespace {

// Written in assembly so that the accumulators stay in registers: twelve independent chains
// of 8-wide FMAs cover the FMA latency on two pipes and fit, with the two operands, in the 16
// vector registers of AVX2; twenty-four 16-wide chains fit in the 32 of AVX-512.
constexpr int kChains8 = 12;
// Each constant must equal the number of vfmadd231ps lines in its loop: the work is computed from
// it, not counted, so a chain added to the assembly alone would leave the reported rate too low.
constexpr int kChains16 = 24;

// Runs only after Supported(8) has said yes, as the instructions fault on a CPU without them.
// Operands and accumulators all start at zero, so every result stays zero and no subnormal value
// can slow the loop.
__attribute__((target("avx2,fma"))) double Loop8(long rounds) {
  // The loop tests its counter at the bottom: a start at 0 would be decremented to -1 and run on
  // through almost the whole 64-bit range.
  if (rounds <= 0) return 0.0;
  // The assembly counts this copy down to zero, while rounds stays intact for the result.
  long count = rounds;
  // Nothing reads count afterwards, so without volatile the compiler could drop the whole loop.
  __asm__ volatile(
      "vxorps %%ymm0, %%ymm0, %%ymm0\n\t"
      "vxorps %%ymm1, %%ymm1, %%ymm1\n\t"
      "vxorps %%ymm2, %%ymm2, %%ymm2\n\t"
      "vxorps %%ymm3, %%ymm3, %%ymm3\n\t"
      "vxorps %%ymm4, %%ymm4, %%ymm4\n\t"
      "vxorps %%ymm5, %%ymm5, %%ymm5\n\t"
      "vxorps %%ymm6, %%ymm6, %%ymm6\n\t"
      "vxorps %%ymm7, %%ymm7, %%ymm7\n\t"
      "vxorps %%ymm8, %%ymm8, %%ymm8\n\t"
      "vxorps %%ymm9, %%ymm9, %%ymm9\n\t"
      "vxorps %%ymm10, %%ymm10, %%ymm10\n\t"
      "vxorps %%ymm11, %%ymm11, %%ymm11\n\t"
      "vxorps %%ymm12, %%ymm12, %%ymm12\n\t"
      "vxorps %%ymm13, %%ymm13, %%ymm13\n\t"
      "1:\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm0\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm1\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm2\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm3\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm4\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm5\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm6\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm7\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm8\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm9\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm10\n\t"
      "vfmadd231ps %%ymm12, %%ymm13, %%ymm11\n\t"
      "dec %0\n\t"
      "jnz 1b\n\t"
      "vzeroupper\n\t"
      : "+r"(count)
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "cc");
  // 10 rounds give 10 * 12 * 8 = 960 multiply-adds. Converting first keeps the product out of
  // integer arithmetic, where it could overflow.
  return static_cast<double>(rounds) * kChains8 * 8;
}

// Clears its registers with vpxord because the 512-bit vxorps would need AVX-512DQ beyond the
// avx512f checked for. One round is 24 * 16 = 384 multiply-adds.
__attribute__((target("avx512f"))) double Loop16(long rounds) {
  if (rounds <= 0) return 0.0;
  long count = rounds;
  __asm__ volatile(
      "vpxord %%zmm0, %%zmm0, %%zmm0\n\t"
      "vpxord %%zmm1, %%zmm1, %%zmm1\n\t"
      "vpxord %%zmm2, %%zmm2, %%zmm2\n\t"
      "vpxord %%zmm3, %%zmm3, %%zmm3\n\t"
      "vpxord %%zmm4, %%zmm4, %%zmm4\n\t"
      "vpxord %%zmm5, %%zmm5, %%zmm5\n\t"
      "vpxord %%zmm6, %%zmm6, %%zmm6\n\t"
      "vpxord %%zmm7, %%zmm7, %%zmm7\n\t"
      "vpxord %%zmm8, %%zmm8, %%zmm8\n\t"
      "vpxord %%zmm9, %%zmm9, %%zmm9\n\t"
      "vpxord %%zmm10, %%zmm10, %%zmm10\n\t"
      "vpxord %%zmm11, %%zmm11, %%zmm11\n\t"
      "vpxord %%zmm12, %%zmm12, %%zmm12\n\t"
      "vpxord %%zmm13, %%zmm13, %%zmm13\n\t"
      "vpxord %%zmm14, %%zmm14, %%zmm14\n\t"
      "vpxord %%zmm15, %%zmm15, %%zmm15\n\t"
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\t"
      "vpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\t"
      "vpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\t"
      "vpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\t"
      "vpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\t"
      "vpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "1:\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm0\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm1\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm2\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm3\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm4\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm5\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm6\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm7\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm8\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm9\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm10\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm11\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm12\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm13\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm14\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm15\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm16\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm17\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm18\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm19\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm20\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm21\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm22\n\t"
      "vfmadd231ps %%zmm24, %%zmm25, %%zmm23\n\t"
      "dec %0\n\t"
      "jnz 1b\n\t"
      "vzeroupper\n\t"
      : "+r"(count)
      :
      : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
        "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20",
        "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "cc");
  return static_cast<double>(rounds) * kChains16 * 16;
}

bool Supported(int lanes) {
  if (lanes == 8) return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (lanes == 16) return __builtin_cpu_supports("avx512f");
  return false;
}

// CPU time of the calling thread, so spells in which it is descheduled do not count.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double Measure(int lanes) {
  if (!Supported(lanes)) return 0.0;
  // Best of several short runs: other processes only ever make a run slower.
  double best = 0.0;
  // At 8 lanes one run is 2,000,000 * 96 = 192 million multiply-adds.
  constexpr long kRounds = 2'000'000;
  for (int run = 0; run < 15; run++) {
    const double start = ThreadSeconds();
    const double done = RunFmaLoop(lanes, kRounds);
    const double seconds = ThreadSeconds() - start;
    // A clock that did not advance gives no rate, so that run is skipped.
    if (seconds > 0) best = std::max(best, done / seconds);
  }
  return best;
}

}  // namespace

double RunFmaLoop(int lanes, long rounds) {
  if (!Supported(lanes)) return 0.0;
  // Supported has already refused other widths, so the second branch means 8.
  return lanes == 16 ? Loop16(rounds) : Loop8(rounds);
}

double PeakMultiplyAddsPerSecond(int lanes) {
  if (lanes == 8) {
    // A static per width keeps a request for 8 lanes from running the 16-wide loop. The first call
    // pays for all fifteen runs, and concurrent callers wait for it.
    static const double peak = Measure(8);
    return peak;
  }
  if (lanes == 16) {
    static const double peak = Measure(16);
    return peak;
  }
  return 0.0;
}

}  // namespace neural::bench
