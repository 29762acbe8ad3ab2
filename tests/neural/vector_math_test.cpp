#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "neural/vector_math.h"

namespace neural::vector_math {
namespace {

// Every lane of Quotient(a, b) against the quotient in double: within one float ulp of it,
// over denominators and numerators from tiny to large (the LSTM divides by Q, in [0.0049, 0.9]).
template <class P>
void ExpectQuotientsWithinAnUlp() {
  using namespace Eigen::internal;
  constexpr int kWidth = static_cast<int>(sizeof(P) / sizeof(float));
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  for (int exponentB = -30; exponentB <= 30; exponentB += 3) {
    for (int exponentA = -30; exponentA <= 30; exponentA += 5) {
      EIGEN_ALIGN_MAX float a[kWidth], b[kWidth], q[kWidth];
      for (int lane = 0; lane < kWidth; lane++) {
        a[lane] = (lane % 2 ? -1.0f : 1.0f) * std::ldexp(mantissa(rng), exponentA);
        b[lane] = std::ldexp(mantissa(rng), exponentB);
      }
      pstore(q, Quotient(pload<P>(a), pload<P>(b)));
      for (int lane = 0; lane < kWidth; lane++) {
        const double exact = static_cast<double>(a[lane]) / b[lane];
        const double ulp = std::ldexp(1.0, std::ilogb(exact) - 23);
        EXPECT_LE(std::fabs(q[lane] - exact), ulp)
            << a[lane] << " / " << b[lane] << " (" << kWidth << " lanes)";
      }
    }
  }
}

TEST(VectorMath, QuotientIsWithinAnUlpOnEveryPacketWidth) {
  ExpectQuotientsWithinAnUlp<Packet>();
  ExpectQuotientsWithinAnUlp<WidePacket>();
}

}  // namespace
}  // namespace neural::vector_math
