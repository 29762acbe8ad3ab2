/*
 * Keeps the two bus lists of one configuration and answers channel queries by walking the list for
 * the asked direction.
 */
#include "framework/IOConfig.h"

namespace plugin {

IOConfig::~IOConfig() {
  mBuses[kInput].Empty(true);
  mBuses[kOutput].Empty(true);
}

void IOConfig::AddBusInfo(ERoute direction, int nChans) {
  auto* bus = new IBusInfo{direction, nChans};
  // A refused Add leaves the new record without an owner, so it is freed here.
  if (!mBuses[direction].Add(bus)) delete bus;
}

int IOConfig::NChansOnBusSAFE(ERoute direction, int busIndex) const {
  const IBusInfo* bus = mBuses[direction].Get(busIndex);
  return bus ? bus->mNChans : 0;
}

// Buses of 2 and -64 give -62, so check ContainsWildcard first.
int IOConfig::GetTotalNChannels(ERoute direction) const {
  int total = 0;
  for (int i = 0; i < NBuses(direction); ++i) total += mBuses[direction].Get(i)->mNChans;
  return total;
}

bool IOConfig::ContainsWildcard(ERoute direction) const {
  for (int i = 0; i < NBuses(direction); ++i)
    if (mBuses[direction].Get(i)->mNChans < 0) return true;
  return false;
}

}  // namespace plugin
