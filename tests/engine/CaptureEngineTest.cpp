// The capture wrapper: exact fade envelopes around a swap at the common rates and host block
// sizes, the hand-over cases, and the loads it refuses.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/CaptureEngine.h"
#include "neural/get_dsp.h"
#include "tests/engine/EngineFixtures.h"

namespace {

using enginetest::TimesFreed;

// Runs `frames` samples of 1.0 through the wrapper in host blocks of `block`.
std::vector<float> Play(CaptureEngine& engine, int frames, int block) {
  std::vector<float> out(static_cast<size_t>(frames), 1.0f);
  for (int done = 0; done < frames; done += block)
    engine.Process(out.data() + done, std::min(block, frames - done));
  return out;
}

// The gain falls by the first sample already and reaches exactly 0 on the last: with a length of
// 240, t = 0 gives 1 - 1/240 and t = 239 gives 0. Later samples stay at 0.
float FadeOutGain(int t, int length) {
  return 1.0f - static_cast<float>(std::min(t + 1, length)) / static_cast<float>(length);
}
// Mirrors the fade-out: 1/240 at t = 0 and exactly 1 at t = 239, then 1. The tests compare with
// ==, so these formulas have to round as the engine does.
float FadeInGain(int t, int length) {
  return static_cast<float>(std::min(t + 1, length)) / static_cast<float>(length);
}

// Constant captures also serve as name tags: the record of freed models lasts for the whole
// process, so each test here uses values of its own (11 and 12, 21 and 22, and so on). Reusing a
// value in another test would upset the TimesFreed counts.
class CaptureEngineTest : public ::testing::Test {
 protected:
  std::filesystem::path Linear(float gain) {
    return enginetest::WriteLinearGain(folder / ("gain" + std::to_string(gain) + ".nam"), gain);
  }
  // The file name holds the value and the output count but not throwOnReset. Two calls that differ
  // just in that flag write the same file, and the later one wins.
  std::filesystem::path Constant(double value, int outputs = 1, bool throwOnReset = false) {
    return enginetest::WriteConstant(
        folder / ("c" + std::to_string(value) + "-" + std::to_string(outputs) + ".nam"), value,
        outputs, throwOnReset);
  }
  // Loads and plays until the swap is complete.
  void LoadAndSettle(CaptureEngine& engine, const std::filesystem::path& path) {
    ASSERT_TRUE(engine.Load(path, {}));
    // A swap needs two fade lengths. Four and a block leave room to spare: 1024 samples at 48 kHz.
    Play(engine, 4 * engine.FadeLength() + 64, 64);
    ASSERT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
  }

