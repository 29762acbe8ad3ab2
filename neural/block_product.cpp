#include "neural/block_product.h"

#include <immintrin.h>

#include <cstring>

#include "neural/vector_math.h"

namespace neural::block_product {
namespace {

// The shape of every product is decided here, for any row count:
//
// Rows go down the SIMD lanes, frames across the registers of a tile: a tile of P row packets by
// C frames loads P weight packets and C broadcast inputs per depth step and does P x C
// multiply-adds with them, its accumulators staying in registers across all terms. A row count
// that is not a multiple of the packet ends in one partial packet, read and written under a
// lane mask, so every width runs the same vector loop (a scalar tail for the last rows made
// widths such as 12/6 or 10/5 slower than the wider 16/8).
//
// Signals kept channel by channel (AccumulateChannelRows) come here transposed: the block's
// frames are the rows, so a 64-frame block fills four 16-lane packets whatever the channel
// count, and the channels are the tile's columns. The WaveNet layers run that way: with
// channels down the lanes, narrow networks (4/2, 6/3, 12/6) spent most of their time on
// half-empty packets, lane reductions and tanh of one frame at a time.
//
// The packet: 16 lanes with AVX-512 once the rows fill more than 8 of them, where one 16-wide
// multiply-add does the work of two 8-wide ones. At most 8 rows with AVX-512: the spare lanes
// take neighbouring depth steps instead (AccumulateOnDepthLanes below). Without AVX-512, the
// 8-lane (AVX) or 4-lane packet throughout.
//
// C is chosen for the registers there are: the P x C accumulators, the P weights and one
// broadcast must fit (16 vector registers before AVX-512, 32 with it), with at least eight
// accumulators to cover the multiply-add latency on two pipes, and the C input column pointers
// must fit in the general registers (16 columns spilled them, which cost more than the weight
// loads saved). The columns are then shared out over the fewest tiles of at most C, as evenly
// as can be: channel rows have few columns, and 3 channels as one tile of 3 instead of 2 + 1, or
// 10 as 5 + 5 instead of 4 + 4 + 2, saved a fifth and a fifteenth of those products. With four
// packets 5 columns, not the 6 that fit: 16 channels as 6 + 5 + 5 were no faster than 4 x 4.
#if defined(__AVX512F__)
template <int P>
constexpr int kTileColumns = P == 1 ? 8 : (P == 2 ? 8 : (P == 3 ? 8 : 5));
#else
template <int P>
constexpr int kTileColumns = P == 1 ? 8 : (P == 2 ? 4 : (P == 3 ? 4 : 2));
#endif
//
// A product with a 1x1 mixer after it (a WaveNet layer's convolution, then its residual 1x1),
// for channel rows, mixes each finished tile in registers: the tile adds its channels' share to
// the mixer's output, which the first tile of a panel starts and the next ones continue in the
// same order, so the sums are those of a separate product. The mixer's P accumulators and
// broadcast weight take the place of the P weight packets, so the tile shapes stay; only with
// four packets 6 columns, so that 6 channels run as one tile. Narrow layers then run as one
// product instead of two, without the activated result's round trip through memory.
#if defined(__AVX512F__)
template <bool Mixed, int P>
constexpr int kColumnsFor = (Mixed && P == 4) ? 6 : kTileColumns<P>;
#else
template <bool Mixed, int P>
constexpr int kColumnsFor = kTileColumns<P>;
#endif
// Row packets per tile at most.
constexpr int kMaxTilePackets = 4;

using NarrowPacket = vector_math::Packet;  // 8 lanes with AVX, 4 without
#if defined(__AVX512F__) && defined(__AVX512VL__)
using WidePacket = Eigen::internal::Packet16f;
#else
using WidePacket = NarrowPacket;
#endif
template <class Pk>
constexpr long kLanesOf = static_cast<long>(sizeof(Pk) / sizeof(float));
constexpr long kNarrowLanes = static_cast<long>(sizeof(NarrowPacket) / sizeof(float));

// The first `count` lanes of a packet (0 < count <= its lanes), for the partial packet at the
// end of a column. Masked-off lanes read as zero and memory past the count is not touched.
class LaneMask {
 public:
  explicit LaneMask(long count) noexcept : count_(count) {
#if defined(__AVX512VL__)
    mask_ = static_cast<__mmask16>((1u << count) - 1u);
#elif defined(__AVX__)
    static constexpr int kOnes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    mask_ = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOnes + 8 - count));
#endif
  }

