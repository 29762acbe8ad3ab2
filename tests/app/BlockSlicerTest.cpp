#include "app/audio/BlockSlicer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/app/TestProcessors.h"

namespace plugin::test {
namespace {

struct SliceCase {
  std::string name;
  unsigned openedFrames;            // what the stream reported when it opened
  std::vector<unsigned> callbacks;  // device buffer sizes, repeated until kTotal frames
  unsigned expectedLatency;
};
// Printed by name: gtest would dump the bytes, heap addresses included, into the test's name.
void PrintTo(const SliceCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr unsigned long kTotal = 4000;

// Pushes a frame counter through the slicer in device buffers of the given sizes and
// returns what came out of output channel 0 and 1.
std::vector<std::vector<double>> RunCounter(BlockSlicer& slicer, BlockProcessor& processor,
                                            const std::vector<unsigned>& sizes,
                                            unsigned long total) {
  std::vector<std::vector<double>> out(2);
  unsigned long frame = 0;
  for (std::size_t k = 0; frame < total; ++k) {
    const unsigned n = sizes[k % sizes.size()];
    // Exactly sized heap buffers: a block reaching past them trips the address sanitizer.
    auto in = std::make_unique<double[]>(n);
    auto dev = std::make_unique<double[]>(2 * n);
    for (unsigned i = 0; i < n; ++i) in[i] = double(frame + i + 1);
    for (unsigned i = 0; i < 2 * n; ++i) dev[i] = -1.0;
    slicer.Process(in.get(), dev.get(), n, processor);
    for (unsigned c = 0; c < 2; ++c)
      out[c].insert(out[c].end(), dev.get() + c * n, dev.get() + (c + 1) * n);
    frame += n;
  }
  return out;
}

class BlockSlicerSizes : public ::testing::TestWithParam<SliceCase> {};

TEST_P(BlockSlicerSizes, aFrameCounterPassesWholeAndInOrderAtAFixedLatency) {
  const SliceCase& c = GetParam();
  BlockSlicer slicer;
  CopyProcessor processor;
  processor.nInputs = 1;
  processor.nOutputs = 2;
  slicer.Prepare(1, 2, c.openedFrames);
  const auto out = RunCounter(slicer, processor, c.callbacks, kTotal);

  EXPECT_EQ(slicer.LatencyFrames(), c.expectedLatency);
  EXPECT_EQ(processor.wrongSizes.load(), 0);
  for (std::size_t t = 0; t < out[0].size(); ++t) {
    const double expected = t < c.expectedLatency ? 0.0 : double(t - c.expectedLatency + 1);
    ASSERT_EQ(out[0][t], expected) << "frame " << t;
    ASSERT_EQ(out[1][t], 0.0) << "frame " << t;
  }
  // Every complete 64-frame block that entered was processed, and no other.
  EXPECT_EQ(static_cast<unsigned long>(processor.blocks.load()), out[0].size() / 64);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceBufferSizes, BlockSlicerSizes,
    ::testing::Values(SliceCase{"b64", 64, {64}, 0}, SliceCase{"b512", 512, {512}, 0},
                      SliceCase{"b32", 32, {32}, 64}, SliceCase{"b96", 96, {96}, 64},
                      SliceCase{"b100", 100, {100}, 64}, SliceCase{"b1", 1, {1}, 64},
                      SliceCase{"mixed", 100, {100, 64, 37, 1, 128, 96, 500, 63, 65}, 64}),
    [](const auto& info) { return info.param.name; });

TEST(BlockSlicer, anAlignedStreamThatTurnsUnalignedSwitchesToTheFifoWithOneGap) {
  BlockSlicer slicer;
  CopyProcessor processor;
  slicer.Prepare(1, 2, 128);
  const auto out = RunCounter(slicer, processor, {128, 128, 100, 100, 100}, 556);
  ASSERT_EQ(out[0].size(), 556u);
  for (std::size_t t = 0; t < 256; ++t) ASSERT_EQ(out[0][t], double(t + 1)) << t;
  // The switch costs one block of silence; from then on the latency is 64 frames.
  for (std::size_t t = 256; t < 320; ++t) ASSERT_EQ(out[0][t], 0.0) << t;
  for (std::size_t t = 320; t < 556; ++t) ASSERT_EQ(out[0][t], double(t - 64 + 1)) << t;
  EXPECT_EQ(slicer.LatencyFrames(), 64u);
}

TEST(BlockSlicer, aStreamWithoutInputBufferFeedsSilenceAndNoChannelsGiveNullLists) {
  class NullCheck : public BlockProcessor {
   public:
    void ProcessSlice(double** inputs, double** outputs, int) noexcept override {
      sawNullInputs = sawNullInputs || inputs == nullptr;
      sawNullOutputs = sawNullOutputs || outputs == nullptr;
      if (inputs) firstInput = inputs[0][0];
    }
    bool sawNullInputs = false, sawNullOutputs = false;
    double firstInput = -1.0;
  };
  BlockSlicer slicer;
  NullCheck check;
  std::vector<double> out(128, -1.0);
  slicer.Prepare(1, 1, 128);
  slicer.Process(nullptr, out.data(), 128, check);
  EXPECT_EQ(check.firstInput, 0.0);

  BlockSlicer bare;
  bare.Prepare(0, 0, 64);
  bare.Process(nullptr, nullptr, 64, check);
  EXPECT_TRUE(check.sawNullInputs);
  EXPECT_TRUE(check.sawNullOutputs);
}

}  // namespace
}  // namespace plugin::test