  testsupport::TempFolder folder;
};

TEST_F(CaptureEngineTest, aSwapFadesOutFadesInAndEndsEachFadeOnAChunkBoundary) {
  // The expected lengths are 5 ms rounded to whole samples: 44.1 kHz gives 220.5 and so 221, 48
  // kHz gives 240 and 96 kHz gives 480.
  struct Rate {
    double rate;
    int length;
  };
  for (const Rate& r : {Rate{44100.0, 221}, Rate{48000.0, 240}, Rate{96000.0, 480}}) {
    // 64 is the prepared block size. 193 is larger and no multiple of it, so the wrapper has to
    // split the host block and is left with a single sample at the end.
    for (int block : {64, 193}) {
      SCOPED_TRACE(std::to_string(r.rate) + " Hz, blocks of " + std::to_string(block));
      CaptureEngine engine;
      engine.Prepare(r.rate, 64);
      EXPECT_EQ(engine.FadeLength(), r.length);
      LoadAndSettle(engine, Linear(2.0f));
      ASSERT_TRUE(engine.Load(Linear(3.0f), {}));
      // Both fades and three more blocks, so the new capture is also seen at its steady level.
      const int frames = 2 * r.length + 3 * block;
      const std::vector<float> out = Play(engine, frames, block);
      for (int t = 0; t < frames; t++) {
        float expected = 3.0f;
        // The captures never overlap: the old one, with gain 2, fades to nothing before the new
        // one, with gain 3, is heard. At 48 kHz the change comes between samples 239 and 240,
        // inside a host block.
        if (t < r.length)
          expected = 2.0f * FadeOutGain(t, r.length);
        else if (t < 2 * r.length)
          expected = 3.0f * FadeInGain(t - r.length, r.length);
        ASSERT_EQ(out[static_cast<size_t>(t)], expected) << "sample " << t;
      }
      EXPECT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
    }
  }
}

TEST_F(CaptureEngineTest, at48kHzIn64FrameBlocksTheFadeOutTakesThreeBlocksAnd48Samples) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  // Gain 1 on an input of 1.0 makes the output the bare envelope, before the swap as after it.
  ASSERT_TRUE(engine.Load(Linear(1.0f), {}));
  std::vector<int> states;
  std::vector<float> fourth;
  // The states are read after each block. The fade-out's 240 samples are 3 * 64 + 48, so the
  // fourth block finishes it and then plays the first 16 samples of the fade-in.
  for (int b = 0; b < 4; b++) {
    fourth = Play(engine, 64, 64);
    states.push_back(engine.FadeStateNow());
  }
  EXPECT_EQ(states, (std::vector<int>{CaptureEngine::kFadingOut, CaptureEngine::kFadingOut,
                                      CaptureEngine::kFadingOut, CaptureEngine::kFadingIn}));
  EXPECT_EQ(fourth[47], 0.0f);  // the fade-out's last sample, at gain 0
  EXPECT_EQ(fourth[48], 1.0f / 240.0f);
  EXPECT_EQ(fourth[63], 16.0f / 240.0f);
}

TEST_F(CaptureEngineTest, aSecondLoadBeforeTheSwapFreesTheFirstWhichNeverPlays) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  ASSERT_TRUE(engine.Load(Constant(11.0), {}));
  ASSERT_TRUE(engine.Load(Constant(12.0), {}));
  // Checked before any audio has run: the second load itself frees the model that was still
  // waiting.
  EXPECT_EQ(TimesFreed(11.0), 1);
  const std::vector<float> out = Play(engine, 480 + 64, 64);
  // No capture was playing, so the first fade works on the raw input of 1.0. The second goes
  // straight to 12, with no trace of 11.
  for (int t = 0; t < 240; t++) ASSERT_EQ(out[static_cast<size_t>(t)], FadeOutGain(t, 240));
  for (int t = 240; t < 480 + 64; t++)
    ASSERT_EQ(out[static_cast<size_t>(t)], 12.0f * FadeInGain(t - 240, 240)) << t;
}

TEST_F(CaptureEngineTest, aLoadDuringAFadeInWaitsForItToEndThenSwapsAgain) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  ASSERT_TRUE(engine.Load(Constant(21.0), {}));
  // The fade-out takes 240 samples, which leaves the fade-in at sample 100 of 240 when the next
  // load arrives.
  std::vector<float> out = Play(engine, 240 + 100, 64);
  ASSERT_EQ(engine.FadeStateNow(), CaptureEngine::kFadingIn);
  ASSERT_TRUE(engine.Load(Constant(22.0), {}));
  // The 140 samples left of the fade-in, both fades of the second swap and one block more. With
  // the 340 before, the timeline is 1024 samples long and the loops below index it from the first
  // load.
  const std::vector<float> rest = Play(engine, 140 + 480 + 64, 64);
  out.insert(out.end(), rest.begin(), rest.end());
  for (int t = 240; t < 480; t++)
    ASSERT_EQ(out[static_cast<size_t>(t)], 21.0f * FadeInGain(t - 240, 240)) << t;
  // The second swap starts exactly where the fade-in ended, so the first capture reaches its full
  // level of 21 before it falls again.
  for (int t = 480; t < 720; t++)
    ASSERT_EQ(out[static_cast<size_t>(t)], 21.0f * FadeOutGain(t - 480, 240)) << t;
  for (int t = 720; t < 960; t++)
    ASSERT_EQ(out[static_cast<size_t>(t)], 22.0f * FadeInGain(t - 720, 240)) << t;
  // The swapped-out model waits for the loader's next hand-over, which frees it.
  EXPECT_EQ(TimesFreed(21.0), 0);
  engine.Clear();
  EXPECT_EQ(TimesFreed(21.0), 1);
}

