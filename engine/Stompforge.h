#pragma once
// The one plug-in object of the program: it owns the pedal list and its lock, the runtime
// configuration handed to the audio thread, the capture wrapper, the state of block
// processing, the web bridge's state and the two online services.
//
// Threads: the UI (main) thread constructs and destroys it and runs the parameter entry
// points, the gain setters and publication. ProcessBlock and ApplyVirtualKnobs run on the
// audio thread: noexcept, no lock, no allocation, no free, no wait. OnReset runs while the
// audio stream is closed. Fields shared with the audio thread are atomics or the snapshot
// reached through AcquireRuntimeConfig.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/PluginAPP.h"
#include "engine/CaptureEngine.h"
#include "engine/EngineClock.h"
#include "engine/RuntimeConfig.h"
#include "engine/ToneStages.h"
#include "pedal/PedalRepository.h"
#include "services/NoticeService.h"
#include "services/Tone3000Service.h"

class WebBridgeServices;

class Stompforge : public plugin::PluginAPP {
 public:
  using RuntimeConfig = ::RuntimeConfig;
  using RuntimePedal = ::RuntimePedal;

  static constexpr int kNumKnobParams = 8;

  // A background result waiting for the idle poll: answers request resultId (a patch when
  // below 1), merged into the whole web state when mergeState is set.
  struct PendingWebResult {
    int resultId = 0;
    nlohmann::json result;
    bool mergeState = false;
  };

  // The plug-in identity handed to the framework.
  static plugin::Config MakeConfig();

  // UI thread. Reloads the pedal list (a failing reload leaves it empty, with one log line),
  // publishes it, sets up the eight knob parameters, starts the loader with a first request,
  // and prepares the editor: the "stompforge" scheme, the developer tools when
  // STOMPFORGE_DEVTOOLS begins with "1", and an editor-init that loads "index.html".
  explicit Stompforge(const plugin::InstanceInfo& info);
  // The same, with the clock the background threads wait on (tests move it by hand; it must
  // outlive the object).
  Stompforge(const plugin::InstanceInfo& info, EngineClock& clock);
  // Shuts the TONE3000 workers down, runs the browser actions left, then stops the loader.
  ~Stompforge() override;
  Stompforge(const Stompforge&) = delete;
  Stompforge& operator=(const Stompforge&) = delete;

  // Parameters. OnParamChange runs on the thread that changed the value; it takes no lock.
  using plugin::PluginAPP::OnParamChange;
  using plugin::PluginAPP::OnParamChangeUI;
  void OnParamChange(int paramIdx) override;
  void OnParamChangeUI(int paramIdx, plugin::EParamSource source) override;
  // UI thread: a knob value 0..1 from the page, not echoed back to it.
  void SetParameterFromWeb(int paramIdx, double normalizedValue);
  // The eight knob values, each read once, index order.
  std::array<float, kNumKnobParams> SnapshotParameters() const;

  // Runtime configuration. Publication: UI thread under repositoryLock (the constructor
  // without it). Acquire and Release pair up on any thread, also for a null result.
  void PublishRuntimeConfigLocked();
  const RuntimeConfig* AcquireRuntimeConfig() const noexcept;
  void ReleaseRuntimeConfig() const noexcept;
  // Any thread: something that decides the capture to play changed.
  void RequestReload() noexcept;

  // Block processing.
  void OnReset() override;
  // audio thread
  void ProcessBlock(double** inputs, double** outputs, int nFrames) noexcept override;
  // UI thread: clamped to -24..+24 dB (NaN: 0 dB); the audio thread glides to the new gain.
  void SetInputGainDb(float db);
  void SetOutputGainDb(float db);

  // audio thread: the active pedal's virtual knobs over one chunk (inside ProcessBlock).
  void ApplyVirtualKnobs(float* wet, const float* dry, int nFrames, int pedalIndex,
                         const RuntimePedal* pedal,
                         const std::array<float, kNumKnobParams>& knobs) noexcept;

  // Once no reader and no publisher is left: the published and the retired snapshots.
  void FreeRuntimeConfigs() noexcept;

  // ---- Model loader ----
  // Loader thread body: turns the current choice (pedal, knobs, model size) into the loaded
  // capture once the reload counter has stood still for 70 ms.
  void LoaderMain();
  // Sets stopLoader, wakes the loader once and joins it (when it runs).
  void StopLoader() noexcept;
  // Loader thread: the page is to hear of the capture's status at the next tick, which comes
  // at once.
  void NoteModelStatusChanged();
  // ---- end model loader ----

  // ---- Saved state ----
  // Preset-call thread. Appends the version-3 state: the active pedal (index and id), model
  // size, gains, mute flag and the eight parameters. False when the buffer could not grow.
  bool SerializeState(plugin::IByteChunk& chunk) const override;
  // Reads a version 1 to 3 state or the legacy table from startPos; the position just past
  // it, or -1 with nothing changed when it cannot be read. Requests a reload.
  int UnserializeState(const plugin::IByteChunk& chunk, int startPos) override;
  // ---- end saved state ----

