#pragma once
// File and folder choosers. A filter list is the Win32 form: pairs of NUL-ended strings, a
// description and a pattern list ("*.wav;*.aif"), closed by an empty string; "*.*" is all files.
// A chosen path that does not fit the caller's buffer is refused: the buffer is left as it
// was, never filled with a cut path that would name another file. Main thread only.

#include <string>
#include <vector>

#include "windowing/controls/winlayer_dlg.h"
#include "windowing/system/winlayer_types.h"

// TRUE when a name was chosen and written into buf; an extension of the list is added to a
// name without one.
BOOL BrowseForSaveFile(const char* title, const char* initialDir, const char* initialFile,
                       const char* filters, char* buf, int bufSize);
// A malloc'ed buffer the caller frees, or null when nothing was chosen: one path followed by
// two NULs, or, with several chosen, a NUL, each whole path followed by a NUL, and a NUL.
char* BrowseForFiles(const char* title, const char* initialDir, const char* initialFile,
                     bool allowMultiple, const char* filters);
BOOL BrowseForDirectory(const char* title, const char* initialDir, char* buf, int bufSize);

// The dialog the next chooser shows below its own controls, made from reshead's resource
// dlgid with dlgproc; set it just before that chooser, which takes it (id and procedure) whether
// or not the dialog can be made. The dialog hears WM_DESTROY when the chooser closes.
void BrowseFile_SetTemplate(int dlgid, DLGPROC dlgproc, WINLAYER_DialogResourceIndex* reshead);

// ---- shared with the toolkit half and tests --------------------------------------------------

struct WinLayerFilterPair {
  const char* description;
  const char* patterns;  // inside the caller's list
};
std::vector<WinLayerFilterPair> WINLAYER_Internal_FilterPairs(const char* filters);

// The extensions of a filter list without their dots, at most 30, "*" and empty ones left out;
// one equal to preferred (compared without case up to its ';') comes first.
std::vector<std::string> extensionsFromList(const char* filters, const char* preferred);

// The folder and name a save or open chooser starts with. With cutExtension, an extension
// that one of the filter list's patterns names is taken off the name.
void WINLAYER_Internal_InitialName(const char* initialFile, const char* initialDir,
                                   const char* filters, bool cutExtension, std::string* folder,
                                   std::string* name);

// The chosen path with an extension added when it has none of the list's: the selected type's
// first one (selectedType points at a pattern list after its first '.'), else an initial file
// that is only an extension, else the list's first.
std::string WINLAYER_Internal_SaveName(const std::string& chosen,
                                       const std::vector<std::string>& extensions,
                                       const char* selectedType, const char* initialFile);

struct WinLayerChooserTemplate {
  WINLAYER_DialogResourceIndex* head = nullptr;
  int id = 0;  // 0: none set
  DLGPROC proc = nullptr;
};
// The template as set, leaving id and procedure cleared.
WinLayerChooserTemplate WINLAYER_Internal_TakeChooserTemplate();

// Copies path into buf when it fits with its NUL; FALSE and buf unchanged otherwise.
BOOL WINLAYER_Internal_CopyWholePath(char* buf, int bufSize, const std::string& path);
