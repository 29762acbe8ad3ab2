#pragma once
// Named properties of a window view: a name is a string (copied) or an atom (a value below
// 0x10000, kept as it is). Main thread only.

#include "windowing/system/winlayer_types.h"

BOOL SetProp(HWND hwnd, const char* name, void* value);  // FALSE for a handle that is no view
void* GetProp(HWND hwnd, const char* name);
void* RemoveProp(HWND hwnd, const char* name);  // the value removed, or null
typedef BOOL (*PROPENUMPROCEX)(HWND, const char* name, void* value, LPARAM);
// Newest first; 0 when the procedure stops, 1 after the last, -1 without properties.
int EnumPropsEx(HWND hwnd, PROPENUMPROCEX proc, LPARAM lp);

// Drops a view's properties when it is destroyed.
void WINLAYER_Internal_DropProps(HWND hwnd);
