#include "neural/block_product.h"

#include "neural/vector_math.h"

namespace neural::block_product {
namespace {

using vector_math::kLanes;
using vector_math::Packet;
// Rows left over below a whole packet (narrow networks such as 12 or 4 channels) still get
// tiles of the next smaller packet; only a few rows remain for the scalar sums.
#if defined(EIGEN_VECTORIZE_AVX)
using HalfPacket = Eigen::internal::Packet4f;
#else
using HalfPacket = Packet;
#endif
constexpr int kHalfLanes = static_cast<int>(sizeof(HalfPacket) / sizeof(float));
template <class Pk>
constexpr int kLanesOf = static_cast<int>(sizeof(Pk) / sizeof(float));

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

struct Job {
  float* out;
  long outStride;
  long rows;
  const Term* terms;
  int termCount;
  const float* bias;
  const float* addend;
  long addendStride;
  const Epilogue& epilogue;
};

template <Activation A, class Pk>
inline Pk Activate(const Pk& x) noexcept {
  if constexpr (A == Activation::kTanh)
    return vector_math::TanhKeepingNaN(x);
  else if constexpr (A == Activation::kFastTanh)
    return vector_math::FastTanhPacket(x);
  else
    return x;
}

template <Activation A>
inline float ActivateScalar(float x) noexcept {
  if constexpr (A == Activation::kTanh)
    vector_math::Tanh(&x, 1);
  else if constexpr (A == Activation::kFastTanh)
    x = vector_math::FastTanh(x);
  return x;
}

template <Activation A, class Pk, int P, int C>
inline void Tile(const Job& job, long row0, long col0) noexcept {
  using namespace Eigen::internal;
  constexpr int L = kLanesOf<Pk>;
  Pk acc[C][P];
  for (int p = 0; p < P; p++) {
    const Pk start = job.bias ? ploadu<Pk>(job.bias + row0 + p * L) : pset1<Pk>(0.0f);
    for (int c = 0; c < C; c++) acc[c][p] = start;
  }
  if (job.addend)
    for (int c = 0; c < C; c++)
      for (int p = 0; p < P; p++)
        acc[c][p] =
            padd(acc[c][p], ploadu<Pk>(job.addend + (col0 + c) * job.addendStride + row0 + p * L));
  for (int t = 0; t < job.termCount; t++) {
    const float* w = job.terms[t].weight + row0;
    const long stride = job.terms[t].inputStride;
    const float* x = job.terms[t].input + col0 * stride;
    const long depth = job.terms[t].depth;
    for (long i = 0; i < depth; i++) {
      Pk wp[P];
      for (int p = 0; p < P; p++) wp[p] = ploadu<Pk>(w + i * job.rows + p * L);
      for (int c = 0; c < C; c++) {
        const Pk xc = pset1<Pk>(x[c * stride + i]);
        for (int p = 0; p < P; p++) acc[c][p] = pmadd(wp[p], xc, acc[c][p]);
      }
    }
  }
  float* sum = job.epilogue.sum;
  for (int c = 0; c < C; c++)
    for (int p = 0; p < P; p++) {
      const Pk value = Activate<A, Pk>(acc[c][p]);
      const long offset = row0 + p * L;
      pstoreu(job.out + (col0 + c) * job.outStride + offset, value);
      if (sum) {
        float* s = sum + (col0 + c) * job.epilogue.sumStride + offset;
        pstoreu(s, padd(ploadu<Pk>(s), value));
      }
    }
}

template <Activation A, int P, class Pk = Packet>
void RowPanel(const Job& job, long row0, long frames) noexcept {
  constexpr int C = kTileColumns<P>;
  long j = 0;
  for (; j + C <= frames; j += C) Tile<A, Pk, P, C>(job, row0, j);
  for (; j < frames; j++) Tile<A, Pk, P, 1>(job, row0, j);
}

// Rows below a whole packet: plain scalar sums (small heads such as 8 -> 1).
template <Activation A>
void ScalarRows(const Job& job, long row0, long frames) noexcept {
  for (long j = 0; j < frames; j++)
    for (long r = row0; r < job.rows; r++) {
      float sum = job.bias ? job.bias[r] : 0.0f;
      if (job.addend) sum += job.addend[j * job.addendStride + r];
      for (int t = 0; t < job.termCount; t++) {
        const Term& term = job.terms[t];
        const float* x = term.input + j * term.inputStride;
        for (long i = 0; i < term.depth; i++) sum += term.weight[i * job.rows + r] * x[i];
      }
      const float value = ActivateScalar<A>(sum);
      job.out[j * job.outStride + r] = value;
      if (job.epilogue.sum) job.epilogue.sum[j * job.epilogue.sumStride + r] += value;
    }
}

template <Activation A>
void AccumulateWith(const Job& job, long frames) noexcept {
  // Each panel reads its addend rows before writing them, so out may alias addend.
  long row0 = 0;
  for (; row0 + 4 * kLanes <= job.rows; row0 += 4 * kLanes) RowPanel<A, 4>(job, row0, frames);
  switch ((job.rows - row0) / kLanes) {
    case 3:
      RowPanel<A, 3>(job, row0, frames);
      break;
    case 2:
      RowPanel<A, 2>(job, row0, frames);
      break;
    case 1:
      RowPanel<A, 1>(job, row0, frames);
      break;
    default:
      break;
  }
  row0 += (job.rows - row0) / kLanes * kLanes;
  if constexpr (kHalfLanes < kLanes) {
    if (row0 + kHalfLanes <= job.rows) {
      RowPanel<A, 1, HalfPacket>(job, row0, frames);
      row0 += kHalfLanes;
    }
  }
  if (row0 < job.rows) ScalarRows<A>(job, row0, frames);
}

}  // namespace

void Accumulate(float* out, long outStride, long rows, long frames, const Term* terms,
                int termCount, const float* bias, const float* addend, long addendStride,
                const Epilogue& epilogue) noexcept {
  const Job job{out, outStride, rows, terms, termCount, bias, addend, addendStride, epilogue};
  switch (epilogue.activation) {
    case Activation::kNone:
      AccumulateWith<Activation::kNone>(job, frames);
      break;
    case Activation::kTanh:
      AccumulateWith<Activation::kTanh>(job, frames);
      break;
    case Activation::kFastTanh:
      AccumulateWith<Activation::kFastTanh>(job, frames);
      break;
  }
}

}  // namespace neural::block_product
