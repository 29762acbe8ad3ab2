#pragma once
// Fixtures of the engine tests, made by code: tiny ".nam" captures (Linear gains, the
// slimmable WaveNet, and a test-only "EngineTestConstant" architecture whose models play a
// constant, may have two outputs or refuse their reset, and record the thread that frees
// them), pedal records and an engine object in a temporary home.

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Stompforge.h"
#include "pedal/PedalDefinition.h"
#include "tests/support/TestFolder.h"

namespace enginetest {

// A capture whose output is `gain` times its input.
std::filesystem::path WriteLinearGain(const std::filesystem::path& path, float gain);
// A capture playing `value` on each of `outputs` channels; with throwOnReset its reset (and
// so its pre-warm) throws. "nan" as value plays NaN.
std::filesystem::path WriteConstant(const std::filesystem::path& path, double value,
                                    int outputs = 1, bool throwOnReset = false);
std::filesystem::path WriteConstantNaN(const std::filesystem::path& path);
// A constant capture whose building waits while the model gate is closed: the loader stays
// inside its load while the test acts.
std::filesystem::path WriteGatedConstant(const std::filesystem::path& path, double value);
// Closes the model gate for its lifetime (one at a time).
class ClosedModelGate {
 public:
  ClosedModelGate();
  ~ClosedModelGate() { Open(); }
  ClosedModelGate(const ClosedModelGate&) = delete;
  ClosedModelGate& operator=(const ClosedModelGate&) = delete;
  // Waits until a gated capture is being built (fails the test after 20 s).
  void WaitForBuilder();
  void Open();
};
// A capture whose building throws something that is not a standard exception.
std::filesystem::path WriteUnexpectedThrower(const std::filesystem::path& path);
std::filesystem::path WriteSlimmable(const std::filesystem::path& path);

// Every free of an "EngineTestConstant" model so far: its value and the freeing thread.
struct FreedModel {
  double value;
  std::thread::id thread;
};
std::vector<FreedModel> FreedModels();
int TimesFreed(double value);
// How many "EngineTestConstant" models were built so far.
int ModelsCreated();

PedalKnob PlainKnob(int parameter);
PedalKnob VirtualKnob(int parameter, const std::string& type, float min = 0.0f, float max = 1.0f,
                      float def = 0.5f, bool logarithmic = false);
PedalDefinition Pedal(const std::string& name, std::vector<PedalKnob> knobs);

// An engine object whose HOME and XDG folders lie in a fresh temporary folder (the
// constructor reads the Pedals folder and the settings from there).
class EngineHome {
 public:
  EngineHome();
  const testsupport::TempFolder& folder() const { return folder_; }
  std::filesystem::path PedalsFolder() const;

 private:
  testsupport::TempFolder folder_;
};

// An engine whose loader never gets past its first wait (its clock stands still), for tests
// that hand captures to the wrapper themselves.
std::unique_ptr<Stompforge> MakeQuietEngine();

// Replaces the engine's pedal list and publishes it, as the page's folder requests do.
void Publish(Stompforge& engine, std::vector<PedalDefinition> pedals);

// Calls ProcessBlock on one input and two output channels.
void RunBlock(Stompforge& engine, const std::vector<double>& input, std::vector<double>& out0,
              std::vector<double>& out1);

}  // namespace enginetest
