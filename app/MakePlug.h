#pragma once
// The one factory the standalone host calls to make its plug-in. The program defines it with
// the pedal engine; host tests link a definition of their own.

namespace plugin {

class PluginAPP;
struct InstanceInfo;

// Main thread. Returns a new plug-in the caller owns; throws what the constructor throws.
PluginAPP* MakePlug(const InstanceInfo& info);

}  // namespace plugin
