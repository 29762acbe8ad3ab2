#pragma once
// Files dropped on a view and files dragged out of one: the program's drop hooks, the
// WM_DROPFILES delivery and the drag-source memory. Main thread only.

#include <string>
#include <vector>

#include "windowing/system/winlayer_types.h"

// The program's hooks (set through WINLAYER_ExtendedAPI) with their signatures.
typedef void (*WINLAYER_DragEnterHook)(HDROP drop, POINT screen);
typedef void (*WINLAYER_DragOverHook)(POINT screen);
typedef void (*WINLAYER_DragLeaveHook)();

// Screen points rounded as floor(v + 0.5); the block given to the enter hook is freed after.
void WINLAYER_Internal_DragEnter(const std::vector<std::string>& paths, double viewX, double viewY,
                                 double screenX, double screenY);
void WINLAYER_Internal_DragOver(double screenX, double screenY);
void WINLAYER_Internal_DragLeave();
// Sends the view WM_DROPFILES with a block of the paths and the point in its coordinates, then
// frees the block. False when the view is gone, takes no files or there is no path.
bool WINLAYER_Internal_DropFiles(HWND view, const std::vector<std::string>& paths, double x,
                                 double y);
// The view that takes a drop the receiver got: from the deepest view under the pointer up to
// (not including) the receiver, the first that takes files; else the receiver itself.
HWND WINLAYER_Internal_DropTaker(HWND receiver, HWND deepest);
// The content view of the view's top-level window (the view itself at the top), or null.
HWND WINLAYER_Internal_ContentViewOf(HWND view);

// Where the pointer holds a drag icon drawn in the rectangle `from` (client coordinates of a
// view `viewHeight` high, flipped or not): the pointer's offset (px, py, y down) from the
// rectangle's upper left corner. Without a rectangle the icon of `size` is held at its centre.
POINT WINLAYER_Internal_DragIconHotspot(const RECT* from, bool flipped, int viewHeight, double px,
                                        double py, int size);

// A file the program writes when the drag ends on a destination.
typedef void (*WINLAYER_DragWriteCallback)(const char* path);
// Remembers the file name and the writer of a drag (the toolkit half starts the drag).
void WINLAYER_Internal_RememberDragFile(const char* name, WINLAYER_DragWriteCallback callback);
bool WINLAYER_Internal_HasDragFile();
// Asks the remembered writer to write the file into a fresh folder of this user (mode 0700,
// under the temporary folder) and forgets it. The written file's path, or "" when nothing was
// remembered or the writer wrote nothing.
std::string WINLAYER_Internal_WriteDragFile();
void WINLAYER_FinishDragDrop();
