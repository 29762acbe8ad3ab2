/*
 * Runs one mono model over the audio and exchanges it for another between two short fades. Load
 * builds and checks a model, then leaves it in the hand-over's waiting slot under handoverMutex;
 * Clear sends a record without a model down the same path. Process steps the fade state before
 * each chunk, and that step notices the waiting record, adopts it at silence and brings the sound
 * back. Process leaves the samples untouched until Prepare has sized the scratch buffers.
 */
#include "engine/CaptureEngine.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "neural/get_dsp.h"

namespace fs = std::filesystem;

void CaptureEngine::NoteLoadFailure(const fs::path& path, const std::string& why) noexcept {
  try {
    std::string line = path.empty() ? std::string("No capture could be chosen: ")
                                    : path.filename().string() + " could not be loaded: ";
    line += why;
    // A reader's message may quote the file's own bytes: the page shows one line.
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    // Taken only once the line is finished, so other users of the status wait for a move and not
    // for the text to be built.
    std::lock_guard<std::mutex> lock(statusMutex);
    loadFailure = std::move(line);
  } catch (...) {
    // Out of memory for one line: the log line has it, the page keeps the older text.
  }
}

void CaptureEngine::ForgetLoadFailure() {
  std::lock_guard<std::mutex> lock(statusMutex);
  loadFailure.clear();
}

void CaptureEngine::LogLoadFailure(const fs::path& path, const char* why) {
  std::fprintf(stderr, "Stompforge engine: capture %s not loaded: %s\n", path.c_str(), why);
  NoteLoadFailure(path, why);
}

// handoverMutex orders this against Load: a model handed over earlier is pre-warmed again here as
// the waiting or current one, and a later one reads the new rate and block size.
void CaptureEngine::Prepare(double rate, int blockSize) {
  std::lock_guard<std::mutex> lock(handoverMutex);
  sampleRate = rate;
  maxBlockSize = std::max(1, blockSize);
  inputScratch.assign(static_cast<size_t>(maxBlockSize), 0.0);
  outputScratch.assign(static_cast<size_t>(maxBlockSize), 0.0);
  // With nothing waiting this also frees the retired model; with work waiting it is empty.
  CaptureRecord* waiting = handover.Settle();
  CaptureRecord* current = handover.Current();
  if (current && current->model) current->model->ResetAndPrewarm(sampleRate, maxBlockSize);
  if (waiting && waiting->model) waiting->model->ResetAndPrewarm(sampleRate, maxBlockSize);
  playing = current;
  // 5 ms rounded to whole samples: 48000 * 0.005 + 0.5 = 240.5 gives 240. The minimum of 1 keeps
  // the gain division in Process away from zero.
  fadeLength = std::max(1, static_cast<int32_t>(sampleRate * 0.005 + 0.5));
  fadePosition = 0;
  fadeState = kRunning;
  prepared.store(true);
}

// With a 240-sample fade, a 512-sample block and a record waiting at its start, the chunks are 240
// fading out, 240 fading in and 32 at full level. A record replaced during the fade-out needs no
// second one, since adoption happens only at the end.
void CaptureEngine::AdvanceFade() noexcept {
  switch (fadeState) {
    case kRunning:
      break;
    case kFadingOut:
      if (fadePosition < fadeLength) return;
      fadeState = kSwapping;
      [[fallthrough]];
    case kSwapping:
      if (handover.HasWaiting()) {
        CaptureRecord* adopted = handover.Adopt();
        // Unchanged when the loader replaced the waiting record meanwhile: retried next chunk.
        if (adopted != playing) {
          playing = adopted;
          fadeState = kFadingIn;
          fadePosition = 0;
        }
      }
      return;
    case kFadingIn:
      if (fadePosition < fadeLength) return;
      fadeState = kRunning;
      fadePosition = 0;
      break;
    default:
      return;
  }
  // Running: work handed over (also during the fade-in just ended) starts a fade-out.
  if (handover.HasWaiting()) {
    fadeState = kFadingOut;
    fadePosition = 0;
  }
}

