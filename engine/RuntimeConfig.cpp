/*
 * Flattens the repository's pedal list into the fixed-size record: plain knobs become bits of a
 * pedal's mask, virtual knobs become entries of its small array, in list order.
 */
#include "engine/RuntimeConfig.h"

#include <algorithm>
#include <string>

#include "pedal/PedalRepository.h"

namespace {

uint8_t KindOf(const std::string& virtualType) {
  if (virtualType == "tone") return kDspTone;
  if (virtualType == "bass") return kDspBass;
  if (virtualType == "middle") return kDspMiddle;
  if (virtualType == "presence") return kDspPresence;
  if (virtualType == "drywet") return kDspDryWet;
  // Any type not matched above, an unknown one included, drives the level stage.
  return kDspLevel;
}

}  // namespace

void BuildRuntimeConfig(const PedalRepository& repository, RuntimeConfig& config) {
  config = RuntimeConfig{};
  const auto& pedals = repository.Pedals();
  config.pedalCount =
      static_cast<int32_t>(std::min<size_t>(pedals.size(), RuntimeConfig::kMaxPedals));
  for (int32_t i = 0; i < config.pedalCount; i++) {
    RuntimePedal& entry = config.pedals[i];
    for (const PedalKnob& knob : pedals[static_cast<size_t>(i)].knobs) {
      if (!knob.isVirtual) {
        // The & 31 keeps the shift defined for whatever number a list holds: 33 sets bit 1.
        entry.plainKnobMask |= 1u << (static_cast<uint32_t>(knob.dawParameter) & 31u);
        continue;
      }
      // A sixth virtual knob is dropped, but the loop goes on so that later plain knobs still
      // reach the mask.
      if (entry.dspKnobCount >= RuntimePedal::kMaxDspKnobs) continue;
      RuntimeDspKnob& dsp = entry.dspKnobs[entry.dspKnobCount++];
      // The audio thread indexes its eight knob values with this: whatever a list holds,
      // it must stay inside them.
      dsp.parameterIndex = static_cast<uint32_t>(std::clamp(knob.dawParameter, 0, 7));
      dsp.minValue = knob.min;
      dsp.maxValue = knob.max;
      dsp.defaultValue = knob.def;
      dsp.logarithmic = knob.responseCurve == "logarithmic" ? 1 : 0;
      dsp.kind = KindOf(knob.virtualType);
    }
  }
}
