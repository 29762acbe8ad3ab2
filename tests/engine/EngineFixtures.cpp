/*
 * Gives the engine tests captures with predictable output, a record of when models are built and
 * freed, and shortcuts for driving an engine. An architecture registered at start-up is named in
 * the JSON that most of the Write functions produce; loading such a file runs ConstantConfig,
 * whose create builds a ConstantModel. Construction and destruction are noted in process-wide
 * state, so tests tell models apart by their values. A shared gate can hold a build until a test
 * opens it. Publish sets an engine's pedals, and RunBlock then plays one block through it.
 */
#include "tests/engine/EngineFixtures.h"
#include "tests/engine/FakeEngineClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "neural/registry.h"
#include "tests/neural/nam_fixtures.h"

namespace enginetest {
namespace {

// Guards the list below, as models may be freed on a loader thread while a test reads it.
std::mutex freedMutex;
// Grows for the whole life of the process and is not cleared between tests, so a value used twice
// is counted across both.
std::vector<FreedModel> freed;
std::atomic<int> created{0};

std::mutex gateMutex;
std::condition_variable gateChanged;
// Open from the start, so a gated capture builds without delay unless a test has closed the gate.
bool isGateOpen = true;
int buildersAtGate = 0;

// The arrival is counted and announced before waiting, so a test can tell that a build is under
// way. Waiting releases the mutex, which lets Open get in. With the gate open the wait returns at
// once and the count is back to 0 before anyone else sees it.
void PassGate() {
  std::unique_lock<std::mutex> lock(gateMutex);
  buildersAtGate++;
  gateChanged.notify_all();
  gateChanged.wait(lock, [] { return isGateOpen; });
  buildersAtGate--;
}

// Not a standard exception: what a model library might throw that nobody expects.
struct UnexpectedFailure {};

class ConstantModel final : public neural::DSP {
 public:
  ConstantModel(double value, int outputs, bool throwOnReset, double rate)
      : neural::DSP(1, outputs, rate), value_(value), throwOnReset_(throwOnReset) {
    created.fetch_add(1);
  }
  // The thread is noted along with the value, so a test can check where a model was freed and not
  // just that it was.
  ~ConstantModel() override {
    std::lock_guard<std::mutex> lock(freedMutex);
    freed.push_back({value_, std::this_thread::get_id()});
  }
  // The input is ignored, so the samples show which model is playing, whatever was fed in. A NaN
  // value fills the channels with NaN.
  void process(double**, double** output, int numFrames) override {
    for (int c = 0; c < NumOutputChannels(); c++)
      for (int i = 0; i < numFrames; i++) output[c][i] = value_;
  }
  void Reset(double sampleRate, int maxBufferSize) override {
    // Thrown before the base class does anything, as a standard exception, unlike the failure that
    // create can raise.
    if (throwOnReset_) throw std::runtime_error("this capture refuses its reset");
    neural::DSP::Reset(sampleRate, maxBufferSize);
  }

 private:
  double value_;
  bool throwOnReset_;
};

class ConstantConfig final : public neural::ModelConfig {
 public:
  // JSON has no NaN, so a value given as a string, whatever its text, stands for one. A missing
  // value makes at() throw; the other settings have defaults.
  explicit ConstantConfig(const nlohmann::json& config)
      : value_(config.at("value").is_string() ? std::numeric_limits<double>::quiet_NaN()
                                              : config.at("value").get<double>()),
        outputs_(config.value("outputs", 1)),
        throwOnReset_(config.value("throwOnReset", false)),
        isGated_(config.value("gated", false)),
        throwsUnexpected_(config.value("throwsUnexpected", false)) {}
  std::unique_ptr<neural::DSP> create(std::vector<float>, double expectedSampleRate) override {
    // Comes before the gate, so a capture with both flags would throw without waiting. The type
    // does not derive from std::exception and slips past handlers that catch only that.
    if (throwsUnexpected_) throw UnexpectedFailure{};
    if (isGated_) PassGate();
    return std::make_unique<ConstantModel>(value_, outputs_, throwOnReset_, expectedSampleRate);
  }
  int64_t KeptWeightCount(int64_t) const override { return 0; }

