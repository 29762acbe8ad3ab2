#include "app/midi/MidiPortNames.h"

namespace plugin {
namespace {

// The position of the digits that end at `end`, or npos when none do.
std::size_t DigitsBefore(std::string_view name, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  return start == end ? std::string_view::npos : start;
}

}  // namespace

std::string_view WithoutPortNumbers(std::string_view name) {
  const std::size_t port = DigitsBefore(name, name.size());
  if (port == std::string_view::npos || port == 0 || name[port - 1] != ':') return name;
  const std::size_t client = DigitsBefore(name, port - 1);
  if (client == std::string_view::npos || client == 0 || name[client - 1] != ' ') return name;
  return name.substr(0, client - 1);
}

int FindMidiPort(const std::vector<std::string>& ports, const std::string& saved) {
  // A port that went away reads as an empty name.
  if (saved.empty()) return -1;
  for (std::size_t i = 0; i < ports.size(); ++i)
    if (ports[i] == saved) return static_cast<int>(i);
  const std::string_view base = WithoutPortNumbers(saved);
  int found = -1;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (WithoutPortNumbers(ports[i]) != base) continue;
    if (found >= 0) return -1;
    found = static_cast<int>(i);
  }
  return found;
}

}  // namespace plugin
