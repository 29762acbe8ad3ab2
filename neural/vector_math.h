#pragma once
// Vectorised element-wise math shared by the activations and the LSTM cell.
// audio thread: everything here works in place and allocates nothing.

#include <limits>

#include <Eigen/Core>

#include "neural/dsp_flags.h"

namespace neural::vector_math {

// The SIMD packet the hand-written kernels use. On AVX-512 machines the 8-wide packet is
// kept: hidden sizes of common captures are multiples of 8, and 16-wide rows would pad them.
#if defined(EIGEN_VECTORIZE_AVX512)
using Packet = Eigen::internal::packet_traits<float>::half;
#else
using Packet = Eigen::internal::packet_traits<float>::type;
#endif
inline constexpr int kLanes = static_cast<int>(sizeof(Packet) / sizeof(float));

// Beyond this magnitude the rational approximation is flat (its limit is 1.00808); clamping
// keeps x^4 from overflowing into inf / inf.
inline constexpr float kFastTanhClamp = 1.0e6f;

// The rational tanh approximation of the fast-tanh switch.
inline float FastTanh(float x) {
  x = x > kFastTanhClamp ? kFastTanhClamp : (x < -kFastTanhClamp ? -kFastTanhClamp : x);
  const float a = x < 0.0f ? -x : x;
  const float s = x * x;
  const float numerator = x * ((a * 0.82122666f + 0.89322984f) * s + (a * 2.4555075f + 2.4555075f));
  const float d = x * 0.8146427f * a + x;
  const float denominator = (d < 0.0f ? -d : d) * (s + 2.4450665f) + 2.4450665f;
  return numerator / denominator;
}

// The same on a packet of any width.
template <class P>
inline P FastTanhPacket(P x) {
  using namespace Eigen::internal;
  x = pmax(pmin(x, pset1<P>(kFastTanhClamp)), pset1<P>(-kFastTanhClamp));
  const P a = pabs(x);
  const P s = pmul(x, x);
  const P numerator =
      pmul(x, padd(pmul(padd(pmul(a, pset1<P>(0.82122666f)), pset1<P>(0.89322984f)), s),
                   padd(pmul(a, pset1<P>(2.4555075f)), pset1<P>(2.4555075f))));
  const P d = padd(pmul(pmul(x, pset1<P>(0.8146427f)), a), x);
  const P denominator = padd(pmul(pabs(d), padd(s, pset1<P>(2.4450665f))), pset1<P>(2.4450665f));
  return pdiv(numerator, denominator);
}

// The rational function (and clamp) of Eigen's float tanh, within 3e-7 of the exact value:
// tanh(x) = x P(x^2) / Q(x^2), the coefficients from the constant term up.
inline constexpr float kTanhP[7] = {
    4.89352455891786e-03f,  6.37261928875436e-04f, 1.48572235717979e-05f, 5.12229709037114e-08f,
    -8.60467152213735e-11f, 2.00018790482477e-13f, -2.76076847742355e-16f};
inline constexpr float kTanhQ[4] = {4.89352518554385e-03f, 2.26843463243900e-03f,
                                    1.18534705686654e-04f, 1.19825839466702e-06f};
#ifdef EIGEN_VECTORIZE_FMA
inline constexpr float kTanhClamp = 7.99881172180175781f;
#else
inline constexpr float kTanhClamp = 7.90531110763549805f;
#endif

// Eigen's rational tanh: within 3e-7 of the exact value over the whole float range.
template <class P>
inline P TanhPacket(const P& x) {
  return Eigen::internal::ptanh(x);
}

// The widest packet, for element-wise loops.
using WidePacket = Eigen::internal::packet_traits<float>::type;
inline constexpr int kWideLanes = static_cast<int>(sizeof(WidePacket) / sizeof(float));

// data[i] = op(data[i]) a whole packet at a time; the last partial packet goes through a
// padded copy, so an element's result does not depend on where it sits in the array (Eigen's
// array select has no packet form here and would run element by element).
template <class Op>
inline void ApplyPackets(float* data, long size, Op op) noexcept {
  using namespace Eigen::internal;
  long i = 0;
  for (; i + kWideLanes <= size; i += kWideLanes)
    pstoreu(data + i, op(ploadu<WidePacket>(data + i)));
  if (i < size) {
    EIGEN_ALIGN_MAX float tail[kWideLanes] = {};
    for (long j = i; j < size; j++) tail[j - i] = data[j];
    pstore(tail, op(pload<WidePacket>(tail)));
    for (long j = i; j < size; j++) data[j] = tail[j - i];
  }
}

// tanh of a packet; NaN stays NaN (the clamped approximation would turn it into +-1).
template <class P>
inline P TanhKeepingNaN(const P& x) noexcept {
  using namespace Eigen::internal;
  return pselect(pcmp_eq(x, x), TanhPacket(x), x);
}

#if defined(EIGEN_VECTORIZE_AVX512)
// Eigen's clamp and rational function spelled out, without its small-argument branch: below
// 4e-4 the rational function is within 1e-10 of the argument itself, and the branch's three
// operations (of seventeen) cost about 4 % of a packet's time. NaN needs no select either: min
// and max return their second operand when one is NaN, so with the input second the clamp
// passes NaN through and the rational function keeps it.
template <>
inline Eigen::internal::Packet16f TanhKeepingNaN(const Eigen::internal::Packet16f& input) noexcept {
  const __m512 x =
      _mm512_max_ps(_mm512_set1_ps(-kTanhClamp), _mm512_min_ps(_mm512_set1_ps(kTanhClamp), input));
  const __m512 x2 = _mm512_mul_ps(x, x);
  __m512 p = _mm512_fmadd_ps(x2, _mm512_set1_ps(kTanhP[6]), _mm512_set1_ps(kTanhP[5]));
  for (int k = 4; k >= 0; k--) p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(kTanhP[k]));
  p = _mm512_mul_ps(x, p);
  __m512 q = _mm512_fmadd_ps(x2, _mm512_set1_ps(kTanhQ[3]), _mm512_set1_ps(kTanhQ[2]));
  for (int k = 1; k >= 0; k--) q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(kTanhQ[k]));
  return _mm512_div_ps(p, q);
}
#endif

