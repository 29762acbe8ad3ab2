#pragma once
// What a program's standard error must say of a server that went away and came back.

#include <gtest/gtest.h>

#include <string>

namespace plugin::test {

// The loss is reported once, and the stream's return is said.
inline testing::AssertionResult ToldOnceAndRunsAgain(const std::string& err,
                                                     const std::string& report) {
  const auto first = err.find(report);
  if (first == std::string::npos) return testing::AssertionFailure() << "never reported\n" << err;
  if (err.find(report, first + 1) != std::string::npos)
    return testing::AssertionFailure() << "reported twice\n" << err;
  if (err.find("Stompforge audio: the stream runs again.") == std::string::npos)
    return testing::AssertionFailure() << "not said to run again\n" << err;
  return testing::AssertionSuccess();
}

}  // namespace plugin::test
