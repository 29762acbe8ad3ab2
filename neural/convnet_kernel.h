#pragma once
// The product of a ConvNet block with its tanh: out = tanh(bias + W0 earlier + W1 current) over
// a block of frames, every matrix column-major float (out and the inputs one column a frame).
//
// audio thread: allocates nothing.

namespace neural::convnet {

// Returns false, having done nothing, where this kernel would not be the faster (no AVX-512, or
// at most 8 rows): the caller then runs the general block product.
bool ConvolveTanh(float* out, long rows, long frames, const float* tap0, const float* tap1,
                  long depth, const float* earlier, const float* current, long inputStride,
                  const float* bias) noexcept;

}  // namespace neural::convnet
