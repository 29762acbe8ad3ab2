/*
 * Grades a model file's version string and decides whether loading may go on. The text is split
 * into three ints and compared with a built-in range, giving level 0, 1 or 2. A shared,
 * mutex-guarded list of checkers is asked in turn and the highest level wins;
 * verify_config_version turns that level into silence, a warning or an exception.
 */
#include "neural/version.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace neural {
namespace {

int ParseComponent(const std::string& text, const std::string& version) {
  // Base-10 leading digits, trailing characters ignored, like std::stoi.
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  const long value = std::strtol(begin, &end, 10);
  if (end == begin) throw std::invalid_argument("Invalid version string: " + version);
  // The int limits matter where long has 64 bits: 3000000000 raises no ERANGE there but does not
  // fit an int.
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN)
    throw std::out_of_range("Version string out of range: " + version);
  if (value < 0) throw std::invalid_argument("Negative version component: " + version);
  return static_cast<int>(value);
}

// Digits, a dot, digits, a dot, digits, nothing else. Checked by hand: a regular expression
// matcher recurses once per character and a long version string ran it off the stack.
bool IsDottedTriple(const std::string& version) {
  int dots = 0;
  bool digitBefore = false;
  for (const char c : version) {
    if (c >= '0' && c <= '9') {
      digitBefore = true;
    } else if (c == '.' && digitBefore && dots < 2) {
      // Clearing digitBefore forces a digit next: "1..2" is refused at its second dot, "0.5." at
      // the final return.
      ++dots;
      digitBefore = false;
    } else {
      return false;
    }
  }
  return dots == 2 && digitBefore;
}

bool Less(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return a < b;
}

class CoreVersionSupportChecker : public IVersionSupportChecker {
 public:
  int support(const std::string& version) const override {
    // Tested first because ParseVersion throws on malformed text, where a checker should answer
    // level 0.
    if (!IsDottedTriple(version)) return kVersionUnsupported;
    const auto v = ParseVersion(version);
    const auto latest = ParseVersion(LATEST_FULLY_SUPPORTED_NAM_FILE_VERSION);
    const auto earliest = ParseVersion(EARLIEST_SUPPORTED_NAM_FILE_VERSION);
    if (Less(v, earliest)) return kVersionUnsupported;
    // With limits 0.5.0 and 0.7.0, 0.4.9 and 0.8.0 get level 0, 0.7.3 gets 1 and 0.6.9 gets 2.
    if (v[0] > latest[0] || v[1] > latest[1]) return kVersionUnsupported;
    if (v[0] == latest[0] && v[1] == latest[1] && v[2] > latest[2])
      return kVersionPartiallySupported;
    return kVersionFullySupported;
  }
};

struct CheckerRegistry {
  std::mutex mutex;
  std::vector<std::shared_ptr<const IVersionSupportChecker>> checkers{
      std::make_shared<CoreVersionSupportChecker>()};
};

CheckerRegistry& Checkers() {
  static CheckerRegistry registry;
  return registry;
}

}  // namespace

std::array<int, 3> ParseVersion(const std::string& version) {
  std::istringstream stream(version);
  std::string major, minor, patch;
  std::getline(stream, major, '.');
  std::getline(stream, minor, '.');
  std::getline(stream, patch);
  return {ParseComponent(major, version), ParseComponent(minor, version),
          ParseComponent(patch, version)};
}

void register_version_support_checker(std::shared_ptr<const IVersionSupportChecker> checker) {
  if (!checker) throw std::invalid_argument("version support checker cannot be null");
  auto& registry = Checkers();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.checkers.push_back(std::move(checker));
}

int is_version_supported(const std::string& version) {
  auto& registry = Checkers();
  // Held while the checkers run, so a support() override must not call back into this function or
  // the registration: std::mutex is not recursive.
  std::lock_guard<std::mutex> lock(registry.mutex);
  int best = kVersionUnsupported;
  for (const auto& checker : registry.checkers) best = std::max(best, checker->support(version));
  return best;
}

void verify_config_version(const std::string& version) {
  const int level = is_version_supported(version);
  if (level == kVersionFullySupported) return;
  if (level == kVersionPartiallySupported) {
    std::cerr << "Model config is a partially-supported version " << version
              << ". Continuing with partial support." << std::endl;
    return;
  }
  throw std::runtime_error("Model config is an unsupported version " + version + ".");
}

}  // namespace neural
