#pragma once
// The machine-wide turn of the tests that start a JACK server: one such server at a time on the
// machine, whichever checkout or build tree its test comes from, taken through a lock file held
// for the server's life. A test that gets no turn in time fails, and says why.

#include <chrono>
#include <string>

namespace plugin::test {

struct JackTestTurn {
  int lockFd = -1;  // held while open; -1 when the turn did not come
  // Without the turn: one sentence saying how long the test waited and who holds the turn.
  std::string refusal;
};

// Waits at most `wait` for the lock at `lockPath`.
JackTestTurn ClaimJackTestTurn(const std::string& lockPath, std::chrono::milliseconds wait);

}  // namespace plugin::test
