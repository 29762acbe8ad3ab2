/*
 * Looks names up in a table indexed by the enum value, so its order must follow the numbering of
 * EAPI.
 */
#include "framework/EAPI.h"

namespace plugin {

const char* GetAPIName(EAPI api) {
  static const char* const kNames[] = {"VST2", "VST3", "AU",  "AUv3", "AAX",
                                       "APP",  "WAM",  "WEB", "CLAP"};
  const int code = static_cast<int>(api);
  if (code < 0 || code >= static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) return "";
  return kNames[code];
}

}  // namespace plugin