  template <class Pk>
  Pk Load(const float* from) const noexcept {
#if defined(__AVX512VL__)
    if constexpr (kLanesOf<Pk> == 16)
      return _mm512_maskz_loadu_ps(mask_, from);
    else
      return _mm256_maskz_loadu_ps(static_cast<__mmask8>(mask_), from);
#elif defined(__AVX__)
    return _mm256_maskload_ps(from, mask_);
#else
    EIGEN_ALIGN_MAX float lanes[kLanesOf<Pk>] = {};
    for (long i = 0; i < count_; i++) lanes[i] = from[i];
    return Eigen::internal::pload<Pk>(lanes);
#endif
  }

  template <class Pk>
  void Store(float* to, const Pk& value) const noexcept {
#if defined(__AVX512VL__)
    if constexpr (kLanesOf<Pk> == 16)
      _mm512_mask_storeu_ps(to, mask_, value);
    else
      _mm256_mask_storeu_ps(to, static_cast<__mmask8>(mask_), value);
#elif defined(__AVX__)
    _mm256_maskstore_ps(to, mask_, value);
#else
    EIGEN_ALIGN_MAX float lanes[kLanesOf<Pk>];
    Eigen::internal::pstore(lanes, value);
    for (long i = 0; i < count_; i++) to[i] = lanes[i];
#endif
  }

 private:
  [[maybe_unused]] long count_;
#if defined(__AVX512VL__)
  __mmask16 mask_;
#elif defined(__AVX__)
  __m256i mask_;
#endif
};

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
  const float* columnBias;  // one value per frame column, or null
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

// Pins a value to a register. Left alone, the compiler folds each weight packet's load into
// every multiply-add that uses it, and the loads, not the multiply-adds, set the pace: a tile
// of P packets by C columns should load P + C values a depth step, not P x C.
template <class Pk>
inline void KeepInRegister(Pk& value) noexcept {
#if defined(__AVX512F__)
  __asm__("" : "+v"(value));
#else
  __asm__("" : "+x"(value));
#endif
}

// The loops over a tile's packets and columns are unrolled in full: the accumulators are then
// registers, where a loop left rolled (the activation makes the epilogue long) keeps them in
// memory and stores them all after every multiply-add step.
#define UNROLL_TILE _Pragma("GCC unroll 16")

// Packet p of P at `from`: the last one of a partial panel under the mask.
template <class Pk, int P, bool Partial>
inline Pk LoadPacket(const float* from, int p, const LaneMask& mask) noexcept {
  if (Partial && p == P - 1) return mask.Load<Pk>(from);
  return Eigen::internal::ploadu<Pk>(from);
}
template <class Pk, int P, bool Partial>
inline void StorePacket(float* to, const Pk& value, int p, const LaneMask& mask) noexcept {
  if (Partial && p == P - 1)
    mask.Store<Pk>(to, value);
  else
    Eigen::internal::pstoreu(to, value);
}

