/*
 * Checks the arguments, then leaves the replacement to ReplaceFileAtomically; null data is
 * accepted only with size 0.
 */
#include "windowing/system/winlayer_atomicfile.h"

#include <string_view>

#include "base/AtomicWrite.h"

bool WINLAYER_WriteFileAtomically(const char* path, const void* data, size_t size) {
  if (!path || !*path || (!data && size)) return false;
  return ReplaceFileAtomically(path, std::string_view(static_cast<const char*>(data), size));
}
