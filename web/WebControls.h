#pragma once
// Handlers of the state, the pedal list and the engine controls.

#include "web/WebCalls.h"

namespace webbridge {

void ToggleFavorite(Stompforge& engine, WebRequest& request);
void ChoosePedalsFolder(Stompforge& engine, WebRequest& request);
void ResetPedalsFolder(Stompforge& engine, WebRequest& request);
void SelectPedal(Stompforge& engine, WebRequest& request);
void SetKnobValue(Stompforge& engine, WebRequest& request);
void SetModelSize(Stompforge& engine, WebRequest& request);
void SetInputGainDb(Stompforge& engine, WebRequest& request);
void SetOutputGainDb(Stompforge& engine, WebRequest& request);
void SetOutputMuted(Stompforge& engine, WebRequest& request);

// Adds the capture's size keys ("modelSizeAvailable", "modelSizeBreakpoints").
void AddModelSizeStatus(const Stompforge& engine, nlohmann::json& object);

}  // namespace webbridge
