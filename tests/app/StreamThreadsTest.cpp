// The stream's hand-over between the main thread and a device thread of its own, as a real
// audio library runs it: checked under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/audio/HostAudioStream.h"
#include "tests/app/FakeAudioAdapter.h"
#include "tests/app/ForwardingAdapter.h"
#include "tests/app/StreamRequests.h"
#include "tests/app/TestProcessors.h"

namespace plugin::test {
namespace {

// Wraps the fake: while started, a device thread calls the stream back every millisecond;
// stopping joins it, so no callback runs after stopStream returns.
class ThreadedAdapter final : public ForwardingAdapter {
 public:
  // The base is built before the member fake, so at this point only fake's address may be used,
  // not its state.
  ThreadedAdapter() : ForwardingAdapter(fake) {}
  AudioErrorCode openStream(const AudioStreamParameters* out, const AudioStreamParameters* in,
                            unsigned rate, unsigned* frames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    frames_ = *frames;
    // A side that was not asked for has zero channels, and so an empty buffer on the device
    // thread.
    nIns_ = in ? in->nChannels : 0;
    nOuts_ = out ? out->nChannels : 0;
    return fake.openStream(out, in, rate, frames, callback, userData, options);
  }
  // Stops first, so the device thread is joined before the fake closes the stream whose callback
  // it calls.
  void closeStream() override {
    stopStream();
    fake.closeStream();
  }
  AudioErrorCode startStream() override {
    const AudioErrorCode started = fake.startStream();
    if (started != AudioErrorCode::NoError) return started;
    // Set before the thread exists; otherwise its loop could read false and end without one
    // callback.
    running_.store(true);
    device_ = std::thread([this] {
      // Allocated once, for all channels of a period: DuplexRequest(1, 100) gives 100 input and
      // 200 output samples.
      std::vector<double> input(std::size_t{nIns_} * frames_, 0.5);
      std::vector<double> output(std::size_t{nOuts_} * frames_);
      while (running_.load()) {
        // The callback's answer is dropped, so calls go on after the stream is done, until
        // running_ is cleared.
        fake.callback()(output.data(), input.data(), frames_, 0, 0, fake.userData());
        callbacks.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    return AudioErrorCode::NoError;
  }
  AudioErrorCode stopStream() override {
    // Cleared before the join, which would otherwise wait forever. A second stop, as from
    // closeStream, finds nothing joinable and skips the join.
    running_.store(false);
    if (device_.joinable()) device_.join();
    return fake.stopStream();
  }
  AudioErrorCode abortStream() override {
    running_.store(false);
    if (device_.joinable()) device_.join();
    return fake.abortStream();
  }

  FakeAudioAdapter fake;
  std::atomic<long> callbacks{0};

 private:
  std::thread device_;
  std::atomic<bool> running_{false};
  unsigned frames_ = 0;
  unsigned nIns_ = 0;
  unsigned nOuts_ = 0;
};

TEST(StreamThreads, theDeviceThreadFadesOutAndAnswersDoneBeforeTheStreamStops) {
  // CopyProcessor expects slices of 64 frames: the first size matches one, while 100 is no
  // multiple of it.
  for (unsigned frames : {64u, 100u}) {
    ThreadedAdapter adapter;
    CopyProcessor processor;
    HostAudioStream stream(processor);
    ASSERT_EQ(stream.Open(adapter, DuplexRequest(1, frames)), AudioErrorCode::NoError);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up after ten seconds, so a stalled device thread fails the checks below instead of
    // hanging the test.
    while (adapter.callbacks.load() < 20 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(stream.HasSeenCallback());
    EXPECT_TRUE(stream.Close()) << "the fade-out was not answered in time";
    EXPECT_TRUE(stream.IsDone());
    EXPECT_FALSE(adapter.isStreamOpen());
    EXPECT_GT(processor.blocks.load(), 0);
  }
}

}  // namespace
}  // namespace plugin::test