TEST_F(CaptureEngineTest, clearWithoutAModelStillFadesTheUnprocessedSignal) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  engine.Clear();
  std::vector<float> out(600, 1.0f);
  // One call with far more frames than the prepared 64. The result is false because no model
  // processed the signal, although the fades did change it.
  EXPECT_FALSE(engine.Process(out.data(), 600));
  for (int t = 0; t < 240; t++) ASSERT_EQ(out[static_cast<size_t>(t)], FadeOutGain(t, 240));
  for (int t = 240; t < 480; t++) ASSERT_EQ(out[static_cast<size_t>(t)], FadeInGain(t - 240, 240));
  for (int t = 480; t < 600; t++) ASSERT_EQ(out[static_cast<size_t>(t)], 1.0f);
}

TEST_F(CaptureEngineTest, clearDropsThePlayingModelAndItsStatus) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  const auto path = Constant(31.0);
  LoadAndSettle(engine, path);
  {
    std::lock_guard<std::mutex> lock(engine.statusMutex);
    EXPECT_EQ(engine.loadedPath, path.native());
    EXPECT_FALSE(engine.hasSizeBreakpoints);
  }
  engine.Clear();
  // More than the 480 samples of both fades, so the next block shows the settled state.
  Play(engine, 1000, 64);
  // The capture ignores its input and would answer 31, so 0.5 coming back proves that the signal
  // passes around it.
  std::vector<float> out(64, 0.5f);
  EXPECT_FALSE(engine.Process(out.data(), 64));
  EXPECT_EQ(out[10], 0.5f);
  std::lock_guard<std::mutex> lock(engine.statusMutex);
  EXPECT_EQ(engine.loadedPath, "");
}

TEST_F(CaptureEngineTest, refusedLoadsLeaveThePlayingCaptureAndTheStatus) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  const auto playing = Constant(41.0);
  LoadAndSettle(engine, playing);
  // Longer than a file name may be on the usual file systems (255 bytes), so asking for the file's
  // status ends in an error rather than in a plain "not found".
  const std::string tooLong(300, 'x');
  struct Case {
    const char* what;
    std::filesystem::path path;
    const char* reason;  // what the page is told after the file name; "" when any text
  };
  const Case cases[] = {
      {"missing file", folder / "missing.nam", "not a regular file"},
      {"a folder", folder.path(), "not a regular file"},
      {"a status that cannot be read", folder / tooLong / "a.nam", "not a regular file"},
      // The parser's message quotes the file's bytes, a line break among them.
      {"not a capture", folder.Write("bad.nam", "{\n\rnot json"), ""},
      {"two outputs", Constant(42.0, 2), "not one input and one output channel"},
      {"a pre-warm that throws", Constant(43.0, 1, true), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Captured for each case, because a refusal has to log exactly one line even when the message
    // behind it holds line breaks.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(engine.Load(c.path, {}));
    const std::string log = testing::internal::GetCapturedStderr();
    std::vector<float> out(64, 1.0f);
    // True means that a model still processed the block. The unchanged running state and the 41 in
    // the last sample rule out that a fade had begun.
    EXPECT_TRUE(engine.Process(out.data(), 64));
    EXPECT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
    EXPECT_EQ(out[63], 41.0f);
    std::lock_guard<std::mutex> lock(engine.statusMutex);
    EXPECT_EQ(engine.loadedPath, playing.native());
    // The page's line: the file's name and the reason the log gives, on one line.
    const std::string prefix = c.path.filename().string() + " could not be loaded: ";
    ASSERT_TRUE(engine.loadFailure.starts_with(prefix)) << engine.loadFailure;
    const std::string reason = engine.loadFailure.substr(prefix.size());
    // Two reasons come from exceptions raised further down, so their text is not pinned; the
    // length check below merely requires that there is some.
    if (*c.reason) {
      EXPECT_EQ(reason, c.reason);
    }
    EXPECT_GT(reason.size(), 5u);
    EXPECT_EQ(engine.loadFailure.find_first_of("\n\r"), std::string::npos);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  }
  // These two captures were built before they were refused, so each has to be freed, and just
  // once.
  EXPECT_EQ(TimesFreed(42.0), 1);
  EXPECT_EQ(TimesFreed(43.0), 1);
  // The hand-over lock was released: the next load goes through, and the reason is over.
  EXPECT_TRUE(engine.Load(Constant(44.0), {}));
  {
    std::lock_guard<std::mutex> lock(engine.statusMutex);
    EXPECT_EQ(engine.loadFailure, "");
  }
  // A clear forgets a reason too.
  EXPECT_FALSE(engine.Load(folder / "missing.nam", {}));
  engine.Clear();
  std::lock_guard<std::mutex> lock(engine.statusMutex);
  EXPECT_EQ(engine.loadFailure, "");
}

