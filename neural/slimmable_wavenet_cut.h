#pragma once
// Cutting a narrower WaveNet out of a trained one: every weight block keeps its leading output
// rows and leading inputs, block by block in the WaveNet's reading order.
// Control thread only; failures are exceptions with English messages.

#include <vector>

#include "neural/wavenet_params.h"

namespace neural::slimmable_wavenet {

struct SlimCut {
  std::vector<wavenet::LayerArrayParams> layer_array_params;
  std::vector<float> weights;
};

// The activated width of an array cut to `channels`: the bottleneck shrinks in proportion (never
// below 1) when a residual 1x1 maps it back, else it must equal the channels.
int narrow_bottleneck(const wavenet::LayerArrayParams& params, int channels);

// The parameters and weights of the WaveNet whose array i has channels[i] channels (one entry
// per array, each from 1 to that array's channel count). The full width in every array gives
// an exact copy. Throws for parts that cannot be cut (head kernels above 1, grouped
// convolutions or FiLMs) and for a channel list that does not fit.
SlimCut cut_for_channels(const std::vector<wavenet::LayerArrayParams>& full,
                         const std::vector<float>& fullWeights, const std::vector<int>& channels);

}  // namespace neural::slimmable_wavenet
