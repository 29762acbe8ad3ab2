/*
 * Splits a 2C-row input into halves, runs a separate activation over each and merges them into C
 * rows: as a product in one class, as a mix with the unactivated input in the other. Both hand
 * their scratch matrices and a merging lambda to one chunk loop. The scratch is sized in the
 * constructors and does not depend on the block length, so apply needs no preparation call, but
 * one object must not run two apply calls at once.
 */
#include "neural/gating_activations.h"

#include <stdexcept>

namespace neural::gating_activations {
namespace {

// Frames per pass: both halves are copied out whole before the output is written (so it may
// alias the input), and each activation then runs once over contiguous C x chunk values, which
// keeps per-channel activations (PReLU) row-aligned.
constexpr Eigen::Index kChunk = 64;

template <class Combine>
void ApplyInChunks(const Eigen::Ref<const Eigen::MatrixXf>& input,
                   Eigen::Ref<Eigen::MatrixXf> output, int channels, Eigen::MatrixXf& first,
                   activations::Activation& firstActivation, Eigen::MatrixXf& second,
                   activations::Activation& secondActivation, Combine combine) noexcept {
  for (Eigen::Index start = 0; start < input.cols(); start += kChunk) {
    // A block of 100 frames runs as passes of 64 and 36; an empty one runs none.
    const Eigen::Index n = std::min(kChunk, input.cols() - start);
    auto a = first.leftCols(n);
    auto b = second.leftCols(n);
    a = input.block(0, start, channels, n);
    b = input.block(channels, start, channels, n);
    // The scratch matrices are column-major with exactly C rows, so their first n columns form one
    // gapless run of C * n values.
    firstActivation.apply(a.data(), a.size());
    secondActivation.apply(b.data(), b.size());
    // The raw top half is passed as a view of the input, because a already holds activated values
    // here.
    combine(output.middleCols(start, n), input.block(0, start, channels, n), a, b);
  }
}

}  // namespace

GatingActivation::GatingActivation(activations::Activation::Ptr inputActivation,
                                   activations::Activation::Ptr gatingActivation, int channels)
    : inputActivation_(std::move(inputActivation)),
      gatingActivation_(std::move(gatingActivation)),
      channels_(channels) {
  if (channels < 1)
    throw std::invalid_argument("GatingActivation: number of input channels must be positive");
  activated_.setZero(channels, kChunk);
  gate_.setZero(channels, kChunk);
}

void GatingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
                             Eigen::Ref<Eigen::MatrixXf> output) noexcept {
  ApplyInChunks(
      input, output, channels_, activated_, *inputActivation_, gate_, *gatingActivation_,
      [](auto out, const auto&, const auto& a, const auto& g) { out = a.cwiseProduct(g); });
}

BlendingActivation::BlendingActivation(activations::Activation::Ptr activation,
                                       activations::Activation::Ptr blendActivation, int channels)
    : activation_(std::move(activation)),
      blendActivation_(std::move(blendActivation)),
      channels_(channels) {
  if (channels < 1)
    throw std::invalid_argument("BlendingActivation: number of input channels must be positive");
  activated_.setZero(channels, kChunk);
  alpha_.setZero(channels, kChunk);
}

void BlendingActivation::apply(const Eigen::Ref<const Eigen::MatrixXf>& input,
                               Eigen::Ref<Eigen::MatrixXf> output) noexcept {
  // With alpha 0.25, an activated value of 0.8 and x 0.4, the result is 0.2 + 0.3 = 0.5.
  ApplyInChunks(input, output, channels_, activated_, *activation_, alpha_, *blendActivation_,
                [](auto out, const auto& x, const auto& a, const auto& alpha) {
                  // x is read before out overwrites it, column block by column block.
                  out = (alpha.array() * a.array() + (1.0f - alpha.array()) * x.array()).matrix();
                });
}

}  // namespace neural::gating_activations