// The epilogue's mixer over a finished tile: channels col0 .. col0 + C of the result.
template <class Pk, int P, int C, bool Partial>
inline void MixTile(const Mixer& mixer, const Pk (&result)[C][P], const LaneMask& mask, long row0,
                    long col0) noexcept {
  using namespace Eigen::internal;
  constexpr long L = kLanesOf<Pk>;
  // The same operations in the same order as the mixer's own product would do, so either way
  // gives the same floats.
  for (long o = 0; o < mixer.channels; o++) {
    float* out = mixer.out + o * mixer.outStride + row0;
    Pk acc[P];
    if (col0 == 0) {
      const Pk start = padd(pset1<Pk>(0.0f), pset1<Pk>(mixer.bias ? mixer.bias[o] : 0.0f));
      UNROLL_TILE
      for (int p = 0; p < P; p++) acc[p] = start;
      if (mixer.addend) {
        const float* addend = mixer.addend + o * mixer.addendStride + row0;
        UNROLL_TILE
        for (int p = 0; p < P; p++)
          acc[p] = padd(acc[p], LoadPacket<Pk, P, Partial>(addend + p * L, p, mask));
      }
    } else {
      UNROLL_TILE
      for (int p = 0; p < P; p++) acc[p] = LoadPacket<Pk, P, Partial>(out + p * L, p, mask);
    }
    const float* w = mixer.weight + o * mixer.depth + col0;
    UNROLL_TILE
    for (int k = 0; k < C; k++) {
      if (col0 + k >= mixer.depth) break;
      Pk wk = pset1<Pk>(w[k]);
      KeepInRegister(wk);
      UNROLL_TILE
      for (int p = 0; p < P; p++) acc[p] = pmadd(result[k][p], wk, acc[p]);
    }
    UNROLL_TILE
    for (int p = 0; p < P; p++) StorePacket<Pk, P, Partial>(out + p * L, acc[p], p, mask);
  }
}

// One tile: P packets of rows from row0 by C frames from col0. Partial: the last packet is the
// rows' partial one, of the lanes in `mask`. Mixed: the epilogue's mixer runs on it.
template <Activation A, class Pk, int P, int C, bool Partial, bool Mixed>
inline void Tile(const Job& job, const LaneMask& laneMask, long row0, long col0) noexcept {
  using namespace Eigen::internal;
  constexpr long L = kLanesOf<Pk>;
  const LaneMask mask = laneMask;  // a local, so that the loop keeps it in a register
  const long rows = job.rows;
  Pk acc[C][P];
  UNROLL_TILE
  for (int p = 0; p < P; p++) {
    const Pk start =
        job.bias ? LoadPacket<Pk, P, Partial>(job.bias + row0 + p * L, p, mask) : pset1<Pk>(0.0f);
    UNROLL_TILE
    for (int c = 0; c < C; c++)
      acc[c][p] = job.columnBias ? padd(start, pset1<Pk>(job.columnBias[col0 + c])) : start;
  }
  if (job.addend) {
    UNROLL_TILE
    for (int c = 0; c < C; c++) {
      const float* addend = job.addend + (col0 + c) * job.addendStride + row0;
      UNROLL_TILE
      for (int p = 0; p < P; p++)
        acc[c][p] = padd(acc[c][p], LoadPacket<Pk, P, Partial>(addend + p * L, p, mask));
    }
  }
  for (int t = 0; t < job.termCount; t++) {
    const Term& term = job.terms[t];
    const float* w = term.weight + row0;
    const long weightStride = term.weightStride != 0 ? term.weightStride : rows;
    const float* x[C];
    UNROLL_TILE
    for (int c = 0; c < C; c++) x[c] = term.input + (col0 + c) * term.inputStride;
    const long depth = term.depth;
    for (long i = 0; i < depth; i++, w += weightStride) {
      Pk wp[P];
      UNROLL_TILE
      for (int p = 0; p < P; p++) {
        wp[p] = LoadPacket<Pk, P, Partial>(w + p * L, p, mask);
        KeepInRegister(wp[p]);
      }
      UNROLL_TILE
      for (int c = 0; c < C; c++) {
        Pk xc = pset1<Pk>(x[c][i]);
        KeepInRegister(xc);
        UNROLL_TILE
        for (int p = 0; p < P; p++) acc[c][p] = pmadd(wp[p], xc, acc[c][p]);
      }
    }
  }
  float* sum = job.epilogue.sum;
  UNROLL_TILE
  for (int c = 0; c < C; c++) {
    UNROLL_TILE
    for (int p = 0; p < P; p++) {
      acc[c][p] = Activate<A>(acc[c][p]);
      const Pk value = acc[c][p];
      const long offset = row0 + p * L;
      if (!Mixed || job.out)
        StorePacket<Pk, P, Partial>(job.out + (col0 + c) * job.outStride + offset, value, p, mask);
      if (sum) {
        float* s = sum + (col0 + c) * job.epilogue.sumStride + offset;
        StorePacket<Pk, P, Partial>(s, padd(LoadPacket<Pk, P, Partial>(s, p, mask), value), p,
                                    mask);
      }
    }
  }
  if constexpr (Mixed) MixTile<Pk, P, C, Partial>(*job.epilogue.mixer, acc, mask, row0, col0);
}

