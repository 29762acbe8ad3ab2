#pragma once
// Dragging files out of a window view. Main thread only; the drag starts from the current
// pointer event.

#include "windowing/winlayer_drop.h"
#include "windowing/winlayer_types.h"

// Offers one file by name: when the drag ends on a destination the callback writes it into a
// fresh folder of this user, and that file is what the destination receives.
void WINLAYER_InitiateDragDrop(HWND hwnd, const RECT* from, const char* fileName,
                               WINLAYER_DragWriteCallback callback);
// Offers existing files as a file list; icon ignored (the toolkit's drag icon is shown).
void WINLAYER_InitiateDragDropOfFileList(HWND hwnd, const RECT* from, const char** paths, int count,
                                         HICON icon);
