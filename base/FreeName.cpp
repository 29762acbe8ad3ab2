/*
 * Builds every candidate afresh from the given name and lets the caller's claim decide, stopping
 * at the first success or failure.
 */
#include "base/FreeName.h"

#include <string>

std::filesystem::path ClaimFirstFreeName(
    const std::filesystem::path& name, NameNumbering numbering,
    const std::function<NameClaim(const std::filesystem::path& candidate)>& claim) {
  for (int n = 1; n <= numbering.lastNumber; ++n) {
    std::filesystem::path candidate = name;
    if (n > 1 || numbering.isFirstNumbered) {
      // Goes after any extension: "a.txt" becomes "a.txt-2".
      candidate += "-";
      candidate += std::to_string(n);
    }
    const NameClaim claimed = claim(candidate);
    if (claimed == NameClaim::kClaimed) return candidate;
    if (claimed == NameClaim::kFailed) break;
  }
  return {};
}