  // ---- Idle poll (UI thread) ----
  // On each tick of the framework's timer: browser actions, CPU load (once a second, when its
  // tenths change), levels (at most about 30 a second, when they change), knobs changed
  // outside the page, the queued background results and the capture status. Nothing is pushed
  // before the page has spoken; queued answers always go out. Returns at once while a modal
  // chooser is open. True while the signal sounds or the pass found work.
  bool OnIdle() override;
  // While the stream plays, while a chooser holds the poll back, and until the page has been
  // sent a CPU load of zero once audio stopped: after that no reading can move by itself.
  bool NeedsIdleTicks() override;
  // Asks the page to open its audio settings; true.
  bool OnHostRequestingPreferences() override;
  // Tells the page that the audio stopped, and why, or that it runs again.
  void OnAudioStatus(const std::string& stopped) override;
  // Tells the page the period the audio system changed the stream to.
  void OnAudioPeriod(unsigned frames) override;
  // The page asks for its state itself; the next readings go to it even when unchanged.
  void OnWebContentLoaded() override;
  // The parts of a pass.
  void UpdateCpuLoad(bool isPageReady);
  // True while the signal is not silent.
  bool PushLevels();
  // True when it pushed.
  bool PushHostParameterValues(bool isPageReady);
  // Answers every queued result in order; a record that throws is answered with the
  // generic error and the others go on. True when there were results.
  bool DrainWebResults();
  void AnswerWebResult(PendingWebResult& record);
  // ---- end idle poll ----

  // Fields, in this order (construction and destruction rely on it). Shared by the members
  // of the engine, the web bridge and pedal authoring.
  PedalRepository repository;
  mutable std::mutex repositoryLock;  // never taken by the audio thread
  std::atomic<RuntimeConfig*> currentConfig{nullptr};
  mutable std::atomic<uint32_t> configReaders{0};
  std::vector<std::unique_ptr<RuntimeConfig>> retiredConfigs;
  CaptureEngine namEngine;
  std::vector<float> wetBuffer;  // audio: chunk scratch, sized by OnReset
  std::vector<float> dryBuffer;
  double engineSampleRate = 44100.0;
  std::array<PedalToneMemory, RuntimeConfig::kMaxPedals> toneFilterState{};  // audio
  std::thread loaderThread;
  std::mutex loaderMutex;
  std::condition_variable loaderWakeup;
  std::atomic<bool> stopLoader{false};
  std::atomic<uint64_t> reloadRequests{0};
  std::atomic<int32_t> activePedalIndex{0};
  std::atomic<float> modelSize{0.0f};
  std::atomic<float> inputGainDb{0.0f};
  std::atomic<float> outputGainDb{0.0f};
  std::atomic<float> inputGainLinear{1.0f};
  std::atomic<float> outputGainLinear{1.0f};
  std::atomic<bool> outputMuted{true};
  std::atomic<float> inputPeak{0.0f};
  std::atomic<float> outputPeak{0.0f};
  // What the page was last sent (-1: nothing since it loaded) and when, UI thread.
  std::array<long, 2> sentLevels{-1, -1};
  int64_t lastLevelsPushTime = 0;  // steady clock, ns
  long sentCpuTenths = -1;
  std::atomic<uint64_t> cpuNanosUsed{0};
  std::atomic<uint64_t> cpuNanosAvailable{0};
  int64_t lastCpuPushTime = 0;  // steady clock, ns
  float cpuLoadSmoothed = 0.0f;
  float inputGainSmoothed = 1.0f;  // audio
  float outputGainSmoothed = 1.0f;
  float gainSmoothingCoefficient = 1.0f;
  std::atomic<bool> pageReady{false};
  std::atomic<bool> applyingWebParameter{false};
  std::atomic<bool> modelStatusChanged{false};
  std::atomic<uint32_t> dirtyParameterMask{0};
  plugin::PluginAPPHost* appHost = nullptr;
  std::string quickSetupNamFolder;  // UI thread
  // The capture folder of the pedal the editor opened, the one folder inside the Pedals folder
  // whose captures the editor may rename; empty when no edit is open. UI thread.
  std::string quickSetupPedalCaptures;
  std::string quickSetupPictureDataUrl;
  std::string quickSetupPictureName;
  std::string enclosurePictureDataUrl;
  std::string enclosurePictureName;
  std::string controlImageDataUrl;
  std::mutex webResultMutex;
  std::vector<PendingWebResult> pendingWebResults;
  Tone3000Service tone3000Service;
  std::string currentDownloadJobId;
  // Result ids of "fetchNotices" requests waiting for the running fetch: one fetch answers
  // them all. Before the service, whose fetch thread reaches them until it is joined.
  std::mutex noticeWaitMutex;
  std::vector<int> noticeWaitingIds;
  NoticeService noticeService;
  std::array<std::atomic<float>, kNumKnobParams> knobValues;  // normalised 0..1

