#include "neural/convnet_kernel.h"

#include <immintrin.h>

#include "neural/vector_math.h"

namespace neural::convnet {

#if defined(__AVX512F__)
namespace {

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
    for (int c = 0; c < count; c++)
      _mm512_mask_storeu_ps(out + c * outStride, mask, vector_math::TanhKeepingNaN(sums[c]));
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
