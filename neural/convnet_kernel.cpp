#include "neural/convnet_kernel.h"

#include <immintrin.h>

namespace neural::convnet {

#if defined(__AVX512F__)
namespace {

// Eigen's float tanh, to the bit (its clamp, rational function and small-argument branch); NaN
// stays NaN.
inline __m512 Tanh(__m512 input) noexcept {
  const __m512 x = _mm512_max_ps(_mm512_min_ps(input, _mm512_set1_ps(7.99881172180175781f)),
                                 _mm512_set1_ps(-7.99881172180175781f));
  const __m512 x2 = _mm512_mul_ps(x, x);
  __m512 p = _mm512_fmadd_ps(x2, _mm512_set1_ps(-2.76076847742355e-16f),
                             _mm512_set1_ps(2.00018790482477e-13f));
  p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(-8.60467152213735e-11f));
  p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(5.12229709037114e-08f));
  p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(1.48572235717979e-05f));
  p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(6.37261928875436e-04f));
  p = _mm512_fmadd_ps(x2, p, _mm512_set1_ps(4.89352455891786e-03f));
  p = _mm512_mul_ps(x, p);
  __m512 q = _mm512_fmadd_ps(x2, _mm512_set1_ps(1.19825839466702e-06f),
                             _mm512_set1_ps(1.18534705686654e-04f));
  q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(2.26843463243900e-03f));
  q = _mm512_fmadd_ps(x2, q, _mm512_set1_ps(4.89352518554385e-03f));
  // Below 4e-4, and for NaN, the input itself: one comparison for both.
  const __mmask16 itself =
      _mm512_cmp_ps_mask(_mm512_abs_ps(input), _mm512_set1_ps(0.0004f), _CMP_NGE_UQ);
  return _mm512_mask_blend_ps(itself, _mm512_div_ps(p, q), input);
}

// A tile's sums waiting for their tanh, which runs after the next tile's products are issued:
// the tanh takes about as long as the products, and right after its own tile it waits on that
// tile's last sums, where one tile later it overlaps the next tile's multiply-adds (the 16-channel
// model ran 6 % faster). Interleaving it packet by packet with the next tile's depth steps gained
// nothing more, and tiles of 16 frames instead of 8 were slower.
constexpr int kColumns = 8;
struct Pending {
  __m512 sums[kColumns];
  float* out = nullptr;
  long outStride = 0;
  int count = 0;
  __mmask16 mask = 0;

  void Finish() noexcept {
    for (int c = 0; c < count; c++) _mm512_mask_storeu_ps(out + c * outStride, mask, Tanh(sums[c]));
    count = 0;
  }
};

// Rows row0 .. row0 + 15 (those in mask) of C frames from col0: their sums, and the tanh of the
// tile before.
template <int C>
inline void Tile(Pending& pending, float* out, long rows, const float* const taps[2], long depth,
                 const float* const inputs[2], long inputStride, const float* bias, long row0,
                 long col0, __mmask16 mask) noexcept {
  __m512 acc[C];
  const __m512 start = _mm512_maskz_loadu_ps(mask, bias + row0);
#pragma GCC unroll 16
  for (int c = 0; c < C; c++) acc[c] = start;
  for (int k = 0; k < 2; k++) {
    const float* w = taps[k] + row0;
    const float* x = inputs[k] + col0 * inputStride;
    for (long i = 0; i < depth; i++, w += rows) {
      const __m512 wp = _mm512_maskz_loadu_ps(mask, w);
#pragma GCC unroll 16
      for (int c = 0; c < C; c++)
        acc[c] = _mm512_fmadd_ps(wp, _mm512_set1_ps(x[c * inputStride + i]), acc[c]);
    }
  }
  pending.Finish();
#pragma GCC unroll 16
  for (int c = 0; c < C; c++) pending.sums[c] = acc[c];
  pending.out = out + col0 * rows + row0;
  pending.outStride = rows;
  pending.count = C;
  pending.mask = mask;
}

}  // namespace

bool ConvolveTanh(float* out, long rows, long frames, const float* tap0, const float* tap1,
                  long depth, const float* earlier, const float* current, long inputStride,
                  const float* bias) noexcept {
  // Rows in packets of 16 (the last one masked), frames in tiles of kColumns. Up to 8 rows the
  // block product's packets of several depth steps fill more lanes.
  if (rows <= 8) return false;
  const float* const taps[2] = {tap0, tap1};
  const float* const inputs[2] = {earlier, current};
  Pending pending;
  for (long row0 = 0; row0 < rows; row0 += 16) {
    const long lanes = rows - row0 < 16 ? rows - row0 : 16;
    const auto mask = static_cast<__mmask16>((1u << lanes) - 1u);
    long col = 0;
    for (; col + kColumns <= frames; col += kColumns)
      Tile<kColumns>(pending, out, rows, taps, depth, inputs, inputStride, bias, row0, col, mask);
    for (; col < frames; col++)
      Tile<1>(pending, out, rows, taps, depth, inputs, inputStride, bias, row0, col, mask);
  }
  pending.Finish();
  return true;
}

#else

bool ConvolveTanh(float*, long, long, const float*, const float*, long, const float*, const float*,
                  long, const float*) noexcept {
  return false;
}

#endif

}  // namespace neural::convnet