// a / b for a positive, normal b, within about an ulp: where the instruction set has a 14-bit
// reciprocal estimate, a times the estimate, corrected by one Newton step. For chains that wait
// on the quotient: the estimate does not wait for a, and the rest takes less latency than a
// division.
template <class P>
inline P Quotient(const P& a, const P& b) noexcept {
  return Eigen::internal::pdiv(a, b);
}
#if defined(EIGEN_VECTORIZE_AVX512)
// a / b from r, b's reciprocal estimate: a r, corrected by the Newton step's error 1 - b r.
inline __m512 OneMinusProduct(__m512 b, __m512 r) noexcept {
  return _mm512_fnmadd_ps(b, r, _mm512_set1_ps(1.0f));
}
#if defined(__AVX512VL__) && defined(__FMA__)
inline __m256 OneMinusProduct(__m256 b, __m256 r) noexcept {
  return _mm256_fnmadd_ps(b, r, _mm256_set1_ps(1.0f));
}
#endif
template <class P>
inline P RefinedQuotient(const P& a, const P& b, const P& r) noexcept {
  using namespace Eigen::internal;
  const P y = pmul(a, r);
  return pmadd(y, OneMinusProduct(b, r), y);
}
template <>
inline Eigen::internal::Packet16f Quotient(const Eigen::internal::Packet16f& a,
                                           const Eigen::internal::Packet16f& b) noexcept {
  return RefinedQuotient(a, b, _mm512_rcp14_ps(b));
}
#if defined(__AVX512VL__) && defined(__FMA__)
template <>
inline Eigen::internal::Packet8f Quotient(const Eigen::internal::Packet8f& a,
                                          const Eigen::internal::Packet8f& b) noexcept {
  return RefinedQuotient(a, b, _mm256_rcp14_ps(b));
}
#endif
#endif

