#pragma once
// The plug-in factory that host tests and benchmarks link: it makes a TestAppPlugin with the
// channel layout set here ("1-2": one input, two outputs) before the host is created.

namespace plugin::test {

// Main thread, before PluginAPPHost::Create.
void SetTestPlugChannels(const char* channelIO);

}  // namespace plugin::test