 private:
  double value_;
  int outputs_;
  bool throwOnReset_;
  bool isGated_;
  bool throwsUnexpected_;
};

// Registered while static objects are initialised, so the name is known before the first test
// loads a file.
const neural::ConfigParserHelper registerConstant("EngineTestConstant",
                                                  [](const nlohmann::json& config, double) {
                                                    return std::unique_ptr<neural::ModelConfig>(
                                                        std::make_unique<ConstantConfig>(config));
                                                  });

std::filesystem::path Write(const std::filesystem::path& path, const nlohmann::json& file) {
  std::filesystem::create_directories(path.parent_path());
  neural::testing::WriteJson(path, file);
  return path;
}

}  // namespace

// One weight, no bias and a receptive field of one sample: the output is the input times the gain,
// so 1.0 through a gain of 2 gives 2.0.
std::filesystem::path WriteLinearGain(const std::filesystem::path& path, float gain) {
  return Write(path, neural::testing::ModelFile("Linear", {{"receptive_field", 1}, {"bias", false}},
                                                {gain}));
}

std::filesystem::path WriteConstant(const std::filesystem::path& path, double value, int outputs,
                                    bool throwOnReset) {
  return Write(path,
               neural::testing::ModelFile(
                   "EngineTestConstant",
                   {{"value", value}, {"outputs", outputs}, {"throwOnReset", throwOnReset}}, {}));
}

std::filesystem::path WriteGatedConstant(const std::filesystem::path& path, double value) {
  return Write(path, neural::testing::ModelFile("EngineTestConstant",
                                                {{"value", value}, {"gated", true}}, {}));
}

// The value is never played, but the configuration reads it first and would otherwise fail with an
// ordinary exception.
std::filesystem::path WriteUnexpectedThrower(const std::filesystem::path& path) {
  return Write(path, neural::testing::ModelFile("EngineTestConstant",
                                                {{"value", 0.0}, {"throwsUnexpected", true}}, {}));
}

ClosedModelGate::ClosedModelGate() {
  std::lock_guard<std::mutex> lock(gateMutex);
  isGateOpen = false;
}

// Gives up after 20 seconds instead of hanging. A failed ASSERT leaves just this function, so the
// calling test runs on.
void ClosedModelGate::WaitForBuilder() {
  std::unique_lock<std::mutex> lock(gateMutex);
  ASSERT_TRUE(gateChanged.wait_for(lock, std::chrono::seconds(20), [] {
    return buildersAtGate > 0;
  })) << "no capture came to the gate";
}

// Wakes all the builders waiting at the gate. Calling it again does no harm.
void ClosedModelGate::Open() {
  std::lock_guard<std::mutex> lock(gateMutex);
  isGateOpen = true;
  gateChanged.notify_all();
}

std::filesystem::path WriteConstantNaN(const std::filesystem::path& path) {
  return Write(path, neural::testing::ModelFile("EngineTestConstant", {{"value", "nan"}}, {}));
}

std::filesystem::path WriteSlimmable(const std::filesystem::path& path) {
  return Write(path, neural::testing::SlimmableWaveNetFile(7));
}

std::vector<FreedModel> FreedModels() {
  std::lock_guard<std::mutex> lock(freedMutex);
  return freed;
}

int ModelsCreated() {
  return created.load();
}

// Works on a copy of the list, so the lock is not held while counting. NaN never equals itself,
// hence the separate test for it.
int TimesFreed(double value) {
  int count = 0;
  for (const FreedModel& model : FreedModels())
    if (model.value == value || (std::isnan(model.value) && std::isnan(value))) count++;
  return count;
}

PedalKnob PlainKnob(int parameter) {
  PedalKnob knob;
  knob.dawParameter = parameter;
  return knob;
}

PedalKnob VirtualKnob(int parameter, const std::string& type, float min, float max, float def,
                      bool logarithmic) {
  PedalKnob knob;
  knob.dawParameter = parameter;
  knob.isVirtual = true;
  knob.virtualType = type;
  knob.min = min;
  knob.max = max;
  knob.def = def;
  knob.responseCurve = logarithmic ? "logarithmic" : "linear";
  return knob;
}

// The name doubles as the id, so pedals in one list need different names to stay distinct.
PedalDefinition Pedal(const std::string& name, std::vector<PedalKnob> knobs) {
  PedalDefinition pedal;
  pedal.id = name;
  pedal.name = name;
  pedal.knobs = std::move(knobs);
  return pedal;
}

EngineHome::EngineHome() {
  testsupport::UseHome(folder_.path());
}

std::filesystem::path EngineHome::PedalsFolder() const {
  return folder_.path() / ".local/share/Stompforge/Pedals";
}

// One clock for all the engines, never deleted, so it outlives any engine that holds a reference
// to it.
std::unique_ptr<Stompforge> MakeQuietEngine() {
  static FakeEngineClock* frozen = new FakeEngineClock();
  return std::make_unique<Stompforge>(plugin::InstanceInfo{}, *frozen);
}

void Publish(Stompforge& engine, std::vector<PedalDefinition> pedals) {
  // Held over both steps, so nobody who takes this lock sees the new pedals with the old runtime
  // configuration.
  std::lock_guard<std::mutex> lock(engine.repositoryLock);
  engine.repository = PedalRepository(std::move(pedals));
  engine.PublishRuntimeConfigLocked();
}

void RunBlock(Stompforge& engine, const std::vector<double>& input, std::vector<double>& out0,
              std::vector<double>& out1) {
  // -7 lies outside the signals the tests play, so samples the engine did not write stand out.
  // Silence counts as written, because zeros have to be put there.
  out0.assign(input.size(), -7.0);
  out1.assign(input.size(), -7.0);
  // ProcessBlock takes pointers to non-const samples, so it works on a copy and the caller's input
  // stays as it was.
  std::vector<double> in(input);
  double* inputs[1] = {in.data()};
  double* outputs[2] = {out0.data(), out1.data()};
  engine.ProcessBlock(inputs, outputs, static_cast<int>(input.size()));
}

}  // namespace enginetest
