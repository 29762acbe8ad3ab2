// Page messages through the framework's message decoding, as the web view hands them over
// (SAMFUI with its base64 data among them), on the tests' plug-in and fake web view.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzPlugin.h"
#include "tests/framework/FakeWebViewImpl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stompforge_test::ScopedFakeWebViews fakes;
  static stompforge_test::TestPlugin plugin(fuzzsupport::FuzzPluginConfig(false));
  static const bool ready = [] {
    fuzzsupport::InitFuzzPluginParams(plugin);
    return true;
  }();
  (void)ready;
  plugin.log.clear();
  const std::string message(reinterpret_cast<const char*>(data), size);  // NUL-ended
  fakes.last()->InjectMessage(message.c_str());
  plugin::IMidiMsg midi;
  while (plugin.EditorMidiQueue().Pop(midi)) {
  }
  return 0;
}