  // ---- Web bridge (defined in web/) ----
  // UI thread: a page request (message tag 1000, JSON text); false when it was ignored.
  bool OnMessage(int msgTag, int ctrlTag, int dataSize, const void* data) override;
  // The longest page message the bridge reads: one carrying the longest request a page makes.
  static size_t MaxPageMessageBytes();
  // UI thread: a longer one, answered with an error when the start of its data gives its id.
  void OnPageMessageTooLong(int msgTag, std::string_view dataStart) override;
  // UI thread: answers a waiting page request, pushes the whole state or a patch.
  void ResolveWebCall(int resultId, const nlohmann::json& result);
  void PushWebState();
  void PushWebPatch(const nlohmann::json& patch);
  // Any thread: an answer for the idle poll to send.
  void QueueWebResult(int resultId, nlohmann::json result, bool mergeState);
  // UI thread: the page's whole state, and the patch of the live engine values.
  nlohmann::json MakeWebState();
  nlohmann::json MakeWebPatch() const;
  // UI thread: the standalone audio settings for the page ({"available": false} without a
  // host).
  nlohmann::json MakeStandaloneAudioSettings();
  // What the request handlers use for choosers and links; null means the real ones.
  WebBridgeServices* webServices = nullptr;

  // ---- Pedal writes whose file work runs on a worker thread (defined in web/) ----
  // A write that copies a chosen capture folder into a pedal may take many seconds: its file
  // work runs on pedalWriteThread while the UI thread goes on answering. `work` reads and
  // writes files on the paths it was handed and nothing of the engine, and gives up (as a
  // failure) once the function it is handed says the program is stopping. `finish` runs on the UI
  // thread from the idle poll once `work` returned, and makes the answer: an object with
  // "error" goes back as it is, anything else means the whole state. A job dropped unfinished
  // (the write did not start, `work` threw, or the program quits) undoes what it staged.
  struct PedalWriteJob {
    nlohmann::json refusal;  // not null: nothing starts, and this is the answer
    std::function<void(const std::function<bool()>& isStopping)> work;
    std::function<nlohmann::json()> finish;
  };
  // UI thread: runs `job` for request `resultId` (answered through the result queue: a patch
  // or the whole state pushed when it is below 1). Throws when no thread could be started.
  void StartPedalWrite(int resultId, PedalWriteJob job);
  // UI thread: a write started and not finished yet; requests that change the Pedals folder
  // are refused meanwhile.
  bool IsPedalWriteRunning() const { return static_cast<bool>(pedalWriteFinish); }
  // UI thread, from the idle poll: the queued end of the write (`record`), finished and answered.
  void FinishPedalWrite(const PendingWebResult& record);
  // Tells the worker to give up, joins it and drops an unfinished write.
  void StopPedalWrite() noexcept;
  std::thread pedalWriteThread;
  std::atomic<bool> isPedalWriteStopping{false};
  std::function<nlohmann::json()> pedalWriteFinish;  // UI thread; set while a write runs

  // ---- Pedal authoring (defined in authoring/) ----
  // UI thread. Each answers one JSON object: {"error": sentence} for an expected failure,
  // else its success object or document. `pedalId`, when the request carried one, must be
  // the id of the pedal at `index`, else the index counts as stale. The two that copy a
  // capture folder check the request and return the write to run (or its refusal).
  PedalWriteJob CreateQuickSetupPedal(const nlohmann::json& request);
  nlohmann::json MakePedalSetup(int index, const std::optional<std::string>& pedalId = {});
  nlohmann::json SavePedalThumbnail(int index, const std::string& dataUrl,
                                    const std::optional<std::string>& pedalId = {});
  nlohmann::json DeletePedal(int index, const std::optional<std::string>& pedalId = {});
  PedalWriteJob SavePedalSetup(const nlohmann::json& request,
                               const std::optional<std::string>& pedalId = {});
  // Renames capture `index` of the edited pedal's own captures (quickSetupPedalCaptures) and
  // gives its knobs the values the names now carry, in one change of the pedal folder.
  nlohmann::json RenamePedalCapture(int32_t index, const std::string& newName);
  // Copies the pedal folder chosen by the user (or its only pedal subfolder) into the Pedals
  // folder under its own name and a fresh id when needed, rewriting website exports, and
  // makes it the active pedal; the chosen folder is only read.
  nlohmann::json ImportPedalFolder(const std::filesystem::path& folder);

  // ---- Model loader fields ----
  // The clock of the loader's polls and waits; set before the loader starts.
  EngineClock* engineClock = &EngineClock::Steady();
  // ---- end model loader fields ----
};
