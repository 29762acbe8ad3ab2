#pragma once
// Dragging files out of a window view. Main thread only; the drag starts from the current
// pointer event.

#include "windowing/input/winlayer_drop.h"
#include "windowing/system/winlayer_types.h"

// Offers one file by name: when a destination first asks for it the callback writes it into a
// fresh folder of this user, and that file is what the destination receives. The theme's icon
// for the file's type is dragged, filling the rectangle (client coordinates) it starts from.
void WINLAYER_InitiateDragDrop(HWND hwnd, const RECT* from, const char* fileName,
                               WINLAYER_DragWriteCallback callback);
// Offers existing files as a file list, dragging the icon's picture (or without one the theme's
// icon for the first file's type) from the rectangle's upper left corner.
void WINLAYER_InitiateDragDropOfFileList(HWND hwnd, const RECT* from, const char** paths, int count,
                                         HICON icon);
