#pragma once
// What the standalone programs with a page plug-in of their own (the tests' and the
// benchmarks') share: a "1-2" plug-in named as the program whose 933x672 editor loads
// "index.html" from the "resources" folder beside the binary and whose block copies the input
// to both outputs, and the event log the process tests read.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/PluginAPP.h"

namespace plugin::test {

// Appends a line to the file STOMPFORGE_TEST_LOG names, when it names one.
inline void LogEvent(const std::string& line) {
  const char* path = std::getenv("STOMPFORGE_TEST_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

class PageProgramPlugin : public PluginAPP {
 public:
  PageProgramPlugin(const InstanceInfo& info, bool midiIn) : PluginAPP(info, PageConfig(midiIn)) {
    SetEditorInitFunc([this] { LoadFile("index.html", GetBundleID()); });
  }

  void ProcessBlock(double** inputs, double** outputs, int nFrames) override {
    for (int c = 0; c < MaxNChannels(kOutput); ++c)
      for (int i = 0; i < nFrames; ++i) outputs[c][i] = inputs[0][i];
  }

 private:
  static Config PageConfig(bool midiIn) {
    Config config;
    config.channelIOStr = "1-2";
    config.pluginName = "Stompforge";
    config.bundleID = "Stompforge";
    config.vendorVersion = 0x00010006;
    config.doesMidiIn = midiIn;
    config.hasUI = true;
    config.editorWidth = 933;
    config.editorHeight = 672;
    return config;
  }
};

}  // namespace plugin::test
