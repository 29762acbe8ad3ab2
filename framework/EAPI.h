#pragma once
// The plug-in API a plug-in object is built for.

#include <cstdint>

namespace plugin {

enum EAPI : int32_t {
  kAPIVST2 = 0,
  kAPIVST3 = 1,
  kAPIAU = 2,
  kAPIAUv3 = 3,
  kAPIAAX = 4,
  kAPIAPP = 5,  // the standalone application
  kAPIWAM = 6,
  kAPIWEB = 7,
  kAPICLAP = 8,
};

// "VST2", "VST3", "AU", "AUv3", "AAX", "APP", "WAM", "WEB", "CLAP"; "" for other codes.
const char* GetAPIName(EAPI api);

}  // namespace plugin
