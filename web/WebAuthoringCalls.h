#pragma once
// Handlers of the quick-setup folder, the editor's pictures and the pedal files.

#include "web/WebCalls.h"

namespace webbridge {

void ChooseQuickSetupNamFolder(Stompforge& engine, WebRequest& request);
// Entering a new pedal's setup, or leaving an edit: no capture folder is chosen any more.
void ForgetQuickSetupNamFolder(Stompforge& engine, WebRequest& request);
void RenameQuickSetupNamFile(Stompforge& engine, WebRequest& request);
void ChooseQuickSetupPicture(Stompforge& engine, WebRequest& request);
void ChoosePedalEnclosureImage(Stompforge& engine, WebRequest& request);
void GetPedalSetup(Stompforge& engine, WebRequest& request);
void QuickSetupPedal(Stompforge& engine, WebRequest& request);
void UpdatePedalSetup(Stompforge& engine, WebRequest& request);
void SavePedalThumbnail(Stompforge& engine, WebRequest& request);
void DeletePedal(Stompforge& engine, WebRequest& request);
void ImportPedalFolder(Stompforge& engine, WebRequest& request);

}  // namespace webbridge
