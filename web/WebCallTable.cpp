#include <array>

#include "web/WebCalls.h"
#include "web/WebControlImages.h"
#include "web/WebControls.h"

namespace webbridge {

namespace {

// In the order the names are tested.
constexpr std::array kWebCalls = {
    WebCallRow{"getState", 0, nullptr, WebAnswer::State},
    WebCallRow{"uiReady", 0, nullptr, WebAnswer::None},
    WebCallRow{"toggleFavorite", 1, ToggleFavorite, WebAnswer::Patch},
    WebCallRow{"choosePedalsFolder", 0, ChoosePedalsFolder, WebAnswer::Patch},
    WebCallRow{"resetPedalsFolder", 0, ResetPedalsFolder, WebAnswer::State},
    WebCallRow{"chooseControlImage", 0, ChooseControlImage, WebAnswer::State},
    WebCallRow{"removeControlAsset", 2, RemoveControlAsset, WebAnswer::State},
    WebCallRow{"selectPedal", 1, SelectPedal, WebAnswer::Patch},
    WebCallRow{"setKnobValue", 3, SetKnobValue, WebAnswer::Patch},
    WebCallRow{"setModelSize", 1, SetModelSize, WebAnswer::Patch},
    WebCallRow{"setInputGainDb", 1, SetInputGainDb, WebAnswer::Patch},
    WebCallRow{"setOutputGainDb", 1, SetOutputGainDb, WebAnswer::Patch},
    WebCallRow{"setOutputMuted", 1, SetOutputMuted, WebAnswer::Patch},
};

}  // namespace

const WebCallRow* FindWebCall(std::string_view name) {
  for (const WebCallRow& row : kWebCalls)
    if (row.name == name) return &row;
  return nullptr;
}

}  // namespace webbridge