// tanh in place.
inline void Tanh(float* data, long size) noexcept {
  ApplyPackets(data, size, [](const WidePacket& x) { return TanhKeepingNaN(x); });
}

// 1 / (1 + exp(-x)) in place.
inline void Sigmoid(float* data, long size) noexcept {
  using namespace Eigen::internal;
  ApplyPackets(data, size, [](const WidePacket& x) {
    const WidePacket one = pset1<WidePacket>(1.0f);
    return pdiv(one, padd(pexp(pnegate(x)), one));
  });
}

// x / (1 + exp(-x)) in place; -inf gives 0 rather than -inf * 0.
inline void Swish(float* data, long size) noexcept {
  using namespace Eigen::internal;
  ApplyPackets(data, size, [](const WidePacket& x) {
    const WidePacket one = pset1<WidePacket>(1.0f);
    const WidePacket y = pmul(x, pdiv(one, padd(pexp(pnegate(x)), one)));
    return pselect(pcmp_eq(x, pset1<WidePacket>(-std::numeric_limits<float>::infinity())), pzero(x),
                   y);
  });
}

// Sum of a[i] * b[i] for i < n.
inline float Dot(const float* a, const float* b, long n) noexcept {
  using namespace Eigen::internal;
  Packet acc0 = pset1<Packet>(0.0f), acc1 = acc0, acc2 = acc0, acc3 = acc0;
  long i = 0;
  for (; i + 4 * kLanes <= n; i += 4 * kLanes) {
    acc0 = pmadd(ploadu<Packet>(a + i), ploadu<Packet>(b + i), acc0);
    acc1 = pmadd(ploadu<Packet>(a + i + kLanes), ploadu<Packet>(b + i + kLanes), acc1);
    acc2 = pmadd(ploadu<Packet>(a + i + 2 * kLanes), ploadu<Packet>(b + i + 2 * kLanes), acc2);
    acc3 = pmadd(ploadu<Packet>(a + i + 3 * kLanes), ploadu<Packet>(b + i + 3 * kLanes), acc3);
  }
  for (; i + kLanes <= n; i += kLanes)
    acc0 = pmadd(ploadu<Packet>(a + i), ploadu<Packet>(b + i), acc0);
  float sum = predux(padd(padd(acc0, acc1), padd(acc2, acc3)));
  for (; i < n; i++) sum += a[i] * b[i];
  return sum;
}

// out[t] = bias + sum over i < taps of weight[i] * signal[t + i], for t < frames.
// Four neighbouring outputs share each weight load.
inline void Correlate(const float* weight, long taps, const float* signal, float bias, double* out,
                      long frames) noexcept {
  using namespace Eigen::internal;
  long t = 0;
  for (; t + 4 <= frames; t += 4) {
    Packet acc[4][2];
    for (auto& row : acc) row[0] = row[1] = pset1<Packet>(0.0f);
    long i = 0;
    for (; i + 2 * kLanes <= taps; i += 2 * kLanes) {
      const Packet w0 = ploadu<Packet>(weight + i);
      const Packet w1 = ploadu<Packet>(weight + i + kLanes);
      for (int k = 0; k < 4; k++) {
        acc[k][0] = pmadd(w0, ploadu<Packet>(signal + t + k + i), acc[k][0]);
        acc[k][1] = pmadd(w1, ploadu<Packet>(signal + t + k + i + kLanes), acc[k][1]);
      }
    }
    for (int k = 0; k < 4; k++) {
      float sum = predux(padd(acc[k][0], acc[k][1]));
      for (long j = i; j < taps; j++) sum += weight[j] * signal[t + k + j];
      out[t + k] = static_cast<double>(bias + sum);
    }
  }
  for (; t < frames; t++) out[t] = static_cast<double>(bias + Dot(weight, signal + t, taps));
}

}  // namespace neural::vector_math