// Millions of weights where the configuration needs 70: refused within the memory of the
// text and its weights as floats. A tree of them took several times that, and running out
// while freeing the tree ended the program.
TEST_F(CaptureEngineTest, aCaptureOfFarTooManyWeightsIsRefusedWithinBoundedMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space beyond any limit";
#else
  // As text the weights take two bytes each, a digit and a comma, so the file is about 16 MB.
  constexpr long kWeights = 8'000'000;
  std::string text =
      R"({"version":"0.5.4","architecture":"LSTM",)"
      R"("config":{"num_layers":1,"input_size":1,"hidden_size":3},"weights":[0)";
  text.reserve(text.size() + 2 * kWeights + 2);
  for (long i = 1; i < kWeights; i++) text += ",0";
  text += "]}";
  const auto path = folder.Write("many.nam", text);
  // Gives the 16 MB back before the fork; clear() would keep the capacity, and the child would
  // then measure its limit from a larger starting size.
  text = std::string();
  // The limit on address space applies to a whole process and, with its hard value lowered, could
  // not be raised again. A child takes it, and a crash there shows up as a status instead of
  // ending the test run.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Room for 16 MB of text and 32 MB of floats with their growth, not for a tree of 8 million
    // values (16 bytes each).
    long pages = 0;
    // The first field of statm is the total size of the address space in pages, which is the
    // quantity RLIMIT_AS restricts.
    std::ifstream("/proc/self/statm") >> pages;
    // What the child has mapped already and 160 MiB more. The 128 MB of a finished tree might just
    // fit, but not together with the smaller copy that exists while its array grows.
    const rlim_t room = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (160 << 20);
    const rlimit limit{room, room};
    // Exit code 2 marks a limit that could not be set, 1 a wrong outcome of the load. _exit also
    // keeps the child from running the parent's exit handlers and the rest of the tests.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    CaptureEngine engine;
    const bool loaded = engine.Load(path, {});
    std::lock_guard<std::mutex> lock(engine.statusMutex);
    const bool refusedForItsCount =
        engine.loadFailure.ends_with("LSTM model has 8000000 weights but its configuration needs 70.");
    ::_exit(!loaded && refusedForItsCount ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Running out of memory with no handler ends in a signal, which this tells apart from an
  // ordinary wrong exit code.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(CaptureEngineTest, anAbandonedLoadFreesItsModelAndHandsNothingOver) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  // The second argument of Load is asked whether the load is still wanted; false gives it up. Here
  // the first answer is no already.
  EXPECT_FALSE(engine.Load(Constant(51.0), [] { return false; }));
  EXPECT_EQ(TimesFreed(51.0), 1);
  // Counts the questions: the first gets 1 < 2, so the load goes on, and the second gets 2 < 2, so
  // it stops.
  int checks = 0;
  // Abandoned at the check after the hand-over lock is taken.
  EXPECT_FALSE(engine.Load(Constant(52.0), [&checks] { return ++checks < 2; }));
  EXPECT_EQ(TimesFreed(52.0), 1);
  // Nothing was handed over, so there is no model to process the block and no fade has started
  // either.
  std::vector<float> out(64, 1.0f);
  EXPECT_FALSE(engine.Process(out.data(), 64));
  EXPECT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
}

TEST_F(CaptureEngineTest, aSlimmableCaptureReportsItsBreakpointsUntilCleared) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  engine.slimSize.store(0.3f);
  const auto path = enginetest::WriteSlimmable(folder / "slim.nam");
  ASSERT_TRUE(engine.Load(path, {}));
  // A second copy of the model, loaded without the wrapper, supplies the expected list. The cast
  // to a reference throws if the file did not produce a slimmable model.
  auto model = neural::get_dsp(path);
  const auto expected = dynamic_cast<neural::SlimmableModel&>(*model).GetSlimmableSizeBreakpoints();
  // Without this, two empty lists would pass as equal.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(engine.SlimBreakpoints(), expected);
  {
    std::lock_guard<std::mutex> lock(engine.statusMutex);
    EXPECT_TRUE(engine.hasSizeBreakpoints);
  }
  engine.Clear();
  // The breakpoints are gone as soon as Clear returns, with no block played in between.
  EXPECT_TRUE(engine.SlimBreakpoints().empty());
}

