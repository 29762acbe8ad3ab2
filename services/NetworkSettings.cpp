/*
 * Guards the one settings record with a mutex and hands out copies, so a reader never sees a
 * half-replaced record; function-local statics create both on first use.
 */
#include "services/NetworkSettings.h"

#include <mutex>

namespace {
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}
NetworkSettings& SettingsRecord() {
  static NetworkSettings record;
  return record;
}
}  // namespace

NetworkSettings CurrentNetworkSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return SettingsRecord();
}

void SetNetworkSettings(const NetworkSettings& settings) {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  SettingsRecord() = settings;
}
