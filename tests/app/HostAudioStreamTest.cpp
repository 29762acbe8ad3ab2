/*
 * Drives a HostAudioStream by hand over a fake device, so that each result can be computed in
 * advance. A test opens the stream, and each Pump then runs one callback of the given size on the
 * test's own thread. The processors record what reached them, and the fake collects the output of
 * successive pumps in one growing buffer. Fades are checked frame by frame for exact equality. A
 * stream must be asked to end and pumped once more before Close, or Close waits and reports
 * failure.
 */
#include "app/audio/HostAudioStream.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/audio/DenormalGuard.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace plugin::test {
namespace {

// The fake only calls back when pumped, so a test fades the stream out itself before
// closing it; otherwise Close would wait out its bound.
bool FadeOutAndClose(HostAudioStream& stream, FakeAudioAdapter& fake, unsigned frames) {
  // The request comes before the pump because the fade is made inside a callback. If the stream is
  // not done after that one callback, Close is skipped and the helper returns false.
  stream.RequestEnding();
  fake.Pump(frames);
  return stream.IsDone() && stream.Close();
}

TEST(HostAudioStream, theFirstCallbackFadesInputAndOutputInExactly) {
  FakeAudioAdapter fake;
  RecordingProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 512)), AudioErrorCode::NoError);
  EXPECT_EQ(stream.LatencyFrames(), 0u);
  ASSERT_TRUE(fake.Pump(512));

  for (unsigned i = 0; i < 512; ++i) {
    // The ramp starts at 0, is 0.5 at frame 256 and ends at 511/512, so the next buffer goes on at
    // full level without a step. 512 is a power of two, so each gain is exact in a double and can
    // be compared with ASSERT_EQ.
    const double gain = double(i) / 512.0;
    // Input is faded before the processor sees it and output after. The processor's own output is
    // a constant 1, so the device's samples are the gain itself.
    ASSERT_EQ(processor.seen[i], FakeAudioAdapter::InputSample(0, i + 1) * gain) << i;
    ASSERT_EQ(fake.Output()[0][i], gain) << i;
    ASSERT_EQ(fake.Output()[1][i], gain) << i;
  }
  EXPECT_EQ(fake.Output()[0][0], 0.0);
  EXPECT_EQ(fake.Output()[0][511], 511.0 / 512.0);

  // The second callback is not faded.
  ASSERT_TRUE(fake.Pump(512));
  for (unsigned i = 512; i < 1024; ++i) {
    ASSERT_EQ(processor.seen[i], FakeAudioAdapter::InputSample(0, i + 1)) << i;
    ASSERT_EQ(fake.Output()[0][i], 1.0) << i;
  }
  EXPECT_TRUE(FadeOutAndClose(stream, fake, 512));
}

TEST(HostAudioStream, endingFadesOutThenReportsDoneAndOutputsSilence) {
  FakeAudioAdapter fake;
  RecordingProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 512)), AudioErrorCode::NoError);
  ASSERT_TRUE(fake.Pump(512));
  stream.RequestEnding();
  // The request alone ends nothing: the stream is done only after a callback has played the fade.
  EXPECT_FALSE(stream.IsDone());
  ASSERT_TRUE(fake.Pump(512));
  EXPECT_TRUE(stream.IsDone());
  for (unsigned i = 0; i < 512; ++i) {
    // The mirror of the fade-in: 511/512 at the first frame, exactly 0 at the last, so the silence
    // that follows starts without a click.
    const double gain = double(511 - i) / 512.0;
    ASSERT_EQ(processor.seen[512 + i], FakeAudioAdapter::InputSample(0, 513 + i) * gain) << i;
    ASSERT_EQ(fake.Output()[1][512 + i], gain) << i;
  }
  EXPECT_EQ(fake.Output()[0][1023], 0.0);

  const int framesBefore = processor.framesSeen;
  ASSERT_TRUE(fake.Pump(512));
  EXPECT_EQ(processor.framesSeen, framesBefore) << "a done stream no longer processes";
  for (unsigned i = 1024; i < 1536; ++i) ASSERT_EQ(fake.Output()[0][i], 0.0);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(stream.Close());
  // A close that waited for a fade would take its whole wait, a quarter of a second at least.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(fake.isStreamOpen());
  EXPECT_EQ(fake.aborts, 0) << "a faded stream drains its last buffers";
}