// A tile of `width` columns, 1 <= width <= C.
template <Activation A, class Pk, int P, bool Partial, bool Mixed, int C>
void TileOfWidth(const Job& job, const LaneMask& mask, long row0, long col, long width) noexcept {
  if constexpr (C > 1)
    if (width < C) return TileOfWidth<A, Pk, P, Partial, Mixed, C - 1>(job, mask, row0, col, width);
  Tile<A, Pk, P, C, Partial, Mixed>(job, mask, row0, col);
}

// All frames in the fewest tiles of at most C columns, their widths as equal as can be.
template <Activation A, class Pk, int P, bool Partial, bool Mixed, int C = kColumnsFor<Mixed, P>>
void RowPanel(const Job& job, const LaneMask& mask, long row0, long frames) noexcept {
  const long tiles = (frames + C - 1) / C;
  for (long tile = 0, col = 0; tile < tiles; tile++) {
    const long width = (frames - col + tiles - tile - 1) / (tiles - tile);
    TileOfWidth<A, Pk, P, Partial, Mixed, C>(job, mask, row0, col, width);
    col += width;
  }
}

template <Activation A, class Pk, bool Partial, bool Mixed>
void LastPanel(const Job& job, const LaneMask& mask, long row0, long packets,
               long frames) noexcept {
  switch (packets) {
    case 1:
      RowPanel<A, Pk, 1, Partial, Mixed>(job, mask, row0, frames);
      break;
    case 2:
      RowPanel<A, Pk, 2, Partial, Mixed>(job, mask, row0, frames);
      break;
    case 3:
      RowPanel<A, Pk, 3, Partial, Mixed>(job, mask, row0, frames);
      break;
    default:
      RowPanel<A, Pk, 4, Partial, Mixed>(job, mask, row0, frames);
      break;
  }
}

template <Activation A, class Pk, bool Mixed>
void AccumulateIn(const Job& job, long frames) noexcept {
  // Each panel reads its addend rows before writing them, so out may alias addend.
  constexpr long L = kLanesOf<Pk>;
  const long packets = (job.rows + L - 1) / L;
  const LaneMask mask(job.rows - (packets - 1) * L);
  long packet = 0;
  for (; packets - packet > kMaxTilePackets; packet += kMaxTilePackets)
    RowPanel<A, Pk, kMaxTilePackets, false, Mixed>(job, mask, packet * L, frames);
  if (job.rows % L != 0)
    LastPanel<A, Pk, true, Mixed>(job, mask, packet * L, packets - packet, frames);
  else
    LastPanel<A, Pk, false, Mixed>(job, mask, packet * L, packets - packet, frames);
}

// A product of at most one packet of rows. Where a wider packet exists the narrow one serves
// only these, and AccumulateIn would also compile it the panels of 2 to 4 packets, which never
// run: they were half of this file's compile time.
template <Activation A, class Pk, bool Mixed>
void AccumulateInOnePacket(const Job& job, long frames) noexcept {
  const LaneMask mask(job.rows);
  if (job.rows < kLanesOf<Pk>)
    RowPanel<A, Pk, 1, true, Mixed>(job, mask, 0, frames);
  else
    RowPanel<A, Pk, 1, false, Mixed>(job, mask, 0, frames);
}

