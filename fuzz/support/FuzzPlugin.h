#pragma once
// The tests' plug-in on the framework bases (tests/framework/TestPlugin.h), with parameters
// of every kind and a few presets, for the state, preset and page message targets.

#include "tests/framework/TestPlugin.h"

namespace fuzzsupport {

inline void InitFuzzPluginParams(stompforge_test::TestPlugin& plugin) {
  plugin.GetParam(0)->InitDouble("Gain", 0.5, 0.0, 10.0, 0.01);
  plugin.GetParam(1)->InitBool("Bypass", false);
  plugin.GetParam(2)->InitEnum("Mode", 1, {"A", "B", "C"});
  plugin.GetParam(3)->InitInt("Steps", 3, -5, 12);
  plugin.GetParam(4)->InitFrequency("Cutoff", 1000.0, 20.0, 20000.0, 1.0);
  plugin.GetParam(5)->InitGain("Level", 0.0, -70.0, 12.0, 0.5);
}

// Six parameters, three presets; state chunks on or off.
inline plugin::Config FuzzPluginConfig(bool stateChunks) {
  return stompforge_test::MakeTestConfig(6, 3, stateChunks);
}

}  // namespace fuzzsupport
