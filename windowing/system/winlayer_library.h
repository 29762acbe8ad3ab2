#pragma once
// Loading shared libraries the Win32 way: one counted instance per loaded object, and the
// library's entry points called on the first load and the last free. Any thread: loading and
// freeing serialise on one lock, held while entry points run; the lock is recursive, so an
// entry point may itself load or free libraries.
//
// Linux has no bundles: where macOS would look inside the application bundle, the executable's
// folder stands in, and WINLAYER_GetBundle always answers null.
//
// Entry points a library may export with C linkage, each called with reason 1 after loading and
// 0 before the last free:
//   int WINLAYER_dllMain(HINSTANCE, int reason, void* reserved)  - 0 on load refuses it
//   BOOL DllMain(HINSTANCE, DWORD reason, void* reserved)        - FALSE on load refuses it

#include "windowing/system/winlayer_types.h"

typedef int (*WINLAYER_dllMainProc)(HINSTANCE, int, void*);
typedef BOOL (*DllMainProc)(HINSTANCE, DWORD, void*);

// A path that exists is loaded from there (a bare name from the working folder); one that does
// not is looked for in the executable's folder, then by the system's library search. Symbols are
// resolved at once, made global when asked. Loading an object already loaded returns its instance
// with one more reference. Null on failure; an existing file that does not load is reported on
// standard error.
HINSTANCE LoadLibraryGlobals(const char* path, bool globalSymbols);
HINSTANCE LoadLibrary(const char* path);  // local symbols

// The symbol's address, null when missing; remembered for GetModuleFileName.
void* GetProcAddress(HINSTANCE instance, const char* name);

// Drops one reference; the last one calls the entry points with reason 0 and frees the
// instance. FALSE for null.
BOOL FreeLibrary(HINSTANCE instance);

void* WINLAYER_GetBundle(HINSTANCE instance);

// Null instance: the executable's folder (the application folder); otherwise the file holding
// the last symbol resolved through the instance, "" before the first. Returns the length, or
// writes "" and returns 0 when the path does not fit: a cut path would name another file.
DWORD GetModuleFileName(HINSTANCE instance, char* buffer, DWORD size);