#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__)
// Products of at most 8 rows on 16 lanes: a packet holds R rows (8, 4, 2 or 1, the rows
// rounded up to a power of two) by G = 16 / R neighbouring depth steps, lane l for row l / G
// and depth step l % G. The G inputs of one frame are then one broadcast load from the column
// (contiguous in depth), the weights of G steps one load and one lane permutation shared by the
// tile's frames, and each multiply-add does 16 lanes of work where a row packet of 8 lanes
// would be mostly padding. The G partial sums of a row are added up once per frame at the end.
template <int G>
inline __m512 LoadInputs(const float* x, long count) noexcept {
  if (count == G) {
    if constexpr (G == 2) {
      double pair;
      std::memcpy(&pair, x, sizeof pair);
      return _mm512_castpd_ps(_mm512_set1_pd(pair));
    } else if constexpr (G == 4) {
      return _mm512_broadcast_f32x4(_mm_loadu_ps(x));
    } else if constexpr (G == 8) {
      return _mm512_broadcast_f32x8(_mm256_loadu_ps(x));
    } else {
      return _mm512_loadu_ps(x);
    }
  }
  // The last, short group of a term: the steps past its depth read as zero.
  const auto mask = static_cast<__mmask16>((1u << count) - 1u);
  if constexpr (G == 2)
    return _mm512_castpd_ps(
        _mm512_broadcastsd_pd(_mm_castps_pd(_mm_maskz_loadu_ps(static_cast<__mmask8>(mask), x))));
  else if constexpr (G == 4)
    return _mm512_broadcast_f32x4(_mm_maskz_loadu_ps(static_cast<__mmask8>(mask), x));
  else if constexpr (G == 8)
    return _mm512_broadcast_f32x8(_mm256_maskz_loadu_ps(static_cast<__mmask8>(mask), x));
  else
    return _mm512_maskz_loadu_ps(mask, x);
}

// Adds up the G partial sums of each row: row k ends in lane k of the 8-lane result.
template <int G>
inline Eigen::internal::Packet8f SumDepthLanes(__m512 acc, const __m512i* swaps,
                                               __m512i gather) noexcept {
  for (int s = 0, step = 1; step < G; s++, step *= 2)
    acc = _mm512_add_ps(acc, _mm512_permutexvar_ps(swaps[s], acc));
  return _mm512_castps512_ps256(_mm512_permutexvar_ps(gather, acc));
}

template <Activation A, int G, int C>
inline void DepthTile(const Job& job, const LaneMask& rowMask, __m512i weightOrder,
                      __mmask16 weightLanes, const __m512i* swaps, __m512i gather,
                      long col0) noexcept {
  using namespace Eigen::internal;
  const LaneMask mask = rowMask;
  const long rows = job.rows;
  __m512 acc[C];
  UNROLL_TILE
  for (int c = 0; c < C; c++) acc[c] = _mm512_setzero_ps();
  for (int t = 0; t < job.termCount; t++) {
    const Term& term = job.terms[t];
    const float* x[C];
    UNROLL_TILE
    for (int c = 0; c < C; c++) x[c] = term.input + (col0 + c) * term.inputStride;
    const long depth = term.depth;
    for (long i = 0; i < depth; i += G) {
      const long count = depth - i < G ? depth - i : G;
      // The rows x count weights of these steps lie one after another in the column-major
      // matrix; the permutation puts step d of row k in lane k * G + d.
      const __m512 block = _mm512_maskz_loadu_ps(
          static_cast<__mmask16>((1u << (rows * count)) - 1u), term.weight + i * rows);
      const __m512 w = _mm512_maskz_permutexvar_ps(weightLanes, weightOrder, block);
      UNROLL_TILE
      for (int c = 0; c < C; c++)
        acc[c] = _mm512_fmadd_ps(w, LoadInputs<G>(x[c] + i, count), acc[c]);
    }
  }
  float* sum = job.epilogue.sum;
  UNROLL_TILE
  for (int c = 0; c < C; c++) {
    Packet8f value = SumDepthLanes<G>(acc[c], swaps, gather);
    if (job.bias) value = padd(mask.Load<Packet8f>(job.bias), value);
    if (job.addend)
      value = padd(mask.Load<Packet8f>(job.addend + (col0 + c) * job.addendStride), value);
    value = Activate<A>(value);
    mask.Store<Packet8f>(job.out + (col0 + c) * job.outStride, value);
    if (sum) {
      float* s = sum + (col0 + c) * job.epilogue.sumStride;
      mask.Store<Packet8f>(s, padd(mask.Load<Packet8f>(s), value));
    }
  }
}

