/*
 * Carries out what the page asks of favourites, the Pedals folder, the active pedal, knobs, model
 * size, gains and mute. A handler reads its parameters first, through readers that throw on a
 * wrong type, so a malformed request changes nothing. Favourites, folder and model size are saved
 * before anything else follows from them; a failed save leaves the engine as it was and puts an
 * error in the reply. The pedal list is touched only under engine.repositoryLock, while knob, size
 * and mute values are exchanged without it.
 */
#include "web/WebControls.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "web/WebBridgeServices.h"
#include "web/WebJson.h"

namespace webbridge {

namespace {

// Inclusive limits: slots run from 0 to 29 and knobs from 0 to 4. An index outside them is
// clamped, not refused.
constexpr int32_t kHighestPedalSlot = 29;
constexpr int32_t kHighestKnob = 4;

double LimitFraction(double value) {
  return value < 0.0 ? 0.0 : std::min(value, 1.0);
}

// A new Pedals folder: the list is read again and the active index kept inside it.
void RefreshPedalList(Stompforge& engine) {
  PedalRepository::RecoverPedalsFolder();
  const std::lock_guard<std::mutex> lock(engine.repositoryLock);
  engine.repository.Reload();
  engine.PublishRuntimeConfigLocked();
  const int32_t count = static_cast<int32_t>(engine.repository.Pedals().size());
  const int32_t index = engine.activePedalIndex.load();
  // Counted after the reload, so the index is fitted to the new list: with 3 pedals an index of 7
  // becomes 2. With no pedals, max(0, 1) - 1 gives 0 and not -1.
  engine.activePedalIndex.exchange(index < 0 ? 0 : std::min(index, std::max(count, 1) - 1));
  engine.RequestReload();
}

// A failed settings write changes nothing else and falls back to a patch with the error.
void ChangePedalsFolder(Stompforge& engine, WebRequest& request,
                        const std::filesystem::path& folder) {
  std::string cause;
  // The save has to come first: RefreshPedalList is given no folder, so the list is read again
  // only once the new one is stored.
  if (!PedalRepository::SavePedalsFolder(folder, &cause)) {
    request.wholeState = false;
    request.reply["error"] = WithCause("The Pedals folder could not be saved.", cause);
    return;
  }
  RefreshPedalList(engine);
  request.wholeState = true;
}

// Why `name` cannot join `count` favourites; nullptr when it can.
const char* NewFavoriteRefusal(Stompforge& engine, const std::string& name, size_t count) {
  {
    // The lock covers the search alone; the limits below need only the arguments. A refusal is a
    // string literal, so the caller has nothing to free.
    const std::lock_guard<std::mutex> lock(engine.repositoryLock);
    const auto& pedals = engine.repository.Pedals();
    if (std::none_of(pedals.begin(), pedals.end(),
                     [&name](const PedalDefinition& pedal) { return pedal.name == name; }))
      return "This pedal no longer exists.";
  }
  if (name.size() > PedalRepository::kMaxFavoriteNameBytes)
    return "This pedal's name is too long to mark it as a favourite.";
  static_assert(PedalRepository::kMaxFavorites == 1000, "the sentence below names it");
  // With 999 favourites one more fits and makes 1000; with 1000 the next is refused.
  if (count >= PedalRepository::kMaxFavorites) return "No more than 1000 pedals can be favourites.";
  return nullptr;
}

}  // namespace

// A name already in the list is taken out without asking whether its pedal still exists, so the
// favourite of a deleted pedal can be removed. A refusal answers with the list as it was loaded,
// and a failed save loads it again, so the page does not keep a change that was not stored.
void ToggleFavorite(Stompforge& engine, WebRequest& request) {
  const std::string& name = ParamString(request.params, 0);
  std::vector<std::string> favorites = PedalRepository::LoadFavorites();
  const auto found = std::find(favorites.begin(), favorites.end(), name);
  if (found != favorites.end()) {
    favorites.erase(found);
  } else {
    // Only a listed pedal becomes a favourite.
    if (const char* refusal = NewFavoriteRefusal(engine, name, favorites.size())) {
      request.reply["favorites"] = favorites;
      request.reply["error"] = refusal;
      return;
    }
    favorites.push_back(name);
  }
  std::string cause;
  if (PedalRepository::SaveFavorites(favorites, &cause)) {
    request.reply["favorites"] = favorites;
  } else {
    request.reply["favorites"] = PedalRepository::LoadFavorites();
    request.reply["error"] = WithCause("The favourites could not be saved.", cause);
  }
}

void ChoosePedalsFolder(Stompforge& engine, WebRequest& request) {
  const std::filesystem::path chosen =
      ServicesOf(engine).ChooseDirectory(PedalRepository::PedalsFolder());
  if (chosen.empty()) return;
  ChangePedalsFolder(engine, request, chosen);
}

// Hands over an empty path in place of a chosen folder; the save, the error and the refresh run as
// they do for a chosen one.
void ResetPedalsFolder(Stompforge& engine, WebRequest& request) {
  ChangePedalsFolder(engine, request, {});
}

void SelectPedal(Stompforge& engine, WebRequest& request) {
  // -1 selects 0 and 40 selects 29. The reply carries the clamped index, which may differ from the
  // one the page sent.
  const int32_t index = std::clamp(ParamInt(request.params, 0), 0, kHighestPedalSlot);
  engine.activePedalIndex.exchange(index);
  engine.RequestReload();
  request.reply["currentPedalIndex"] = index;
  request.reply["activeNamFileName"] = "Loading...";
}

void SetKnobValue(Stompforge& engine, WebRequest& request) {
  const int32_t slot = std::clamp(ParamInt(request.params, 0), 0, kHighestPedalSlot);
  const int32_t knob = std::clamp(ParamInt(request.params, 1), 0, kHighestKnob);
  const float value = static_cast<float>(LimitFraction(ParamNumber(request.params, 2)));
  // The page names a knob by its place, the engine by its parameter: knob 2 with dawParameter 5
  // drives parameter 5. If the slot or the knob is not in the list, the knob's own index serves as
  // the parameter.
  int32_t parameter = knob;
  {
    const std::lock_guard<std::mutex> lock(engine.repositoryLock);
    const auto& pedals = engine.repository.Pedals();
    if (static_cast<size_t>(slot) < pedals.size()) {
      const auto& knobs = pedals[static_cast<size_t>(slot)].knobs;
      if (static_cast<size_t>(knob) < knobs.size())
        parameter = std::clamp(knobs[static_cast<size_t>(knob)].dawParameter, 0,
                               Stompforge::kNumKnobParams - 1);
    }
  }
  engine.knobValues[static_cast<size_t>(parameter)].exchange(value);
  engine.SetParameterFromWeb(parameter, value);
  request.reply["knobSlotIndex"] = slot;
  request.reply["knobIndex"] = knob;
  request.reply["knobValue"] = Widened(value);
}

void SetModelSize(Stompforge& engine, WebRequest& request) {
  // The page sends percent: 50 becomes 0.5 and 250 is limited to 1.0. The reply gives both the
  // fraction and the percentage.
  const float fraction = static_cast<float>(LimitFraction(ParamNumber(request.params, 0) / 100.0));
  // Stored before it applies: a size that cannot be kept is not answered as set.
  std::string cause;
  if (!PedalRepository::SaveModelSize(fraction, &cause)) {
    // The engine still has its old size here, so the page is told to go back to it.
    const float current = engine.modelSize.load();
    request.reply["modelSize"] = Widened(current);
    request.reply["settingsModelSize"] = Widened(current * 100.0f);
    request.reply["error"] = WithCause("The model size could not be saved.", cause);
    return;
  }
  engine.modelSize.exchange(fraction);
  engine.RequestReload();
  request.reply["modelSize"] = Widened(fraction);
  request.reply["settingsModelSize"] = Widened(fraction * 100.0f);
  AddModelSizeStatus(engine, request.reply);
}

void SetInputGainDb(Stompforge& engine, WebRequest& request) {
  engine.SetInputGainDb(ToFloat(ParamNumber(request.params, 0)));
  // Read back from the engine rather than echoed, so the page gets the gain that is in force after
  // the setter ran.
  request.reply["inputGainDb"] = Widened(engine.inputGainDb.load());
}

void SetOutputGainDb(Stompforge& engine, WebRequest& request) {
  engine.SetOutputGainDb(ToFloat(ParamNumber(request.params, 0)));
  request.reply["outputGainDb"] = Widened(engine.outputGainDb.load());
}

void SetOutputMuted(Stompforge& engine, WebRequest& request) {
  const bool muted = ParamBool(request.params, 0);
  engine.outputMuted.exchange(muted);
  request.reply["outputMuted"] = muted;
}

void AddModelSizeStatus(const Stompforge& engine, nlohmann::json& object) {
  bool available = false;
  {
    const std::lock_guard<std::mutex> lock(engine.namEngine.statusMutex);
    available = engine.namEngine.hasSizeBreakpoints;
  }
  std::vector<double> breakpoints;
  {
    const std::lock_guard<std::mutex> lock(engine.namEngine.statusMutex);
    breakpoints = engine.namEngine.sizeBreakpoints;
  }
  object["modelSizeAvailable"] = available;
  object["modelSizeBreakpoints"] = breakpoints;
}

}  // namespace webbridge
