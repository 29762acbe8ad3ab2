#pragma once
// Runs the loaded capture on the audio thread and lets the loader replace or remove it while
// audio plays. A new model (or the request to play none) is handed over through
// neural::ModelHandover; the audio thread fades the old sound out, adopts the waiting record
// and fades the new sound in, each over 5 ms. Models are built, pre-warmed and freed only off
// the audio thread: the hand-over's control side frees what the audio thread let go.
//
// Threads: Process on the audio thread. Load and Clear on the loader thread (one at a time,
// under handoverMutex). Prepare on the thread that resets the processor while the audio
// thread is not inside Process. The status (loadedPath, breakpoints) under statusMutex from
// any thread; statusMutex is never held with handoverMutex.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "neural/dsp.h"
#include "neural/model_handover.h"

// One record of the hand-over: a capture, or none (the clear request).
struct CaptureRecord {
  std::unique_ptr<neural::DSP> model;
};

class CaptureEngine {
 public:
  enum FadeState : int32_t {
    kRunning = 0,
    kFadingOut = 1,
    kSwapping = 2,
    kFadingIn = 3,
  };

  // Returns false to abandon a load; empty means never abandon.
  using CancelCheck = std::function<bool()>;

  CaptureEngine() = default;
  CaptureEngine(const CaptureEngine&) = delete;
  CaptureEngine& operator=(const CaptureEngine&) = delete;

  // While the audio thread is not inside Process: new rate and largest chunk (raised to 1);
  // pre-warms the playing and the waiting model and cuts off a fade in progress.
  void Prepare(double sampleRate, int maxBlockSize);
  // audio thread. Processes the mono block in place; true when a model ran on some of it.
  bool Process(float* samples, int nFrames) noexcept;
  // Loader thread. Builds, pre-warms and hands over the capture at `path`; true when handed
  // over. A failure leaves the playing capture as it was, logs one line and keeps its reason
  // in loadFailure; a load handed over forgets it.
  bool Load(const std::filesystem::path& path, const CancelCheck& cancel);
  // Loader thread. Asks the audio thread to drop its model (with the same fades); forgets
  // loadFailure.
  void Clear();
  // Loader thread. Keeps why the capture chosen at `path` (empty: none could be chosen) does
  // not play, as one line for the page; logs nothing.
  void NoteLoadFailure(const std::filesystem::path& path, const std::string& why) noexcept;
  // Loader thread. The capture chosen is the one playing: an earlier failure is over.
  void ForgetLoadFailure();
  // A copy of sizeBreakpoints.
  std::vector<double> SlimBreakpoints() const;

  // audio thread, or a test between blocks.
  int32_t FadeStateNow() const { return fadeState; }
  int32_t FadeLength() const { return fadeLength; }

 private:
  // Under handoverMutex: puts `next` in the waiting slot, freeing a record superseded before
  // it played. False when `cancel` says abandon (then `next` stays with the caller).
  bool HandOver(std::unique_ptr<CaptureRecord>& next, const CancelCheck& cancel);
  // audio thread: one step of the fade state before a chunk.
  void AdvanceFade() noexcept;
  // One line on standard error, and the reason kept for the page.
  void LogLoadFailure(const std::filesystem::path& path, const char* why);

  neural::ModelHandover<CaptureRecord> handover{nullptr};
  std::mutex handoverMutex;
  int32_t fadeState = kRunning;
  int32_t fadeLength = 240;
  int32_t fadePosition = 0;
  // The record the audio thread plays (the hand-over's current one), for the audio thread.
  CaptureRecord* playing = nullptr;

 public:
  // Model size 0..1 given to slimmable captures when they load (constructor and loader).
  std::atomic<float> slimSize{0.0f};
  // Status of the capture last handed over, guarded by statusMutex.
  std::string loadedPath;
  bool hasSizeBreakpoints = false;
  std::vector<double> sizeBreakpoints;
  // Why the capture last chosen does not play; empty when it plays or none was chosen.
  std::string loadFailure;
  mutable std::mutex statusMutex;

 private:
  std::atomic<bool> prepared{false};
  double sampleRate = 48000.0;
  int32_t maxBlockSize = 512;
  std::vector<double> inputScratch;
  std::vector<double> outputScratch;
};