template <Activation A, int G, int C = 8>
void DepthPanel(const Job& job, const LaneMask& mask, __m512i weightOrder, __mmask16 weightLanes,
                const __m512i* swaps, __m512i gather, long col, long frames) noexcept {
  for (; col + C <= frames; col += C)
    DepthTile<A, G, C>(job, mask, weightOrder, weightLanes, swaps, gather, col);
  if constexpr (C > 1)
    if (col < frames)
      DepthPanel<A, G, C / 2>(job, mask, weightOrder, weightLanes, swaps, gather, col, frames);
}

template <Activation A, int G>
void AccumulateOnDepthLanes(const Job& job, long frames) noexcept {
  const long rows = job.rows;
  alignas(64) int order[16], swap[4][16], gatherIndex[16] = {};
  __mmask16 lanes = 0;
  for (int l = 0; l < 16; l++) {
    const int row = l / G, step = l % G;
    order[l] = static_cast<int>(step * rows + row);
    if (row < rows) lanes = static_cast<__mmask16>(lanes | (1u << l));
    for (int s = 0; s < 4; s++) swap[s][l] = l ^ (1 << s);
  }
  for (int k = 0; k < 16 / G; k++) gatherIndex[k] = k * G;
  __m512i swaps[4];
  for (int s = 0; s < 4; s++) swaps[s] = _mm512_load_si512(swap[s]);
  DepthPanel<A, G>(job, LaneMask(rows), _mm512_load_si512(order), lanes, swaps,
                   _mm512_load_si512(gatherIndex), 0, frames);
}

// Whether every weight matrix is packed at the output's height, as the depth-lane loads need.
bool PackedWeights(const Job& job) noexcept {
  for (int t = 0; t < job.termCount; t++)
    if (job.terms[t].weightStride != 0 && job.terms[t].weightStride != job.rows) return false;
  return !job.columnBias;
}
#endif

template <Activation A>
void AccumulateWith(const Job& job, long frames) noexcept {
  const bool mixed = job.epilogue.mixer != nullptr;
#if defined(__AVX512F__) && defined(__AVX512VL__) && defined(__AVX512DQ__)
  if (job.rows <= 8 && !mixed && PackedWeights(job)) {
    if (job.rows > 4)
      AccumulateOnDepthLanes<A, 2>(job, frames);
    else if (job.rows > 2)
      AccumulateOnDepthLanes<A, 4>(job, frames);
    else if (job.rows > 1)
      AccumulateOnDepthLanes<A, 8>(job, frames);
    else
      AccumulateOnDepthLanes<A, 16>(job, frames);
    return;
  }
#endif
  if (mixed && job.rows > kNarrowLanes)
    AccumulateIn<A, WidePacket, true>(job, frames);
  else if (mixed)
    AccumulateInOnePacket<A, NarrowPacket, true>(job, frames);
  else if (job.rows > kNarrowLanes)
    AccumulateIn<A, WidePacket, false>(job, frames);
  else
    AccumulateInOnePacket<A, NarrowPacket, false>(job, frames);
}

void Run(const Job& job, long frames) noexcept {
  switch (job.epilogue.activation) {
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

}  // namespace

void Accumulate(float* out, long outStride, long rows, long frames, const Term* terms,
                int termCount, const float* bias, const float* addend, long addendStride,
                const Epilogue& epilogue) noexcept {
  if (rows <= 0 || frames <= 0) return;
  const Epilogue unmixed{epilogue.activation, epilogue.sum, epilogue.sumStride};
  Run(Job{out, outStride, rows, terms, termCount, bias, addend, addendStride, unmixed, nullptr},
      frames);
}

void AccumulateChannelRows(float* out, long outStride, long channels, long frames,
                           const Term* terms, int termCount, const float* bias, const float* addend,
                           long addendStride, const Epilogue& epilogue) noexcept {
  if (channels <= 0 || frames <= 0) return;
  // Transposed: the frames are the rows of the column form and the channels its columns.
  Run(Job{out, outStride, frames, terms, termCount, nullptr, addend, addendStride, epilogue, bias},
      channels);
}

}  // namespace neural::block_product
