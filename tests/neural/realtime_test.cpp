// process() after ResetAndPrewarm(48000, 64) allocates nothing, frees nothing and takes no
// lock, for every architecture. Checked twice on a thread flagged as the audio thread: Eigen's
// own allocation check is compiled into this copy of the DSP (every tree), and in the plain
// release tree an interposer counts malloc, free, new, delete and pthread_mutex_lock.

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "nam_fixtures.h"
#include "neural/activations.h"
#include "neural/container.h"
#include "neural/get_dsp.h"
#include "neural/slimmable_wavenet.h"

#ifndef EIGEN_RUNTIME_NO_MALLOC
#error "build this test against the DSP compiled with EIGEN_RUNTIME_NO_MALLOC"
#endif

#if STOMPFORGE_COUNT_CALLS
#include "tests/app/RealtimeInterposer.h"

namespace {

// operator new and delete, counted on their own although the library's versions end in malloc
// and free, which the interposer counts too.
thread_local bool tCountingNew = false;
std::atomic<long> gNews{0}, gDeletes{0};

void* CountedNew(std::size_t size) {
  if (tCountingNew) gNews.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* CountedAlignedNew(std::size_t size, std::align_val_t alignment) {
  if (tCountingNew) gNews.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  if (void* p = std::aligned_alloc(align, (size + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}

void CountedDelete(void* p) noexcept {
  if (p && tCountingNew) gDeletes.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return CountedNew(size);
}
void* operator new[](std::size_t size) {
  return CountedNew(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return CountedAlignedNew(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return CountedAlignedNew(size, alignment);
}
void operator delete(void* p) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p) noexcept {
  CountedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  CountedDelete(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  CountedDelete(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  CountedDelete(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  CountedDelete(p);
}
#endif

namespace neural {
namespace {

// What one stretch of audio-thread work did.
struct Calls {
  long mallocs = 0, frees = 0, news = 0, deletes = 0, locks = 0, waits = 0;
  long Total() const { return mallocs + frees + news + deletes + locks + waits; }
  std::string Describe() const {
    return std::to_string(mallocs) + " mallocs, " + std::to_string(frees) + " frees, " +
           std::to_string(news) + " news, " + std::to_string(deletes) + " deletes, " +
           std::to_string(locks) + " locks, " + std::to_string(waits) + " waits";
  }
};

// Runs `work` on a new thread flagged as the audio thread, with Eigen's heap allocations
// forbidden (a violation aborts with Eigen's message), and returns what it called.
template <class Work>
Calls OnAudioThread(Work&& work) {
  Calls calls;
  std::thread audio([&] {
#if STOMPFORGE_COUNT_CALLS
    plugin::test::ResetCounts();
    gNews = 0;
    gDeletes = 0;
    {
      plugin::test::CountingScope counting;
      tCountingNew = true;
      Eigen::internal::set_is_malloc_allowed(false);
      work();
      Eigen::internal::set_is_malloc_allowed(true);
      tCountingNew = false;
    }
    const auto counts = plugin::test::CurrentCounts();
    calls = {counts.allocations, counts.frees, gNews.load(),
             gDeletes.load(),    counts.locks, counts.waits};
#else
    Eigen::internal::set_is_malloc_allowed(false);
    work();
    Eigen::internal::set_is_malloc_allowed(true);
#endif
  });
  audio.join();
  return calls;
}

struct Architecture {
  std::string name;
  nlohmann::json file;
};

std::vector<Architecture> Architectures() {
  auto stereoLinear = testing::LinearFile(300, true, 4, "fft");
  stereoLinear["config"]["in_channels"] = 2;
  stereoLinear["config"]["out_channels"] = 2;
  return {
      {"Linear direct", testing::LinearFile(2048, true, 1, "direct")},
      {"Linear fft 2048", testing::LinearFile(2048, true, 1, "fft")},
      {"Linear fft 8193", testing::LinearFile(8193, false, 2, "auto")},
      {"Linear stereo", stereoLinear},
      {"LSTM", testing::LstmFile(24, 3, 2)},
      {"ConvNet batchnorm", testing::ConvNetFile(8, {1, 2, 4, 8, 16, 32}, true, "Tanh", 5)},
      {"ConvNet wide Tanh", testing::ConvNetFile(20, {1, 2, 4}, true, "Tanh", 6)},
      {"ConvNet PReLU",
       testing::ConvNetFile(4, {1, 3}, false,
                            {{"type", "PReLU"}, {"negative_slopes", {0.1, 0.2, 0.3, 0.4}}}, 6)},
      {"ConvNet SiLU", testing::ConvNetFile(16, {1, 2, 4}, false, "SiLU", 7)},
      {"WaveNet standard", testing::WaveNetFile(testing::StandardWaveNetConfig(), 8)},
      {"WaveNet gated, every part", testing::WaveNetWithEveryPart("gated", 9)},
      {"WaveNet blended, every part", testing::WaveNetWithEveryPart("blended", 10)},
  };
}

// Whole blocks, short and odd blocks, and one longer than the prepared 64 (processed in pieces).
const std::vector<int> kSchedule = {64, 64, 1, 7, 64, 200, 13, 64};

// Runs `seconds` of signal through the model on the audio thread.
Calls PlayOnAudioThread(DSP& model, double seconds) {
  const auto input = testing::TestSignal(static_cast<size_t>(48000 * seconds), 9);
  std::vector<double> output(input.size());
  std::vector<double> silence(1024, 0.0), spare(1024);
  std::vector<double*> in(static_cast<size_t>(model.NumInputChannels()), silence.data());
  std::vector<double*> out(static_cast<size_t>(model.NumOutputChannels()), spare.data());
  const Calls calls = OnAudioThread([&] {
    size_t done = 0;
    for (size_t step = 0; done < input.size(); step++) {
      const int n = static_cast<int>(std::min<size_t>(
          static_cast<size_t>(kSchedule[step % kSchedule.size()]), input.size() - done));
      in[0] = const_cast<double*>(input.data()) + done;
      out[0] = output.data() + done;
      model.process(in.data(), out.data(), n);
      done += static_cast<size_t>(n);
    }
  });
  double peak = 0;
  for (const double y : output) peak = std::max(peak, std::fabs(y));
  EXPECT_TRUE(std::isfinite(peak));
  EXPECT_GT(peak, 0.0);
  return calls;
}

TEST(RealtimeRules, ProcessNeitherAllocatesNorFreesNorLocksOnAnyArchitecture) {
  for (const auto& arch : Architectures()) {
    auto model = get_dsp(arch.file);
    model->ResetAndPrewarm(48000, 64);
    const Calls calls = PlayOnAudioThread(*model, 1.0);
    EXPECT_EQ(calls.Total(), 0) << arch.name << ": " << calls.Describe();
  }
}

TEST(RealtimeRules, FastTanhAndLookupTablesKeepTheRules) {
  activations::Activation::enable_fast_tanh();
  auto lstm = get_dsp(testing::LstmFile(16, 4));
  auto fast = get_dsp(testing::ConvNetFile(8, {1, 2, 4}, true, "Tanh", 8));
  auto fastWaveNet = get_dsp(testing::WaveNetFile(testing::StandardWaveNetConfig(), 11));
  activations::Activation::disable_fast_tanh();
  activations::Activation::enable_lut("Tanh", -5.0f, 5.0f, 1024);
  auto table = get_dsp(testing::ConvNetFile(8, {1, 2, 4}, true, "Tanh", 8));
  auto tableWaveNet = get_dsp(testing::WaveNetFile(testing::StandardWaveNetConfig(), 12));
  activations::Activation::disable_lut("Tanh");
  for (auto* model : {lstm.get(), fast.get(), table.get(), fastWaveNet.get(), tableWaveNet.get()}) {
    model->ResetAndPrewarm(48000, 64);
    activations::Activation::enable_fast_tanh();
    const Calls calls = PlayOnAudioThread(*model, 0.25);
    activations::Activation::disable_fast_tanh();
    EXPECT_EQ(calls.Total(), 0) << calls.Describe();
  }
}

// The audio thread takes over a staged narrower network, or another container submodel, without
// allocating, freeing or locking; the network it let go is freed later on the control thread.
TEST(RealtimeRules, AdoptingAStagedSlimmableModelNeitherAllocatesNorFreesNorLocks) {
  auto slim = get_dsp(testing::SlimmableWaveNetFile(3));
  auto container = get_dsp(
      testing::ContainerFile({{0.5, testing::WaveNetFile(testing::StandardWaveNetConfig(), 4)},
                              {1.0, testing::LstmFile(8, 5)}}));
  auto& slimWaveNet = dynamic_cast<slimmable_wavenet::SlimmableWavenet&>(*slim);
  for (auto* model : {slim.get(), container.get()}) {
    auto& slimmable = dynamic_cast<SlimmableModel&>(*model);
    model->ResetAndPrewarm(48000, 64);
    for (const double size : {0.0, 1.0, 0.4}) {
      slimmable.SetSlimmableSize(size);
      const Calls calls = PlayOnAudioThread(*model, 0.1);
      EXPECT_EQ(calls.Total(), 0) << "size " << size << ": " << calls.Describe();
      if (model == slim.get() && size == 0.0) {
        EXPECT_EQ(slimWaveNet.GetCurrentChannels(), std::vector<int>({2, 3}));
      }
    }
  }
  EXPECT_EQ(dynamic_cast<container::ContainerModel&>(*container).GetActiveIndex(), 0u);
}

#if STOMPFORGE_COUNT_CALLS
TEST(RealtimeRules, TheCountingSeesAllocationsAndLocks) {
  const Calls calls = OnAudioThread([] {
    Eigen::internal::set_is_malloc_allowed(true);
    int* volatile number = new int(3);
    delete number;
    void* volatile block = std::malloc(16);
    std::free(block);
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    pthread_mutex_unlock(&mutex);
  });
  EXPECT_GE(calls.news, 1);
  EXPECT_GE(calls.deletes, 1);
  EXPECT_GE(calls.mallocs, 2);
  EXPECT_GE(calls.frees, 2);
  EXPECT_GE(calls.locks, 1);
}
#endif

// The LSTM reads the fast-tanh switch on the audio thread while a control thread flips it:
// the switch is atomic (ThreadSanitizer would report a plain flag), and the output stays sane.
TEST(RealtimeRules, TheFastTanhSwitchMayFlipWhileAnLstmPlays) {
  auto model = get_dsp(testing::LstmFile(8, 5));
  model->ResetAndPrewarm(48000, 64);
  const auto input = testing::TestSignal(64, 3);
  std::atomic<bool> playing{true};
  std::thread audio([&] {
    std::vector<double> output(64);
    double* in = const_cast<double*>(input.data());
    double* out = output.data();
    for (int block = 0; block < 3000; block++) {
      model->process(&in, &out, 64);
      for (const double y : output) ASSERT_TRUE(std::isfinite(y));
    }
    playing = false;
  });
  while (playing.load()) {
    activations::Activation::enable_fast_tanh();
    std::this_thread::yield();
    activations::Activation::disable_fast_tanh();
    std::this_thread::yield();
  }
  audio.join();
  EXPECT_FALSE(activations::Activation::using_fast_tanh.load());
}

}  // namespace
}  // namespace neural
