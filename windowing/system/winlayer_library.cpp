/*
 * Wraps dlopen, dlsym and dlclose in counted instances, kept in a map keyed by the loader's
 * handle. Loading picks a file, opens it and then, under the lock, either counts up the known
 * instance or registers a new one and runs its entry points; a refusal unwinds the registration.
 * Freeing mirrors this, with one dlclose for each successful load. Symbol lookup takes no lock and
 * leaves an address behind, from which the module's file name is later found.
 */
#include "windowing/system/winlayer_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "framework/PlatformFolders_linux.h"

struct WINLAYER_HINSTANCE {
  void* handle = nullptr;
  int refCount = 0;
  WINLAYER_dllMainProc winlayerDllMain = nullptr;
  DllMainProc dllMain = nullptr;
  std::atomic<void*> lastSymbol{nullptr};
};

namespace {

// Recursive: an entry point that loads or frees another library must not deadlock.
std::recursive_mutex s_libraryMutex;
// dlopen gives the same handle for an object that is already open, so the key identifies the
// library however its path was spelled.
std::map<uintptr_t, HINSTANCE> s_loadedLibs;  // guarded by s_libraryMutex

bool Exists(const char* path, bool* isFolder) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  *isFolder = S_ISDIR(st.st_mode);
  return true;
}

// Undoes a load whose entry point refused: no detach call for an instance never attached.
void Discard(HINSTANCE instance) {
  s_loadedLibs.erase(reinterpret_cast<uintptr_t>(instance->handle));
  dlclose(instance->handle);
  delete instance;
}

}  // namespace

HINSTANCE LoadLibraryGlobals(const char* path, bool globalSymbols) {
  if (!path || !*path) return nullptr;
  std::string file = path;
  bool isFolder = false;
  if (Exists(path, &isFolder)) {
    // A name without '/' would send the loader down its search path instead of to this file.
    if (!std::strchr(path, '/')) file = "./" + file;
  } else if (path[0] != '/') {
    const std::string beside = plugin::folders::ExecutableFolder() + "/" + path;
    if (Exists(beside.c_str(), &isFolder)) file = beside;
  }
  const int mode = RTLD_NOW | (globalSymbols ? RTLD_GLOBAL : RTLD_LOCAL);
  // When neither place has the file, the path goes to the loader as given, so a bare name gets the
  // system search. A folder is never handed over.
  void* handle = isFolder ? nullptr : dlopen(file.c_str(), mode);
  if (!handle) {
    const char* error = dlerror();
    if (path[0] == '/' && Exists(path, &isFolder) && !isFolder) {
      std::fprintf(stderr, "winlayer: dlopen() failed: %s\n", error ? error : path);
    }
    return nullptr;
  }

  std::lock_guard<std::recursive_mutex> lock(s_libraryMutex);
  const auto known = s_loadedLibs.find(reinterpret_cast<uintptr_t>(handle));
  if (known != s_loadedLibs.end()) {
    // The dlopen above added a loader reference even for a known object; it is kept here and given
    // back by FreeLibrary.
    ++known->second->refCount;
    return known->second;
  }
  HINSTANCE instance = new WINLAYER_HINSTANCE;
  instance->handle = handle;
  instance->refCount = 1;
  // Registered before the entry points run, so a nested load of the same library finds this
  // instance instead of attaching it twice.
  s_loadedLibs[reinterpret_cast<uintptr_t>(handle)] = instance;

  auto winlayerDllMain = reinterpret_cast<WINLAYER_dllMainProc>(dlsym(handle, "WINLAYER_dllMain"));
  if (winlayerDllMain && !winlayerDllMain(instance, 1, nullptr)) {
    Discard(instance);
    return nullptr;
  }
  auto dllMain = reinterpret_cast<DllMainProc>(dlsym(handle, "DllMain"));
  if (dllMain && !dllMain(instance, 1, nullptr)) {
    // The first entry point had accepted, so it gets its detach call before the instance goes.
    if (winlayerDllMain) winlayerDllMain(instance, 0, nullptr);
    Discard(instance);
    return nullptr;
  }
  instance->winlayerDllMain = winlayerDllMain;
  instance->dllMain = dllMain;
  return instance;
}

HINSTANCE LoadLibrary(const char* path) {
  return LoadLibraryGlobals(path, false);
}

void* GetProcAddress(HINSTANCE instance, const char* name) {
  if (!instance || !name) return nullptr;
  void* address = dlsym(instance->handle, name);
  if (address) instance->lastSymbol = address;
  return address;
}

BOOL FreeLibrary(HINSTANCE instance) {
  if (!instance) return FALSE;
  std::lock_guard<std::recursive_mutex> lock(s_libraryMutex);
  const bool isLast = --instance->refCount == 0;
  if (isLast) {
    // Off the map before the detach calls, so a load made inside them cannot pick up an instance
    // about to be deleted.
    s_loadedLibs.erase(reinterpret_cast<uintptr_t>(instance->handle));
    if (instance->winlayerDllMain) instance->winlayerDllMain(instance, 0, nullptr);
    if (instance->dllMain) instance->dllMain(instance, 0, nullptr);
  }
  // Each load took one reference of the shared object.
  dlclose(instance->handle);
  if (isLast) delete instance;
  return TRUE;
}

void* WINLAYER_GetBundle(HINSTANCE) {
  return nullptr;
}

DWORD GetModuleFileName(HINSTANCE instance, char* buffer, DWORD size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = '\0';
  std::string path;
  if (!instance) {
    path = plugin::folders::ExecutableFolder();
  } else if (void* symbol = instance->lastSymbol.load()) {
    Dl_info info;
    if (dladdr(symbol, &info) && info.dli_fname) path = info.dli_fname;
  }
  // A 10-character path needs size 11 because of the NUL.
  if (path.size() + 1 > size) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
