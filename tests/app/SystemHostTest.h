#pragma once
// A host test on the system's own adapters (a server of the test's own), in a temporary home,
// with helpers to read its "settings.ini".

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/PluginAPP.h"
#include "app/PluginAPPHost.h"
#include "tests/app/TestAppPlugin.h"
#include "tests/support/TestFolder.h"
#include "tests/support/WaitFor.h"
#include "windowing/system/winlayer_ini.h"

namespace plugin::test {

// The watch's looks, as its timer makes them (faster), until the condition holds.
template <typename Pred>
bool WatchUntil(PluginAPPHost& host, Pred done,
                std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds pause = std::chrono::milliseconds(100)) {
  return testsupport::WaitFor(
      [&] {
        host.WatchStream();
        if (done()) return true;
        std::this_thread::sleep_for(pause);
        return false;
      },
      limit);
}

class SystemHostTest : public ::testing::Test {
 protected:
  SystemHostTest() { testsupport::UseHome(home.path()); }
  ~SystemHostTest() override { PluginAPPHost::sInstance.reset(); }

  // Create, Init and TryToChangeAudio, as the program starts.
  PluginAPPHost& Start(uint32_t watchIntervalMs = PluginAPPHost::kWatchIntervalMs) {
    PluginAPPHost* host = PluginAPPHost::Create();
    EXPECT_NE(host, nullptr);
    host->SetWatchInterval(watchIntervalMs);
    EXPECT_TRUE(host->Init());
    audioResult = host->TryToChangeAudio();
    return *host;
  }
  std::string Ini() const { return (home.path() / ".config/Stompforge/settings.ini").string(); }
  std::string Value(const char* section, const char* key) const {
    char buffer[256];
    GetPrivateProfileString(section, key, "<missing>", buffer, sizeof buffer, Ini().c_str());
    return buffer;
  }
  TestAppPlugin& Plug() { return static_cast<TestAppPlugin&>(PluginAPPHost::sInstance->GetPlug()); }

  testsupport::TempFolder home;
  bool audioResult = false;
};

}  // namespace plugin::test
