#include "app/MakePlug.h"

#include "engine/Stompforge.h"
#include "framework/UtilMutex.h"

namespace plugin {

PluginAPP* MakePlug(const InstanceInfo& info) {
  // Created on first use, destroyed at exit; one construction at a time.
  static UtilMutex mutex;
  UtilMutexLock lock(&mutex);
  return new Stompforge(info);
}

}  // namespace plugin
