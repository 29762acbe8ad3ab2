#include "base/FreeName.h"

#include <string>

std::filesystem::path ClaimFirstFreeName(
    const std::filesystem::path& name, NameNumbering numbering,
    const std::function<NameClaim(const std::filesystem::path& candidate)>& claim) {
  for (int n = 1; n <= numbering.lastNumber; ++n) {
    std::filesystem::path candidate = name;
    if (n > 1 || numbering.isFirstNumbered) {
      candidate += "-";
      candidate += std::to_string(n);
    }
    switch (claim(candidate)) {
      case NameClaim::kClaimed:
        return candidate;
      case NameClaim::kTaken:
        continue;
      case NameClaim::kFailed:
        return {};
    }
  }
  return {};
}
