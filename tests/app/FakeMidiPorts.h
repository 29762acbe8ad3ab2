#pragma once
// MIDI input and output objects for host tests: a table of port names, and a record of what
// the host did with them (the port it opened and under which name, the callback, the filter).

#include <functional>
#include <string>
#include <vector>

#include "app/midi/MidiAdapter.h"

namespace plugin::test {

template <typename Interface>
class FakeMidiPorts : public Interface {
 public:
  explicit FakeMidiPorts(std::vector<std::string> portNames) : ports(std::move(portNames)) {}

  std::string getApiDisplayName() override { return "Fake"; }
  unsigned getPortCount() override { return static_cast<unsigned>(ports.size()); }
  std::string getPortName(unsigned n) override { return n < ports.size() ? ports[n] : ""; }
  bool openPort(unsigned n, const std::string& name) override {
    closePort();
    if (n >= ports.size()) return false;
    openedPort = static_cast<int>(n);
    openedName = name;
    return true;
  }
  bool openVirtualPort(const std::string& name) override {
    closePort();
    virtualName = name;
    return true;
  }
  void closePort() override {
    openedPort = -1;
    openedName.clear();
    virtualName.clear();
  }
  bool isPortOpen() override { return openedPort >= 0; }
  std::string getErrorText() override { return {}; }

  std::vector<std::string> ports;
  int openedPort = -1;
  std::string openedName;
  std::string virtualName;
};

class FakeMidiInputPorts final : public FakeMidiPorts<MidiInputAdapter> {
 public:
  using FakeMidiPorts::FakeMidiPorts;
  void setCallback(MidiInputCallback cb, void* data) override {
    callback = cb;
    userData = data;
  }
  void cancelCallback() override {
    callback = nullptr;
    ++cancels;
  }
  void ignoreTypes(bool sysEx, bool timing, bool activeSensing) override {
    ignored = {sysEx, timing, activeSensing};
    filterSet = true;
  }

  MidiInputCallback callback = nullptr;
  void* userData = nullptr;
  int cancels = 0;
  bool filterSet = false;
  std::vector<bool> ignored;
};

class FakeMidiOutputPorts final : public FakeMidiPorts<MidiOutputAdapter> {
 public:
  using FakeMidiPorts::FakeMidiPorts;
  ~FakeMidiOutputPorts() override {
    if (onDestroy) onDestroy();
  }
  bool sendMessage(const unsigned char* bytes, std::size_t size) override {
    sent.emplace_back(bytes, bytes + size);
    return true;
  }
  std::vector<std::vector<unsigned char>> sent;
  // Runs when the host deletes this object, to see what else is still there.
  std::function<void()> onDestroy;
};

}  // namespace plugin::test
