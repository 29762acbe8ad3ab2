#pragma once
// The shared test folder under the name and text accessor the windowing tests still use.

#include <string>

#include "tests/support/TestFolder.h"

namespace plugin::test {

class TestFolder : public testsupport::TempFolder {
 public:
  std::string Path() const { return path().string(); }
};

}  // namespace plugin::test
