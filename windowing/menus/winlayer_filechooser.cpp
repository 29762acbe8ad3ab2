/*
 * Parses double-NUL-ended filter lists and works out names and extensions for the choosers,
 * without touching the toolkit. FilterPairs does the walking; the extension list and the test for
 * removable extensions are both built on it. A save goes through InitialName before the dialog,
 * then SaveName and CopyWholePath after it. The only state is the pending template, which is set
 * before a chooser and taken once by it.
 */
#include "windowing/menus/winlayer_filechooser.h"

#include <strings.h>

#include <cstring>

namespace {

constexpr size_t kMaxExtensions = 30;
// Bytes read after a dot before the cut at ';', so a longer extension is shortened to 31.
constexpr size_t kMaxExtensionBytes = 31;
constexpr size_t kMaxAppendedBytes = 255;

WinLayerChooserTemplate g_template;  // main thread only

// The extension of the last path component (after its last '.'), or null.
const char* ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  // A dot in a folder name does not count: "/a.b/take" has no extension. A trailing dot gives an
  // empty string, not null.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  return path.c_str() + dot + 1;
}

// a equals b up to b's ';' or end, without regard to case.
bool EqualsUpToSemicolon(const char* a, const char* b) {
  // Lengths are compared first, so "wav" equals "wav;aif" but "wa" does not.
  const size_t n = std::strcspn(b, ";");
  return std::strlen(a) == n && strncasecmp(a, b, n) == 0;
}

// Whether a pattern of the list names ext.
bool PatternsName(const char* filters, const char* ext) {
  for (const auto& pair : WINLAYER_Internal_FilterPairs(filters)) {
    // Each dot starts a candidate, so "*.tar.gz" names both "tar.gz" and "gz".
    for (const char* p = std::strchr(pair.patterns, '.'); p; p = std::strchr(p + 1, '.')) {
      if (EqualsUpToSemicolon(ext, p + 1)) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<WinLayerFilterPair> WINLAYER_Internal_FilterPairs(const char* filters) {
  std::vector<WinLayerFilterPair> pairs;
  if (!filters) return pairs;
  for (const char* p = filters; *p;) {
    const char* description = p;
    p += std::strlen(p) + 1;
    const char* patterns = p;
    // The pair points into the caller's list and is valid only as long as that list is.
    pairs.push_back({description, patterns});
    if (!*p) break;  // a description without patterns ends the list
    p += std::strlen(p) + 1;
  }
  return pairs;
}

std::vector<std::string> extensionsFromList(const char* filters, const char* preferred) {
  std::vector<std::string> out;
  for (const auto& pair : WINLAYER_Internal_FilterPairs(filters)) {
    for (const char* p = std::strchr(pair.patterns, '.'); p; p = std::strchr(p + 1, '.')) {
      std::string ext(p + 1, strnlen(p + 1, kMaxExtensionBytes));
      ext = ext.substr(0, ext.find(';'));
      // "*.*" yields "*" and is dropped here.
      if (ext.empty() || ext[0] == '*' || out.size() == kMaxExtensions) continue;
      if (preferred && EqualsUpToSemicolon(ext.c_str(), preferred)) {
        out.insert(out.begin(), ext);
      } else {
        out.push_back(ext);
      }
    }
  }
  return out;
}

void WINLAYER_Internal_InitialName(const char* initialFile, const char* initialDir,
                                   const char* filters, bool cutExtension, std::string* folder,
                                   std::string* name) {
  std::string copy = initialFile ? initialFile : "";
  if (cutExtension) {
    if (const char* ext = ExtensionOf(copy); ext && PatternsName(filters, ext)) {
      // The dot goes too: in "take.wav" ext is at offset 5, so the name is cut to 4 characters,
      // "take".
      copy.resize(static_cast<size_t>(ext - copy.c_str() - 1));
    }
  }
  // A folder in the initial file wins over initialDir. "/take" gives the folder "/" rather than an
  // empty one.
  const size_t slash = copy.rfind('/');
  if (slash != std::string::npos) {
    *folder = slash == 0 ? "/" : copy.substr(0, slash);
    *name = copy.substr(slash + 1);
  } else {
    *folder = initialDir ? initialDir : "";
    *name = copy;
  }
}

std::string WINLAYER_Internal_SaveName(const std::string& chosen,
                                       const std::vector<std::string>& extensions,
                                       const char* selectedType, const char* initialFile) {
  // With "wav" in the list, "mix.WAV" stays as it is, while "mix.v2" goes on to get an extension
  // added.
  if (const char* ext = ExtensionOf(chosen)) {
    for (const auto& e : extensions) {
      if (strcasecmp(ext, e.c_str()) == 0) return chosen;
    }
  }
  if (selectedType)
    return chosen + "." + std::string(selectedType, std::strcspn(selectedType, ";"));
  // The initial file brings its own dot here, so none is added.
  if (initialFile && initialFile[0] == '.') return chosen + initialFile;
  if (!extensions.empty()) return chosen + "." + extensions[0].substr(0, kMaxAppendedBytes);
  return chosen;
}

BOOL WINLAYER_Internal_CopyWholePath(char* buf, int bufSize, const std::string& path) {
  // The NUL needs a byte as well: a path of 9 bytes needs a buffer of 10.
  if (!buf || bufSize < 1 || path.empty() || path.size() + 1 > static_cast<size_t>(bufSize)) {
    return FALSE;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return TRUE;
}

void BrowseFile_SetTemplate(int dlgid, DLGPROC dlgproc, WINLAYER_DialogResourceIndex* reshead) {
  g_template = {reshead, dlgid, dlgproc};
}

WinLayerChooserTemplate WINLAYER_Internal_TakeChooserTemplate() {
  const WinLayerChooserTemplate taken = g_template;
  // Clearing the id makes the template serve one chooser; the next one finds 0 and shows no extra
  // dialog.
  g_template.id = 0;
  g_template.proc = nullptr;
  return taken;
}
