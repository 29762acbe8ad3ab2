#pragma once
// Switches LC_NUMERIC to a comma-decimal locale for the lifetime of the object, so tests can
// show that number texts do not follow the locale. scripts/install-deps generates it.

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace stompforge_test {

class ScopedCommaLocale {
 public:
  ScopedCommaLocale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    mPrevious = current ? current : "C";
    isActive = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_TRUE(isActive) << "the de_DE.UTF-8 locale is missing; run scripts/install-deps";
  }
  ~ScopedCommaLocale() { std::setlocale(LC_NUMERIC, mPrevious.c_str()); }
  ScopedCommaLocale(const ScopedCommaLocale&) = delete;
  ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

  bool isActive = false;

 private:
  std::string mPrevious;
};

}  // namespace stompforge_test
