#pragma once
// The resident memory of this process as the kernel counts it, for tests and benchmarks that
// bound what a call holds at its peak. Linux only.

#include <fstream>
#include <string>

namespace testsupport {

// A "Vm..." line of /proc/self/status ("VmRSS", "VmHWM"), in bytes; 0 when absent.
inline double StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string name;
  double kb = 0.0;
  while (status >> name) {
    if (name == field + ":") {
      status >> kb;
      return kb * 1024.0;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0.0;
}

// Sets the peak ("VmHWM") back to the current resident size; false when the kernel refuses.
inline bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5" << std::flush;
  return static_cast<bool>(clear);
}

}  // namespace testsupport