TEST(HostAudioStream, aDeviceThatStopsCallingBackIsClosedAfterABoundedWait) {
  FakeAudioAdapter fake;
  CopyProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 256)), AudioErrorCode::NoError);
  ASSERT_TRUE(fake.Pump(256));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(stream.Close()) << "no fade-out happened";
  const auto waited = std::chrono::steady_clock::now() - start;
  // Close must use its whole wait before giving up. The upper limit leaves two seconds for a busy
  // machine.
  EXPECT_GE(waited, stream.CloseWait());
  EXPECT_LT(waited, stream.CloseWait() + std::chrono::seconds(2));
  EXPECT_FALSE(fake.isStreamOpen());
  EXPECT_EQ(fake.aborts, 1) << "a drain would wait for callbacks that never come";
}

TEST(HostAudioStream, aStreamThatFailsToOpenOrStartStaysClosed) {
  FakeAudioAdapter fake;
  CopyProcessor processor;
  HostAudioStream stream(processor);
  HostStreamRequest missing = DuplexRequest(1, 512);
  // Only the output id is changed, so the refusal comes from the output device alone.
  missing.outputId = 7;
  EXPECT_EQ(stream.Open(fake, missing), AudioErrorCode::InvalidDevice);
  EXPECT_FALSE(stream.IsOpen());

  // Here the open succeeds and the start fails, so the stream has to close the device again by
  // itself. The same stream object is used after the refused open above.
  fake.failStart = true;
  EXPECT_EQ(stream.Open(fake, DuplexRequest(1, 512)), AudioErrorCode::DriverError);
  EXPECT_FALSE(fake.isStreamOpen());
  // With nothing open there is no fade to wait for, and Close counts as a success.
  EXPECT_TRUE(stream.Close());
}

TEST(HostAudioStream, aDeviceGrantingAnUnalignedSizeGoesThroughTheFifo) {
  FakeAudioAdapter fake;
  // The device grants 96 frames whatever was asked. 96 is no multiple of the 64-frame block, so
  // one block of delay is added.
  fake.grantFrames = 96;
  CopyProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 512)), AudioErrorCode::NoError);
  EXPECT_EQ(stream.BufferFrames(), 96u);
  EXPECT_EQ(stream.LatencyFrames(), 64u);
  for (int k = 0; k < 20; ++k) ASSERT_TRUE(fake.Pump(96));
  // After the faded first buffer, output frame t carries input frame t - 64.
  const auto& out = fake.Output()[0];
  // The first 96 input frames are faded and come out 64 frames late, so checking starts at frame
  // 160, which carries input frame 96, InputSample(0, 97).
  for (std::size_t t = 96 + 64; t < out.size(); ++t)
    ASSERT_EQ(out[t], FakeAudioAdapter::InputSample(0, t - 64 + 1)) << t;
  // 20 callbacks of 96 frames are 1920 frames, exactly 30 blocks, with no remainder left in the
  // FIFO.
  EXPECT_EQ(processor.blocks.load(), long(20 * 96 / 64));
  EXPECT_TRUE(FadeOutAndClose(stream, fake, 96));
}

TEST(HostAudioStream, theCallbackRunsMarkedAsAudioThreadWithDenormalsFlushed) {
  FakeAudioAdapter fake;
  CopyProcessor processor;
  HostAudioStream stream(processor);
  ASSERT_EQ(stream.Open(fake, DuplexRequest(1, 128)), AudioErrorCode::NoError);
#if defined(__SSE__)
  const unsigned before = _mm_getcsr();
#endif
  ASSERT_TRUE(fake.Pump(128));
  EXPECT_EQ(processor.outsideAudioThread.load(), 0);
  // The callback ran on this very thread, so the mark must be taken off again when it returns.
  EXPECT_FALSE(IsAudioThread());
#if defined(__SSE__)
  const unsigned inside = processor.lastCsr.load();
  EXPECT_EQ(inside & DenormalGuard::kFlushToZero, DenormalGuard::kFlushToZero);
  EXPECT_EQ(inside & DenormalGuard::kDenormalsAreZero, DenormalGuard::kDenormalsAreZero);
  EXPECT_EQ(_mm_getcsr(), before) << "the pumping thread keeps its own mode";
#endif
  EXPECT_TRUE(FadeOutAndClose(stream, fake, 128));
}

}  // namespace
}  // namespace plugin::test