bool CaptureEngine::Process(float* samples, int nFrames) noexcept {
  if (nFrames <= 0 || !prepared.load()) return false;
  bool modelRan = false;
  for (int done = 0; done < nFrames;) {
    AdvanceFade();
    // No chunk exceeds maxBlockSize, the size of both scratch buffers and the one the model was
    // reset for, so a larger block is simply split.
    int n = std::min(nFrames - done, maxBlockSize);
    const bool fading = fadeState == kFadingOut || fadeState == kFadingIn;
    // A fade always ends on a chunk boundary.
    if (fading) n = std::min(n, std::max(1, fadeLength - fadePosition));
    float* x = samples + done;
    // Without a model the input passes through unchanged, apart from the fades.
    neural::DSP* model = playing ? playing->model.get() : nullptr;
    if (model) {
      for (int i = 0; i < n; i++) inputScratch[static_cast<size_t>(i)] = x[i];
      double* in = inputScratch.data();
      double* out = outputScratch.data();
      model->process(&in, &out, n);
      for (int i = 0; i < n; i++) x[i] = static_cast<float>(outputScratch[static_cast<size_t>(i)]);
      modelRan = true;
    }
    // For a length of 240 the fade-out gains run from 1 - 1/240 to exactly 0, and the fade-in
    // gains from 1/240 to exactly 1, so the swap falls on silence.
    const float length = static_cast<float>(fadeLength);
    switch (fadeState) {
      case kFadingOut:
        for (int i = 0; i < n; i++)
          x[i] *= 1.0f - static_cast<float>(std::min(fadePosition + 1 + i, fadeLength)) / length;
        fadePosition += n;
        break;
      case kFadingIn:
        for (int i = 0; i < n; i++)
          x[i] *= static_cast<float>(std::min(fadePosition + 1 + i, fadeLength)) / length;
        fadePosition += n;
        break;
      // Reached when adoption brought no new record: the old sound has already faded to zero, so
      // the chunk stays silent until the next try.
      case kSwapping:
        std::fill(x, x + n, 0.0f);
        break;
      default:
        break;
    }
    done += n;
  }
  return modelRan;
}

// The audio thread may adopt the waiting record between Settle and Replace; Replace then fails and
// the loop starts again with a fresh view of the slot.
bool CaptureEngine::HandOver(std::unique_ptr<CaptureRecord>& next, const CancelCheck& cancel) {
  for (;;) {
    if (cancel && !cancel()) return false;
    // Waits out a swap under way; with nothing waiting, frees what the audio thread retired.
    CaptureRecord* waiting = handover.Settle();
    // Frees a waiting record that never played; fails when the audio thread adopted it.
    if (handover.Replace(waiting, next)) return true;
  }
}

bool CaptureEngine::Load(const fs::path& path, const CancelCheck& cancel) {
  // CancelCheck returns true to go on, so its answer is inverted here.
  const auto abandon = [&cancel] { return cancel && !cancel(); };
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A status that cannot be read (a path too long, a folder without search permission)
  // counts as no file.
  if (ec || !fs::is_regular_file(status)) {
    LogLoadFailure(path, "not a regular file");
    return false;
  }
  std::unique_ptr<neural::DSP> model;
  try {
    model = neural::get_dsp(path);
  } catch (const std::exception& e) {
    LogLoadFailure(path, e.what());
    return false;
  }
  if (!model) {
    LogLoadFailure(path, "no model");
    return false;
  }
  if (model->NumInputChannels() != 1 || model->NumOutputChannels() != 1) {
    LogLoadFailure(path, "not one input and one output channel");
    return false;
  }
  if (abandon()) return false;

  std::vector<double> breakpoints;
  bool slimmable = false;
  {
    // Held from the pre-warm to the hand-over, so Prepare cannot change the rate in between.
    // Waiting for it may take time, hence the second look at the cancel check.
    std::unique_lock<std::mutex> lock(handoverMutex);
    if (abandon()) return false;
    bool failed = false;
    std::string failure;
    try {
      if (auto* slim = dynamic_cast<neural::SlimmableModel*>(model.get())) {
        breakpoints = slim->GetSlimmableSizeBreakpoints();
        slim->SetSlimmableSize(static_cast<double>(slimSize.load()));
        slimmable = true;
      }
      // Before the first Prepare there is no rate to warm up for; Prepare does it later for the
      // waiting record.
      if (prepared.load()) model->ResetAndPrewarm(sampleRate, maxBlockSize);
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    }
    if (failed) {
      model.reset();
      // Released before logging, which takes statusMutex: the two are never held together.
      lock.unlock();
      LogLoadFailure(path, failure.c_str());
      return false;
    }
    auto record = std::make_unique<CaptureRecord>();
    record->model = std::move(model);
    // An abandoned record is freed on return, and the status still describes the earlier capture.
    if (!HandOver(record, cancel)) return false;
  }
  std::lock_guard<std::mutex> lock(statusMutex);
  loadedPath = path.native();
  hasSizeBreakpoints = slimmable;
  sizeBreakpoints = slimmable ? std::move(breakpoints) : std::vector<double>{};
  loadFailure.clear();
  return true;
}

void CaptureEngine::Clear() {
  {
    std::lock_guard<std::mutex> lock(handoverMutex);
    auto record = std::make_unique<CaptureRecord>();
    // An empty cancel check means this returns only once the record is in the slot.
    HandOver(record, {});
  }
  std::lock_guard<std::mutex> lock(statusMutex);
  loadedPath.clear();
  hasSizeBreakpoints = false;
  sizeBreakpoints.clear();
  loadFailure.clear();
}

std::vector<double> CaptureEngine::SlimBreakpoints() const {
  std::lock_guard<std::mutex> lock(statusMutex);
  return sizeBreakpoints;
}
