#pragma once
// A text as one single-quoted word of a shell command line, for tests that run tools.

#include <string>

namespace testsupport {

inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'')
      quoted.append("'\\''");
    else
      quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}

}  // namespace testsupport
