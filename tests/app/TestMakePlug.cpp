/*
 * Makes the plug-in for host tests from the shared test config, with the channel layout last set,
 * or "1-2" when none was set before the call.
 */
#include "tests/app/TestMakePlug.h"

#include <string>

#include "app/MakePlug.h"
#include "tests/app/TestAppPlugin.h"

namespace plugin {
namespace {

std::string& Channels() {
  static std::string channels = "1-2";
  return channels;
}

}  // namespace

namespace test {

void SetTestPlugChannels(const char* channelIO) {
  Channels() = channelIO;
}

}  // namespace test

PluginAPP* MakePlug(const InstanceInfo& info) {
  Config config = test::MakeAppTestConfig();
  config.channelIOStr = Channels().c_str();
  return new test::TestAppPlugin(info, config);
}

}  // namespace plugin