TEST_F(CaptureEngineTest, processLeavesSamplesAloneForNoFramesAndBeforePrepare) {
  CaptureEngine engine;
  ASSERT_TRUE(engine.Load(Constant(61.0), {}));  // before Prepare: not pre-warmed
  std::vector<float> out(64, 0.25f);
  // A model is waiting, but without Prepare there is no rate to derive a fade from, so the samples
  // stay as they are.
  EXPECT_FALSE(engine.Process(out.data(), 64));
  EXPECT_EQ(out[0], 0.25f);
  engine.Prepare(48000.0, 64);
  // Calls with zero or negative frames must not start the swap, although one is due; the state
  // check below depends on that.
  EXPECT_FALSE(engine.Process(out.data(), 0));
  EXPECT_FALSE(engine.Process(out.data(), -5));
  EXPECT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
  // The waiting model was prepared by Prepare and plays after the fades.
  Play(engine, 600, 64);
  EXPECT_TRUE(engine.Process(out.data(), 64));
  EXPECT_EQ(out[0], 61.0f);
}

TEST_F(CaptureEngineTest, prepareCutsOffAFadeAndTheWaitingWorkStartsAgain) {
  CaptureEngine engine;
  engine.Prepare(48000.0, 64);
  ASSERT_TRUE(engine.Load(Constant(71.0), {}));
  // 100 of 240 samples, so the fade is cut off in the middle.
  Play(engine, 100, 64);
  ASSERT_EQ(engine.FadeStateNow(), CaptureEngine::kFadingOut);
  // The rate changes as well, so the fade length doubles to 480 and the restarted fade must use
  // the new one.
  engine.Prepare(96000.0, 32);
  EXPECT_EQ(engine.FadeStateNow(), CaptureEngine::kRunning);
  const std::vector<float> out = Play(engine, 480 * 2 + 10, 32);
  // The fade begins anew at 1 - 1/480 and does not resume near 1 - 100/240. The waiting model
  // survived and comes in at sample 480 with 71/480.
  EXPECT_EQ(out[0], FadeOutGain(0, 480));
  EXPECT_EQ(out[480], 71.0f * FadeInGain(0, 480));
  EXPECT_EQ(out[960], 71.0f);
}

}  // namespace
