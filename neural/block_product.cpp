#include "neural/block_product.h"

#include "neural/vector_math.h"

namespace neural::block_product {
namespace {

using vector_math::kLanes;
using vector_math::Packet;

// P row packets by C frames of accumulators: P + C loads feed P x C multiply-adds. At least
// eight independent accumulators cover the multiply-add latency; with the 32 vector registers
// of AVX-512 twice as many fit, which halves the share of weight loads.
#if defined(__AVX512F__)
template <int P>
constexpr int kTileColumns = P == 1 ? 16 : (P == 2 ? 8 : (P == 3 ? 8 : 6));
#else
template <int P>
constexpr int kTileColumns = P == 1 ? 8 : (P == 2 ? 4 : (P == 3 ? 4 : 3));
#endif

template <int P, int C>
inline void Tile(float* out, long outStride, long rows, long row0, long col0, const Term* terms,
                 int termCount, const float* bias, const float* addend,
                 long addendStride) noexcept {
  using namespace Eigen::internal;
  Packet acc[C][P];
  for (int p = 0; p < P; p++) {
    const Packet start = bias ? ploadu<Packet>(bias + row0 + p * kLanes) : pset1<Packet>(0.0f);
    for (int c = 0; c < C; c++) acc[c][p] = start;
  }
  if (addend)
    for (int c = 0; c < C; c++)
      for (int p = 0; p < P; p++)
        acc[c][p] =
            padd(acc[c][p], ploadu<Packet>(addend + (col0 + c) * addendStride + row0 + p * kLanes));
  for (int t = 0; t < termCount; t++) {
    const float* w = terms[t].weight + row0;
    const long stride = terms[t].inputStride;
    const float* x = terms[t].input + col0 * stride;
    const long depth = terms[t].depth;
    for (long i = 0; i < depth; i++) {
      Packet wp[P];
      for (int p = 0; p < P; p++) wp[p] = ploadu<Packet>(w + i * rows + p * kLanes);
      for (int c = 0; c < C; c++) {
        const Packet xc = pset1<Packet>(x[c * stride + i]);
        for (int p = 0; p < P; p++) acc[c][p] = pmadd(wp[p], xc, acc[c][p]);
      }
    }
  }
  for (int c = 0; c < C; c++)
    for (int p = 0; p < P; p++)
      pstoreu(out + (col0 + c) * outStride + row0 + p * kLanes, acc[c][p]);
}

template <int P>
void RowPanel(float* out, long outStride, long rows, long row0, long frames, const Term* terms,
              int termCount, const float* bias, const float* addend, long addendStride) noexcept {
  constexpr int C = kTileColumns<P>;
  long j = 0;
  for (; j + C <= frames; j += C)
    Tile<P, C>(out, outStride, rows, row0, j, terms, termCount, bias, addend, addendStride);
  for (; j < frames; j++)
    Tile<P, 1>(out, outStride, rows, row0, j, terms, termCount, bias, addend, addendStride);
}

// Rows below a whole packet: plain scalar sums (small heads such as 8 -> 1).
void ScalarRows(float* out, long outStride, long rows, long row0, long frames, const Term* terms,
                int termCount, const float* bias, const float* addend, long addendStride) noexcept {
  for (long j = 0; j < frames; j++)
    for (long r = row0; r < rows; r++) {
      float sum = bias ? bias[r] : 0.0f;
      if (addend) sum += addend[j * addendStride + r];
      for (int t = 0; t < termCount; t++) {
        const float* x = terms[t].input + j * terms[t].inputStride;
        for (long i = 0; i < terms[t].depth; i++) sum += terms[t].weight[i * rows + r] * x[i];
      }
      out[j * outStride + r] = sum;
    }
}

}  // namespace

void Accumulate(float* out, long outStride, long rows, long frames, const Term* terms,
                int termCount, const float* bias, const float* addend, long addendStride) noexcept {
  long row0 = 0;
  // Each panel reads its addend rows before writing them, so out may alias addend.
  for (; row0 + 4 * kLanes <= rows; row0 += 4 * kLanes)
    RowPanel<4>(out, outStride, rows, row0, frames, terms, termCount, bias, addend, addendStride);
  switch ((rows - row0) / kLanes) {
    case 3:
      RowPanel<3>(out, outStride, rows, row0, frames, terms, termCount, bias, addend, addendStride);
      break;
    case 2:
      RowPanel<2>(out, outStride, rows, row0, frames, terms, termCount, bias, addend, addendStride);
      break;
    case 1:
      RowPanel<1>(out, outStride, rows, row0, frames, terms, termCount, bias, addend, addendStride);
      break;
    default:
      break;
  }
  row0 += (rows - row0) / kLanes * kLanes;
  if (row0 < rows)
    ScalarRows(out, outStride, rows, row0, frames, terms, termCount, bias, addend, addendStride);
}

}  // namespace neural::block_product
