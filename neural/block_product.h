#pragma once
// Sums of small matrix products over a block of frames, the arithmetic of the WaveNet layers:
//   out[:, j] = bias + addend[:, j] + sum over terms t of W_t * X_t[:, j],  j < frames.
// Every matrix is column-major float. Output rows are covered by register tiles of up to four
// SIMD packets and a few columns, so each weight packet loaded serves several frames and the
// accumulators stay in registers across all terms (a dilated convolution is one term per tap
// plus its input mixin, with no intermediate sums written out).
//
// audio thread: allocates nothing.

namespace neural::block_product {

// W is rows x depth with leading dimension weightStride (0: rows, an Eigen matrix of the
// output's height); column j of X starts at input + j * inputStride and holds depth values.
struct Term {
  const float* weight = nullptr;
  long depth = 0;
  const float* input = nullptr;
  long inputStride = 0;
  long weightStride = 0;
};

// Applied to each finished tile while it is still in registers: an activation, then the stored
// values are also added into a running sum (column stride sumStride) unless sum is null.
enum class Activation { kNone, kTanh, kFastTanh };
struct Mixer;
struct Epilogue {
  Activation activation = Activation::kNone;
  float* sum = nullptr;
  long sumStride = 0;
  const Mixer* mixer = nullptr;  // AccumulateChannelRows only
};

// A 1x1 product of the finished result, for signals kept channel by channel:
//   out(c, t) = bias[c] + addend(c, t) + sum over k < depth of W(c, k) * result(k, t),
// W row-major (channels x depth), bias and addend may be null, depth at most the result's
// channels. It runs on each finished tile while it is in registers, with the same floats as a
// second product over the stored result. out must not overlap the result or any term's input.
// With a mixer, the product's own out may be null: the result is then only mixed (and summed).
struct Mixer {
  const float* weight = nullptr;
  long depth = 0;
  long channels = 0;
  const float* bias = nullptr;
  const float* addend = nullptr;
  long addendStride = 0;
  float* out = nullptr;
  long outStride = 0;
};

// bias (rows values) and addend (column stride addendStride) may be null. out may equal addend
// (in-place accumulation) but must not overlap any term's input or the epilogue's sum.
void Accumulate(float* out, long outStride, long rows, long frames, const Term* terms,
                int termCount, const float* bias, const float* addend, long addendStride,
                const Epilogue& epilogue = {}) noexcept;

// The same sums for signals kept channel by channel, frame t of channel c at c * stride + t
// (an Eigen row-major channels x frames matrix):
//   out(c, t) = bias[c] + addend(c, t) + sum over terms of W(c, :) . X(:, t).
// The frames then run down the SIMD lanes, so every channel count fills whole packets. Such a
// sum is the column form above transposed: X becomes the weight (frames x depth, leading
// dimension its channel stride) and each row of a row-major W a column of the input.
inline Term ChannelRowsTerm(const float* rowMajorWeight, long depth, const float* input,
                            long inputStride) noexcept {
  return {input, depth, rowMajorWeight, depth, inputStride};
}
void AccumulateChannelRows(float* out, long outStride, long channels, long frames,
                           const Term* terms, int termCount, const float* bias, const float* addend,
                           long addendStride, const Epilogue& epilogue = {}) noexcept;

}  // namespace neural::block_product
