#pragma once
// ".nam" file-format versions: which ones load, which load with a warning.

#include <array>
#include <memory>
#include <string>

namespace neural {

inline constexpr const char* EARLIEST_SUPPORTED_NAM_FILE_VERSION = "0.5.0";
inline constexpr const char* LATEST_FULLY_SUPPORTED_NAM_FILE_VERSION = "0.7.0";

// Support levels returned by checkers.
enum : int { kVersionUnsupported = 0, kVersionPartiallySupported = 1, kVersionFullySupported = 2 };

class IVersionSupportChecker {
 public:
  virtual ~IVersionSupportChecker() = default;
  virtual int support(const std::string& version) const = 0;
};

// Major, minor, patch. Throws std::invalid_argument or std::out_of_range with the version.
std::array<int, 3> ParseVersion(const std::string& version);

// Added checkers can only widen support: the highest level any checker grants wins.
void register_version_support_checker(std::shared_ptr<const IVersionSupportChecker> checker);
int is_version_supported(const std::string& version);
// Level 1 prints one warning line on stderr; level 0 throws.
void verify_config_version(const std::string& version);

}  // namespace neural
