#include "engine/Stompforge.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "framework/IParam.h"
#include "pedal/SettingsStore.h"
#include "services/PlatformDialogs.h"

namespace {

constexpr int32_t FourCharCode(char a, char b, char c, char d) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

float Clamp01(double value) {
  return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

}  // namespace

plugin::Config Stompforge::MakeConfig() {
  plugin::Config config;
  config.nParams = kNumKnobParams;
  config.nPresets = 1;
  config.channelIOStr = "1-1 1-2";
  config.pluginName = "Stompforge";
  config.productName = "Stompforge";
  config.mfrName = "ZELK";
  config.vendorVersion = 0x00010006;
  config.uniqueID = FourCharCode('O', 'u', 'v', 'v');
  config.mfrID = FourCharCode('Z', 'E', 'L', 'K');
  config.latencySamples = 0;
  config.doesMidiIn = false;
  config.doesMidiOut = false;
  config.doesMPE = false;
  config.hasStateChunks = true;
  config.plugType = 0;
  config.hasUI = true;
  config.editorWidth = 933;
  config.editorHeight = 672;
  config.minWidth = 311;
  config.maxWidth = 2799;
  config.minHeight = 224;
  config.maxHeight = 2016;
  config.hostCanResize = false;
  config.bundleID = "com.zelk.stompforge";
  config.appGroupID = "group.com.zelk.stompforge";
  return config;
}

Stompforge::Stompforge(const plugin::InstanceInfo& info)
    : Stompforge(info, EngineClock::Steady()) {}

Stompforge::Stompforge(const plugin::InstanceInfo& info, EngineClock& clock)
    : plugin::PluginAPP(info, MakeConfig()) {
  appHost = info.mAPPHost;
  engineClock = &clock;
  PlatformDialogs::InstallWebViewKeyboardFix();
  // Read once: a start takes the Pedals folder and the model size from one reading.
  const nlohmann::json settings =
      SettingsStore::Read(PedalRepository::ProgramFolder() / "settings.json");
  const std::filesystem::path pedalsFolder = PedalRepository::PedalsFolderOf(settings);
  PedalRepository::RecoverPedalsFolder(pedalsFolder);
  try {
    repository.Reload(pedalsFolder);
  } catch (const std::exception& e) {
    // The list stays empty and the program starts: the user can pick another folder.
    std::fprintf(stderr, "Stompforge engine: the pedal list could not be read: %s\n", e.what());
  }
  try {
    // No other thread exists yet: no lock.
    PublishRuntimeConfigLocked();
    for (auto& knob : knobValues) knob.store(0.5f);
    modelSize.store(PedalRepository::ModelSizeOf(settings));
    for (int i = 0; i < kNumKnobParams; i++) {
      char name[32];
      std::snprintf(name, sizeof name, "Parameter %d", i + 1);
      GetParam(i)->InitDouble(name, 50.0, 0.0, 100.0, 0.01, "%", 0, "Pedal controls",
                              plugin::IParam::ShapeLinear(), plugin::IParam::kUnitCustom);
    }
    namEngine.slimSize.store(std::clamp(modelSize.load(), 0.0f, 1.0f));
    loaderThread = std::thread(&Stompforge::LoaderMain, this);
    RequestReload();  // the first capture choice
    SetCustomUrlScheme("stompforge");
    SetMaxPageMessageBytes(MaxPageMessageBytes());
    // The web view takes the flag when it opens, which is before the editor-init runs.
    if (const char* devTools = std::getenv("STOMPFORGE_DEVTOOLS"); devTools && devTools[0] == '1')
      SetEnableDevTools(true);
    SetEditorInitFunc([this] {
      LoadFile("index.html", GetBundleID());
      EnableScroll(false);
    });
    // The idle poll runs the browser panel's actions, and its tick may rest.
    SetBrowserActionWake([this] { WakeTimer(); });
  } catch (...) {
    // No destructor runs for a constructor that throws: the loader and the snapshots are
    // owned by hand.
    StopLoader();
    FreeRuntimeConfigs();
    throw;
  }
}

Stompforge::~Stompforge() {
  try {
    // The workers end first: their callbacks queue results and browser actions.
    tone3000Service.Shutdown();
    // The second run takes what the first one's actions queued (a closing panel).
    PlatformDialogs::ProcessPendingBrowserActions();
    PlatformDialogs::ProcessPendingBrowserActions();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Stompforge engine: shutting the services down failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Stompforge engine: shutting the services down failed\n");
  }
  SetBrowserActionWake({});
  // A write still copying ends first; what it staged goes, and the pedal list never shows it.
  StopPedalWrite();
  // The loader uses the pedal list, the snapshots and the capture wrapper: it ends first.
  StopLoader();
  FreeRuntimeConfigs();
}

void Stompforge::FreeRuntimeConfigs() noexcept {
  delete currentConfig.exchange(nullptr);
  while (!retiredConfigs.empty()) retiredConfigs.pop_back();
}

void Stompforge::OnParamChange(int paramIdx) {
  if (paramIdx < 0 || paramIdx >= kNumKnobParams) return;
  const plugin::IParam* param = GetParam(paramIdx);
  knobValues[static_cast<size_t>(paramIdx)].store(
      Clamp01(param->ToNormalized(param->Constrain(param->Value()))));
  // Values the page sent itself are not echoed back to it.
  if (!applyingWebParameter.load()) {
    dirtyParameterMask.fetch_or(1u << paramIdx);
    WakeTimer();
  }
  const int32_t index = activePedalIndex.load();
  const RuntimeConfig* config = AcquireRuntimeConfig();
  bool choosesCapture = false;
  if (config && index >= 0 && index < config->pedalCount)
    choosesCapture = (config->pedals[index].plainKnobMask >> paramIdx) & 1u;
  ReleaseRuntimeConfig();
  if (choosesCapture) RequestReload();
}

void Stompforge::OnParamChangeUI(int, plugin::EParamSource) {}

void Stompforge::SetParameterFromWeb(int paramIdx, double normalizedValue) {
  if (paramIdx < 0 || paramIdx >= kNumKnobParams) return;
  const double value = std::clamp(normalizedValue, 0.0, 1.0);
  applyingWebParameter.store(true);
  BeginInformHostOfParamChange(paramIdx);
  SendParameterValueFromUI(paramIdx, value);
  EndInformHostOfParamChange(paramIdx);
  applyingWebParameter.store(false);
}

std::array<float, Stompforge::kNumKnobParams> Stompforge::SnapshotParameters() const {
  std::array<float, kNumKnobParams> values{};
  for (size_t i = 0; i < values.size(); i++) values[i] = knobValues[i].load();
  return values;
}

void Stompforge::PublishRuntimeConfigLocked() {
  auto config = std::make_unique<RuntimeConfig>();
  BuildRuntimeConfig(repository, *config);
  retiredConfigs.reserve(retiredConfigs.size() + 1);  // nothing may throw after the exchange
  // Readers count themselves before they load the pointer, and this exchange comes before
  // the count is read: a reader that may still hold a replaced snapshot is always counted.
  RuntimeConfig* previous = currentConfig.exchange(config.release());
  if (previous) retiredConfigs.emplace_back(previous);
  if (configReaders.load() == 0) {
    while (!retiredConfigs.empty()) retiredConfigs.pop_back();
  }
}

const Stompforge::RuntimeConfig* Stompforge::AcquireRuntimeConfig() const noexcept {
  configReaders.fetch_add(1);
  return currentConfig.load();
}

void Stompforge::ReleaseRuntimeConfig() const noexcept {
  configReaders.fetch_sub(1);
}

void Stompforge::RequestReload() noexcept {
  reloadRequests.fetch_add(1);
}
