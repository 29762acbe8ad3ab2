#pragma once
// Finding a saved MIDI port among the ports present. The ALSA sequencer's names end in client
// and port numbers (" 20:0") that change with the order devices are plugged in, so a saved
// name without an exact match takes the one port equal to it without that ending.

#include <string>
#include <string_view>
#include <vector>

namespace plugin {

// The name without a trailing " <client>:<port>"; the name itself when it has none.
std::string_view WithoutPortNumbers(std::string_view name);

// The index of the port the saved name means, or -1: the first exact match, else the only
// port whose name without numbers equals the saved one's (-1 when two or more do).
int FindMidiPort(const std::vector<std::string>& ports, const std::string& saved);

}  // namespace plugin
