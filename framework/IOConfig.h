#pragma once
// Legal channel configurations of the audio processor: buses per direction with their
// channel counts, parsed from a text like "1-1 1-2".

#include "framework/UtilHeapBuf.h"

#include <cstdint>

namespace plugin {

enum ERoute : int32_t {
  kInput = 0,
  kOutput = 1,
};

// Stands for "any number of channels up to 64" on a bus written as "*".
constexpr int kWildcardChannels = -64;

struct IBusInfo {
  ERoute mDirection;
  int mNChans;
};

// One legal configuration: its input and its output buses, in text order.
class IOConfig {
 public:
  IOConfig() = default;
  ~IOConfig();
  IOConfig(const IOConfig&) = delete;
  IOConfig& operator=(const IOConfig&) = delete;

  void AddBusInfo(ERoute direction, int nChans);
  int NBuses(ERoute direction) const { return mBuses[direction].GetSize(); }
  // The bus's channel count, or 0 when the configuration has no such bus.
  int NChansOnBusSAFE(ERoute direction, int busIndex) const;
  // The sum of the bus channel counts; each wildcard adds -64.
  int GetTotalNChannels(ERoute direction) const;
  bool ContainsWildcard(ERoute direction) const;

 private:
  UtilPtrList<IBusInfo> mBuses[2];
};

}  // namespace plugin
