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

template <Activation A>
inline Packet Activate(const Packet& x) noexcept {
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

template <Activation A, int P, int C>
inline void Tile(const Job& job, long row0, long col0) noexcept {
  using namespace Eigen::internal;
  Packet acc[C][P];
  for (int p = 0; p < P; p++) {
    const Packet start =
        job.bias ? ploadu<Packet>(job.bias + row0 + p * kLanes) : pset1<Packet>(0.0f);
    for (int c = 0; c < C; c++) acc[c][p] = start;
  }
  if (job.addend)
    for (int c = 0; c < C; c++)
      for (int p = 0; p < P; p++)
        acc[c][p] = padd(acc[c][p], ploadu<Packet>(job.addend + (col0 + c) * job.addendStride +
                                                   row0 + p * kLanes));
  for (int t = 0; t < job.termCount; t++) {
    const float* w = job.terms[t].weight + row0;
    const long stride = job.terms[t].inputStride;
    const float* x = job.terms[t].input + col0 * stride;
    const long depth = job.terms[t].depth;
    for (long i = 0; i < depth; i++) {
      Packet wp[P];
      for (int p = 0; p < P; p++) wp[p] = ploadu<Packet>(w + i * job.rows + p * kLanes);
      for (int c = 0; c < C; c++) {
        const Packet xc = pset1<Packet>(x[c * stride + i]);
        for (int p = 0; p < P; p++) acc[c][p] = pmadd(wp[p], xc, acc[c][p]);
      }
    }
  }
  float* sum = job.epilogue.sum;
  for (int c = 0; c < C; c++)
    for (int p = 0; p < P; p++) {
      const Packet value = Activate<A>(acc[c][p]);
      const long offset = row0 + p * kLanes;
      pstoreu(job.out + (col0 + c) * job.outStride + offset, value);
      if (sum) {
        float* s = sum + (col0 + c) * job.epilogue.sumStride + offset;
        pstoreu(s, padd(ploadu<Packet>(s), value));
      }
    }
}

template <Activation A, int P>
void RowPanel(const Job& job, long row0, long frames) noexcept {
  constexpr int C = kTileColumns<P>;
  long j = 0;
  for (; j + C <= frames; j += C) Tile<A, P, C>(job, row0, j);
  for (; j < frames; j++) Tile<A, P, 1>(job, row0, j);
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
