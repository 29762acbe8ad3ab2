#pragma once
// The first free name beside a file: "<name>", "<name>-2", "<name>-3"... Each candidate is
// claimed by the caller's own operation that never replaces (mkdir, a rename or a copy that
// refuses an existing target), so a name counts as taken exactly when that operation finds an
// entry there, a dangling link included, and nothing can take it between a look and the claim.
// Any thread.

#include <filesystem>
#include <functional>

enum class NameClaim { kClaimed, kTaken, kFailed };

struct NameNumbering {
  // "<name>-1" first instead of "<name>": file names users' folders already hold.
  bool isFirstNumbered = false;
  int lastNumber = 1000;  // the highest number tried
};

// Calls `claim` with each candidate in turn until it claims one, which is returned. Empty when
// it failed (kFailed: no later name is tried) or every name up to the last number was taken.
std::filesystem::path ClaimFirstFreeName(
    const std::filesystem::path& name, NameNumbering numbering,
    const std::function<NameClaim(const std::filesystem::path& candidate)>& claim);
