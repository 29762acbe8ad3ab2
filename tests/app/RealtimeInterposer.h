#pragma once
// Test-only interposer: replaces the C library's allocation, locking and waiting calls in
// this executable and counts those made by a thread while it is marked. Only meaningful
// where nothing else replaces malloc (the plain Release tree, not the sanitizer trees).

namespace plugin::test {

struct RealtimeCounts {
  long allocations = 0;
  long frees = 0;
  long locks = 0;
  long waits = 0;
  long Total() const { return allocations + frees + locks + waits; }
};

// Marks the calling thread while in scope.
class CountingScope {
 public:
  CountingScope() noexcept;
  ~CountingScope();
  CountingScope(const CountingScope&) = delete;
  CountingScope& operator=(const CountingScope&) = delete;
};

RealtimeCounts CurrentCounts();
void ResetCounts();

}  // namespace plugin::test
